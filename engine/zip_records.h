// The three ZIP records the engine reads (drelvan/zip_records.h, installed with the
// engine's headers) and the little-endian readers the record parsers use.
#pragma once

#include <cstdint>

#include "drelvan/zip_records.h"

namespace drelvan {

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace drelvan
