#include "engine/crc32.h"

#include <array>

namespace drelvan {
namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeCrcTable();

}  // namespace

const uint32_t kCrcTable[256] = {
#define DRELVAN_ROW(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], kTable[i + 5], kTable[i + 6], kTable[i + 7]
    DRELVAN_ROW(0),   DRELVAN_ROW(8),   DRELVAN_ROW(16),  DRELVAN_ROW(24),  DRELVAN_ROW(32),  DRELVAN_ROW(40),
    DRELVAN_ROW(48),  DRELVAN_ROW(56),  DRELVAN_ROW(64),  DRELVAN_ROW(72),  DRELVAN_ROW(80),  DRELVAN_ROW(88),
    DRELVAN_ROW(96),  DRELVAN_ROW(104), DRELVAN_ROW(112), DRELVAN_ROW(120), DRELVAN_ROW(128), DRELVAN_ROW(136),
    DRELVAN_ROW(144), DRELVAN_ROW(152), DRELVAN_ROW(160), DRELVAN_ROW(168), DRELVAN_ROW(176), DRELVAN_ROW(184),
    DRELVAN_ROW(192), DRELVAN_ROW(200), DRELVAN_ROW(208), DRELVAN_ROW(216), DRELVAN_ROW(224), DRELVAN_ROW(232),
    DRELVAN_ROW(240), DRELVAN_ROW(248),
#undef DRELVAN_ROW
};

}  // namespace drelvan
