// The three ZIP records the engine reads, with their little-endian layouts.
#pragma once

#include <cstdint>

namespace drelvan {

inline constexpr uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
inline constexpr uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};
inline constexpr uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};

// General-purpose flag bit 11: the member's name is UTF-8 rather than code page 437.
inline constexpr uint16_t kUtf8NameFlag = 0x0800;

// End-of-central-directory record: the 18 bytes after its signature.
struct EndRecord {
    static constexpr uint32_t kSize = 18;
    uint16_t DiskNumber = 0;
    uint16_t CentralDirDisk = 0;
    uint16_t EntriesOnDisk = 0;
    uint16_t TotalEntries = 0;
    uint32_t CentralDirSize = 0;
    uint32_t CentralDirOffset = 0;
    uint16_t CommentLength = 0;
};

// Central directory file header: the 42 bytes after its signature, field by field.
struct CentralHeader {
    static constexpr uint32_t kSize = 42;
    uint16_t VersionMadeBy = 0;
    uint16_t VersionNeeded = 0;  // low byte: format version x 10
    uint16_t Flags = 0;          // bit 0 encrypted; bits 1 and 2 select explode's variant
    uint16_t Method = 0;
    uint16_t ModTime = 0;
    uint16_t ModDate = 0;
    uint32_t Crc32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint16_t NameLength = 0;
    uint16_t ExtraLength = 0;
    uint16_t CommentLength = 0;
    uint16_t DiskNumberStart = 0;
    uint16_t InternalAttributes = 0;
    uint32_t ExternalAttributes = 0;
    uint32_t LocalHeaderOffset = 0;
};

// Local file header: the 26 bytes after its signature.
struct LocalHeader {
    static constexpr uint32_t kSize = 26;
    uint16_t VersionNeeded = 0;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t ModTime = 0;
    uint16_t ModDate = 0;
    uint32_t Crc32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint16_t NameLength = 0;
    uint16_t ExtraLength = 0;
};

inline bool HasUtf8Name(const CentralHeader& header) { return (header.Flags & kUtf8NameFlag) != 0; }

EndRecord ParseEndRecord(const uint8_t* bytes);
CentralHeader ParseCentralHeader(const uint8_t* bytes);
LocalHeader ParseLocalHeader(const uint8_t* bytes);

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace drelvan
