// The members of a ZIP archive as they are stored: the central header's fields and the
// member's data bytes, untouched, so that they can be packed again into another archive;
// and one fixed date for every member of an archive, for archives written by a program
// that dates them by the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drelvan::bench {

struct RawMember {
    std::string Name;
    uint16_t VersionNeeded;
    uint16_t Flags;
    uint16_t Method;
    uint16_t ModTime;
    uint16_t ModDate;
    uint32_t Crc;
    uint32_t UncompressedSize;
    std::vector<uint8_t> Data;  // the compressed bytes, as found after the local header
};

// Every member of the archive at path, in central directory order, or nothing when the
// file cannot be read or its end record, central directory or a local header is not
// where the archive says.
std::optional<std::vector<RawMember>> ReadRawMembers(const std::string& path);

// Sets the date and time of every member, in its local and its central header, of the
// archive at path; false when the archive cannot be read or written.
bool RestampMembers(const std::string& path, uint16_t date, uint16_t time);

}  // namespace drelvan::bench
