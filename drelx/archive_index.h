// The members of an archive as drelx reads them: from the central directory, with
// the offsets corrected when data stands before the archive (a self-extracting
// program), or, when the end record or the central directory is missing or damaged,
// from the local headers found in order from the start of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drelx/archive_file.h"
#include "drelx/exit_status.h"

namespace drelx {

struct MemberEntry {
    std::string StoredName;  // every stored byte of the name, NULs included
    uint16_t VersionMadeBy = 0;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t ModTime = 0;
    uint16_t ModDate = 0;
    uint32_t Crc = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint32_t ExternalAttributes = 0;
    int64_t LocalHeaderOffset = 0;  // corrected for data before the archive
    int64_t DataOffset = -1;        // known from the scan of local headers; -1: read it there

    bool Encrypted() const { return (Flags & 1) != 0; }
    bool Utf8Name() const { return (Flags & 0x0800) != 0; }
    // The whole stored name ends in `/` or `\`.
    bool IsDirectory() const;
};

struct ArchiveIndex {
    std::vector<MemberEntry> Members;
    std::string Comment;      // the archive comment, code page 437
    int64_t Correction = 0;   // bytes added to every stored offset
    bool Recovered = false;   // read from local headers
    std::vector<std::string> Problems;  // what is wrong with the archive, one text each
    ExitStatus Status = ExitStatus::Ok; // Warning or Damaged when Problems say so
};

enum class IndexResult {
    Read,        // Members (possibly none) are what the archive holds
    NotArchive,  // neither an end record nor a local header in the file
    ReadFailed,  // the file could not be read
};

IndexResult ReadArchiveIndex(const ArchiveFile& file, ArchiveIndex& index);

// Where a member's data starts: DataOffset when known, else read from its local
// header. False (with why) when the header is missing or the data lies beyond the file.
bool LocateMemberData(const ArchiveFile& file, const MemberEntry& member, int64_t& dataOffset, std::string& why);

}  // namespace drelx
