// CRC-32 of IEEE 802.3 as ZIP uses it: reflected, polynomial 0xEDB88320, no
// inversion inside (the caller starts at 0xFFFFFFFF and complements at the end).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace drelvan::codec {

namespace crc_detail {
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeCrcTables() {
    Tables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}

// x^power mod P, bit-reflected in 32 bits (bit j is the coefficient of x^(31-j)):
// start from x^0 and multiply by x power times, one CRC shift step each.
constexpr uint32_t XPowerModP(uint32_t power) {
    uint32_t r = 0x80000000u;
    for (uint32_t i = 0; i < power; ++i) r = (r & 1) ? 0xEDB88320u ^ (r >> 1) : r >> 1;
    return r;
}

// Multiplier for folding a 64-bit reflected half forward: carry-less multiplication of
// two reflected 64-bit operands yields x times their product in the 128-bit reflected
// layout, so the factor x^power is stored as x^(power-1) mod P, in the upper 32 bits.
constexpr uint64_t FoldFactor(uint32_t power) { return static_cast<uint64_t>(XPowerModP(power - 1)) << 32; }

// A 128-bit lane X = H*x^64 + L moved forward by D bits is H*x^(64+D) + L*x^D mod P.
// Low half of each pair multiplies H (the lane's first eight bytes), high half L.
inline constexpr uint64_t kFold512[2] = {FoldFactor(64 + 512), FoldFactor(512)};
inline constexpr uint64_t kFold128[2] = {FoldFactor(64 + 128), FoldFactor(128)};

// Lengths from which UpdateCrc hands the bytes to the out-of-line path.
inline constexpr uint32_t kCrcFoldMinimum = 64;
}  // namespace crc_detail

// kCrcTables[0] is the standard 256-entry table of the polynomial; table k folds a
// byte that stands k positions before the end of an 8-byte group.
alignas(64) inline constexpr crc_detail::Tables kCrcTables = crc_detail::MakeCrcTables();

// Folds count bytes into crc one table lookup per byte.
inline void UpdateCrcBytewise(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
    uint32_t c = crc;
    for (uint32_t i = 0; i < count; ++i) c = (c >> 8) ^ kCrcTables[0][(c ^ bytes[i]) & 0xFF];
    crc = c;
}

// Folds count bytes into crc, eight bytes per step (the same result as UpdateCrcBytewise).
inline void UpdateCrcSliced(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
    uint32_t c = crc;
    while (count >= 8) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, bytes, 4);
        std::memcpy(&hi, bytes + 4, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        lo ^= c;
        c = kCrcTables[7][lo & 0xFF] ^ kCrcTables[6][(lo >> 8) & 0xFF] ^ kCrcTables[5][(lo >> 16) & 0xFF] ^
            kCrcTables[4][lo >> 24] ^ kCrcTables[3][hi & 0xFF] ^ kCrcTables[2][(hi >> 8) & 0xFF] ^
            kCrcTables[1][(hi >> 16) & 0xFF] ^ kCrcTables[0][hi >> 24];
        bytes += 8;
        count -= 8;
    }
    for (uint32_t i = 0; i < count; ++i) c = (c >> 8) ^ kCrcTables[0][(c ^ bytes[i]) & 0xFF];
    crc = c;
}

// True where the processor multiplies carry-lessly (PCLMULQDQ with SSE4.1 on x86-64).
bool CrcFoldingAvailable();

// Folds count bytes into crc 64 bytes per step with carry-less multiplication, the
// last few through the tables. Only where CrcFoldingAvailable(); any count.
void UpdateCrcFolded(uint32_t& crc, const uint8_t* bytes, uint32_t count);

// Blocks of kCrcFoldMinimum bytes or more: the folding path where the processor has
// it, else the sliced tables.
void UpdateCrcLong(uint32_t& crc, const uint8_t* bytes, uint32_t count);

// Folds count bytes into crc (the same result as UpdateCrcBytewise for any count and split).
inline void UpdateCrc(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
    if (count >= crc_detail::kCrcFoldMinimum) {
        UpdateCrcLong(crc, bytes, count);
        return;
    }
    UpdateCrcSliced(crc, bytes, count);
}

}  // namespace drelvan::codec
