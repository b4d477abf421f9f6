// CRC-32 of IEEE 802.3 as ZIP uses it: reflected, polynomial 0xEDB88320, no
// inversion inside (the caller starts at 0xFFFFFFFF and complements at the end).
#pragma once

#include <cstdint>

namespace drelvan {

extern const uint32_t kCrcTable[256];

// Folds count bytes into crc, one table lookup per byte.
inline void UpdateCrc(uint32_t& crc, const uint8_t* bytes, uint32_t count) {
    uint32_t c = crc;
    for (uint32_t i = 0; i < count; ++i) c = (c >> 8) ^ kCrcTable[(c ^ bytes[i]) & 0xFF];
    crc = c;
}

}  // namespace drelvan
