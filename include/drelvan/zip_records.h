// The three ZIP records the engine reads: the end-of-central-directory record, the
// central directory file header and the local file header, field by field as they
// stand little-endian in the archive after their 4-byte signatures. The parsers keep
// no state: any thread may call them.
#pragma once

#include <cstdint>

#include "drelvan/export.h"

namespace drelvan {

// The signature of a central directory file header: "PK\1\2".
inline constexpr uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
// The signature of a local file header: "PK\3\4".
inline constexpr uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};
// The signature of the end-of-central-directory record: "PK\5\6".
inline constexpr uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};

// General-purpose flag bit 11: the member's name is UTF-8 rather than code page 437.
inline constexpr uint16_t kUtf8NameFlag = 0x0800;

// End-of-central-directory record: the 18 bytes after its signature.
struct EndRecord {
    static constexpr uint32_t kSize = 18;  // bytes after the signature
    uint16_t DiskNumber = 0;               // number of this disk
    uint16_t CentralDirDisk = 0;           // disk where the central directory starts
    uint16_t EntriesOnDisk = 0;            // central directory records on this disk
    uint16_t TotalEntries = 0;             // central directory records in all
    uint32_t CentralDirSize = 0;           // bytes of the central directory
    uint32_t CentralDirOffset = 0;         // offset of the central directory in the file
    uint16_t CommentLength = 0;            // bytes of the archive comment that follows
};

// Central directory file header: the 42 bytes after its signature, field by field.
struct CentralHeader {
    static constexpr uint32_t kSize = 42;  // bytes after the signature
    uint16_t VersionMadeBy = 0;            // host system and format version of the packer
    uint16_t VersionNeeded = 0;            // low byte: format version x 10 needed to extract
    uint16_t Flags = 0;                    // bit 0 encrypted; bits 1 and 2 select explode's variant; bit 11 UTF-8 name
    uint16_t Method = 0;                   // 0 stored, 1 shrunk, 2-5 reduced, 6 imploded, 8 deflated
    uint16_t ModTime = 0;                  // DOS time: hour, minute, seconds / 2
    uint16_t ModDate = 0;                  // DOS date: year - 1980, month, day
    uint32_t Crc32 = 0;                    // CRC-32 of the uncompressed data
    uint32_t CompressedSize = 0;           // bytes of member data in the archive
    uint32_t UncompressedSize = 0;         // bytes the member decodes to
    uint16_t NameLength = 0;               // bytes of the stored name that follows
    uint16_t ExtraLength = 0;              // bytes of the extra field after the name
    uint16_t CommentLength = 0;            // bytes of the file comment after the extra field
    uint16_t DiskNumberStart = 0;          // disk on which the member starts
    uint16_t InternalAttributes = 0;       // bit 0: the packer took the member for text
    uint32_t ExternalAttributes = 0;       // host attributes (DOS: the low byte)
    uint32_t LocalHeaderOffset = 0;        // offset of the member's local header
};

// Local file header: the 26 bytes after its signature.
struct LocalHeader {
    static constexpr uint32_t kSize = 26;  // bytes after the signature
    uint16_t VersionNeeded = 0;            // low byte: format version x 10 needed to extract
    uint16_t Flags = 0;                    // general-purpose flag bits, as in the central header
    uint16_t Method = 0;                   // compression method, as in the central header
    uint16_t ModTime = 0;                  // DOS time
    uint16_t ModDate = 0;                  // DOS date
    uint32_t Crc32 = 0;                    // CRC-32 of the uncompressed data
    uint32_t CompressedSize = 0;           // bytes of member data that follow
    uint32_t UncompressedSize = 0;         // bytes the member decodes to
    uint16_t NameLength = 0;               // bytes of the stored name that follows
    uint16_t ExtraLength = 0;              // bytes of the extra field after the name
};

// True when the member's name is UTF-8 (flag bit 11).
inline bool HasUtf8Name(const CentralHeader& header) { return (header.Flags & kUtf8NameFlag) != 0; }

// The end record from the EndRecord::kSize bytes at bytes (those after the signature).
DRELVAN_API EndRecord ParseEndRecord(const uint8_t* bytes);
// The central header from the CentralHeader::kSize bytes at bytes.
DRELVAN_API CentralHeader ParseCentralHeader(const uint8_t* bytes);
// The local header from the LocalHeader::kSize bytes at bytes.
DRELVAN_API LocalHeader ParseLocalHeader(const uint8_t* bytes);

}  // namespace drelvan
