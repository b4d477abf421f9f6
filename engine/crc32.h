// CRC-32 of IEEE 802.3 as ZIP uses it: reflected, polynomial 0xEDB88320, no
// inversion inside (the caller starts at 0xFFFFFFFF and complements at the end).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace drelvan {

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
inline void UpdateCrc(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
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

}  // namespace drelvan
