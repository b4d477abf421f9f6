/*
 * Builds the member list of a ZIP archive and finds where a member's data starts. ReadArchiveIndex
 * searches for the end record from the back, works out whether the stored offsets need a shift,
 * and parses the central directory. If a step finds damage, it drops that result and walks the
 * local headers instead, using the directory's partial list only to name what was lost. Entries
 * from the central directory leave DataOffset at -1, so LocateMemberData must read their local
 * header before the data can be used; scanned entries already carry it.
 */
#include "drelx/archive_index.h"

#include <algorithm>
#include <cstring>

#include "engine/zip_records.h"
#include "support/host_text.h"

namespace drelx {
namespace {

using drelvan::CentralHeader;
using drelvan::EndRecord;
using drelvan::LocalHeader;

// kSize leaves out the 4 signature bytes, which is why the parsers are handed a pointer 4 bytes
// into the record.
constexpr int64_t kEndRecordBytes = 4 + EndRecord::kSize;
constexpr int64_t kCentralBytes = 4 + CentralHeader::kSize;
constexpr int64_t kLocalBytes = 4 + LocalHeader::kSize;

bool HasSignature(const uint8_t* p, const uint8_t (&signature)[4]) { return std::memcmp(p, signature, 4) == 0; }

bool SignatureAt(const ArchiveFile& file, int64_t offset, const uint8_t (&signature)[4]) {
    uint8_t bytes[4];
    return file.ReadAt(offset, bytes, 4) && HasSignature(bytes, signature);
}

// The position of the end record, searched backwards from the end of the file; -1
// when there is none.
int64_t FindEndRecord(const ArchiveFile& file, bool& readFailed) {
    const int64_t size = file.Size();
    if (size < kEndRecordBytes) return -1;
    // The archive comment has a 16-bit length, so the end record cannot start further back than
    // its own size plus 65535 bytes.
    const int64_t span = std::min<int64_t>(size, kEndRecordBytes + 65535);
    std::vector<uint8_t> tail(static_cast<std::size_t>(span));
    if (!file.ReadAt(size - span, tail.data(), tail.size())) {
        readFailed = true;
        return -1;
    }
    // The first position tried is the last one where a whole record still fits, so a hit can be
    // read in full and its comment never starts beyond the end of the file.
    for (int64_t at = span - kEndRecordBytes; at >= 0; --at) {
        if (HasSignature(&tail[static_cast<std::size_t>(at)], drelvan::kEndSignature)) return size - span + at;
    }
    return -1;
}

// The fields a central header and a local header both hold.
template <typename Record>
void TakeRecordFields(MemberEntry& m, const Record& h) {
    // Version made by and external attributes are missing here because local headers do not hold
    // them; members recovered by the scan keep 0 in both.
    m.Flags = h.Flags;
    m.Method = h.Method;
    m.ModTime = h.ModTime;
    m.ModDate = h.ModDate;
    m.Crc = h.Crc32;
    m.CompressedSize = h.CompressedSize;
    m.UncompressedSize = h.UncompressedSize;
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the central directory of [start, end) into members; false at the first
// record that is not there or does not fit.
bool ReadCentralDirectory(const ArchiveFile& file, int64_t start, int64_t end, int64_t correction,
                          std::vector<MemberEntry>& members) {
    // Must come before the buffer is sized: a negative difference would turn into a huge unsigned
    // length.
    if (start < 0 || start > end) return false;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(end - start));
    if (!file.ReadAt(start, bytes.data(), bytes.size())) return false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // at never passes bytes.size(), so the subtraction cannot wrap. Members pushed before a
        // false return stay in the vector, and ReadArchiveIndex relies on them to name the lost
        // ones.
        if (bytes.size() - at < static_cast<std::size_t>(kCentralBytes)) return false;
        if (!HasSignature(&bytes[at], drelvan::kCentralSignature)) return false;
        const CentralHeader h = drelvan::ParseCentralHeader(&bytes[at + 4]);
        const std::size_t variable = std::size_t{h.NameLength} + h.ExtraLength + h.CommentLength;
        if (bytes.size() - at - static_cast<std::size_t>(kCentralBytes) < variable) return false;
        MemberEntry m;
        m.StoredName.assign(reinterpret_cast<const char*>(&bytes[at + kCentralBytes]), h.NameLength);
        m.VersionMadeBy = h.VersionMadeBy;
        TakeRecordFields(m, h);
        m.ExternalAttributes = h.ExternalAttributes;
        // With 5000 bytes in front of the archive, a stored offset of 120 becomes 5120.
        m.LocalHeaderOffset = int64_t{h.LocalHeaderOffset} + correction;
        members.push_back(std::move(m));
        at += static_cast<std::size_t>(kCentralBytes) + variable;
    }
    return true;
}

// Reads the local headers in order from the start of the file: every member whose
// data lies whole in the file is kept; after one that does not, the next is found by
// its signature. Answers how many local signatures were found.
std::size_t ScanLocalHeaders(const ArchiveFile& file, ArchiveIndex& index, bool& readFailed) {
    const int64_t size = file.Size();
    // Searches start small (the next header usually follows the data at once) and
    // widen while no signature turns up.
    constexpr std::size_t kFirstChunk = 4096;
    constexpr std::size_t kLargestChunk = 65536;
    std::vector<uint8_t> chunk(kLargestChunk);
    std::size_t lost = 0;
    int64_t pos = 0;
    while (pos + 4 <= size) {
        // Find the next local signature at or after pos.
        int64_t found = -1;
        // The width starts small again for each member and doubles from 4096 up to 65536, the size
        // of the chunk buffer, so a read always fits.
        std::size_t width = kFirstChunk;
        for (int64_t from = pos; from + 4 <= size && found < 0;) {
            const long long got = file.ReadSomeAt(from, chunk.data(), width);
            if (got < 0) {
                readFailed = true;
                return 0;
            }
            // Fewer than 4 bytes cannot hold a signature, and the step of n - 3 below would not
            // move forward.
            if (got < 4) break;
            const std::size_t n = static_cast<std::size_t>(got);
            for (std::size_t i = 0; i + 4 <= n; ++i) {
                if (chunk[i] == 0x50 && HasSignature(&chunk[i], drelvan::kLocalSignature)) {
                    found = from + static_cast<int64_t>(i);
                    break;
                }
            }
            // The last 3 bytes are read again, so a signature split between two chunks is still
            // seen. After 4096 bytes from offset 0, positions 0 to 4092 have been tested and the
            // next read starts at 4093.
            from += static_cast<int64_t>(n) - 3;
            if (width < kLargestChunk) width *= 2;
        }
        if (found < 0) break;
        uint8_t header[kLocalBytes];
        // Any later signature would have even less room after it, so a header that does not fit
        // ends the scan.
        if (!file.ReadAt(found, header, sizeof header)) {
            index.Problems.push_back("a local header at offset " + std::to_string(found) +
                                     " is cut short by the end of the file");
            ++lost;
            break;
        }
        const LocalHeader h = drelvan::ParseLocalHeader(header + 4);
        MemberEntry m;
        m.StoredName.resize(h.NameLength);
        const int64_t nameAt = found + kLocalBytes;
        const bool nameRead = file.ReadAt(nameAt, m.StoredName.data(), h.NameLength);
        const int64_t dataAt = nameAt + h.NameLength + h.ExtraLength;
        const std::string shown = !nameRead                    ? std::string("(a name cut short)")
                                  : (h.Flags & drelvan::kUtf8NameFlag) != 0 ? m.StoredName
                                                                           : drelvan::Cp437ToUtf8(m.StoredName);
        if (!nameRead || dataAt > size) {
            index.Problems.push_back("lost " + shown + ": its local header is cut short by the end of the file");
            ++lost;
            // The search resumes just behind the signature, not behind the lengths this header
            // claims: they may be damaged and could jump over intact members.
            pos = found + 4;
            continue;
        }
        // Bit 3 says that the sizes follow the data. With a compressed size of 0 there is no
        // telling where the data ends, so the member is given up; with a size filled in, it is
        // used like any other.
        if ((h.Flags & 0x0008) != 0 && h.CompressedSize == 0) {
            index.Problems.push_back("lost " + shown + ": its sizes are not in its local header");
            ++lost;
            pos = found + 4;
            continue;
        }
        // With 1000 bytes in the file, data at 900 and a compressed size of 200, the text reads
        // "100 of 200 bytes".
        if (size - dataAt < int64_t{h.CompressedSize}) {
            index.Problems.push_back("lost " + shown + ": its data is cut short by the end of the file (" +
                                     std::to_string(size - dataAt) + " of " + std::to_string(h.CompressedSize) +
                                     " bytes)");
            ++lost;
            pos = found + 4;
            continue;
        }
        TakeRecordFields(m, h);
        m.LocalHeaderOffset = found;
        m.DataOffset = dataAt;
        index.Members.push_back(std::move(m));
        // Jumping over the data keeps the local headers of a ZIP file stored inside this one from
        // being taken for members.
        pos = dataAt + h.CompressedSize;
    }
    index.Problems.push_back("recovered " + Count(index.Members.size(), "member", "members") + " from local headers, lost " +
                             std::to_string(lost));
    // Lost members count too: a file with nothing but broken members still looks like an archive
    // to the caller.
    return index.Members.size() + lost;
}

}  // namespace

bool MemberEntry::IsDirectory() const {
    // Only the part before the first NUL decides, though StoredName keeps the rest: "docs/", NUL,
    // "x" is a directory. An empty name is not.
    const std::size_t nul = StoredName.find('\0');
    const std::string_view whole(StoredName.data(), nul == std::string::npos ? StoredName.size() : nul);
    return !whole.empty() && (whole.back() == '/' || whole.back() == '\\');
}

IndexResult ReadArchiveIndex(const ArchiveFile& file, ArchiveIndex& index) {
    index = ArchiveIndex{};
    bool readFailed = false;
    const int64_t endAt = FindEndRecord(file, readFailed);
    if (readFailed) return IndexResult::ReadFailed;

    std::string damage;
    if (endAt >= 0) {
        uint8_t record[kEndRecordBytes];
        if (!file.ReadAt(endAt, record, sizeof record)) return IndexResult::ReadFailed;
        const EndRecord end = drelvan::ParseEndRecord(record + 4);
        const int64_t commentAt = endAt + kEndRecordBytes;
        // A comment length beyond the end of the file is cut to what is there, and that costs a
        // warning only.
        const int64_t commentBytes = std::min<int64_t>(end.CommentLength, file.Size() - commentAt);
        index.Comment.resize(static_cast<std::size_t>(commentBytes));
        if (!file.ReadAt(commentAt, index.Comment.data(), index.Comment.size())) return IndexResult::ReadFailed;
        if (commentBytes < end.CommentLength) {
            index.Problems.push_back("the archive comment is cut short by the end of the file");
            index.Status = Worst(index.Status, ExitStatus::Warning);
        }

        const int64_t storedStart = end.CentralDirOffset;
        const int64_t storedEnd = storedStart + int64_t{end.CentralDirSize};
        int64_t correction = 0;
        // The central directory normally ends where the end record begins, so a gap between them
        // suggests bytes put in front of the archive. Stored start 1000, size 200 and end record
        // at 6200 give a gap of 5000; it is accepted only if offset 1000 holds no central
        // signature and offset 6000 does. If the signature stands at the stored offset, the
        // offsets already fit and stay as they are.
        if (storedEnd < endAt && end.TotalEntries != 0 &&
            !SignatureAt(file, storedStart, drelvan::kCentralSignature) &&
            SignatureAt(file, storedStart + (endAt - storedEnd), drelvan::kCentralSignature)) {
            correction = endAt - storedEnd;
        }
        const int64_t start = storedStart + correction;
        if (end.TotalEntries == 0 && end.CentralDirSize == 0) {
            return IndexResult::Read;  // an empty archive
        }
        // A correction, when there is one, makes the directory end exactly at endAt, so this
        // catches only uncorrected offsets.
        if (storedEnd + correction > endAt) {
            damage = "the central directory runs past the end record";
        } else if (!ReadCentralDirectory(file, start, std::max(start, storedEnd + correction), correction, index.Members)) {
            damage = "the central directory is damaged";
        } else {
            if (correction != 0) {
                index.Correction = correction;
                index.Problems.push_back(std::to_string(correction) +
                                         " bytes stand before the archive (a self-extracting program?): "
                                         "offsets corrected");
                index.Status = Worst(index.Status, ExitStatus::Warning);
            }
            // The end record's count has 16 bits, so only the low 16 bits are compared: 65537
            // members agree with a stored 1. A mismatch is a warning, and the directory is still
            // used.
            if ((index.Members.size() & 0xFFFF) != end.TotalEntries) {
                index.Problems.push_back("the end record counts " + std::to_string(end.TotalEntries) +
                                         " members, the central directory holds " +
                                         std::to_string(index.Members.size()));
                index.Status = Worst(index.Status, ExitStatus::Warning);
            }
            return IndexResult::Read;
        }
    } else {
        damage = "no end record";
    }

    // Recovery: the members from their local headers. The members the central
    // directory named before its damage and that no local header gives back are lost.
    const std::vector<std::string> before = std::move(index.Problems);
    // The index is cleared for the scan, so the problems and the partial member list are moved out
    // first. The partial entries serve only for their names; none of their offsets is used again.
    std::vector<MemberEntry> named = std::move(index.Members);
    index = ArchiveIndex{};
    index.Problems = before;
    index.Problems.push_back(damage + ": reading the local headers");
    const std::size_t headers = ScanLocalHeaders(file, index, readFailed);
    if (readFailed) return IndexResult::ReadFailed;
    for (const MemberEntry& m : named) {
        // Names are compared as stored bytes. Of several members with the same name, one recovered
        // copy is enough for all of them to count as found.
        const bool found = std::any_of(index.Members.begin(), index.Members.end(),
                                       [&](const MemberEntry& r) { return r.StoredName == m.StoredName; });
        if (!found) {
            index.Problems.push_back("lost " + (m.Utf8Name() ? m.StoredName : drelvan::Cp437ToUtf8(m.StoredName)) +
                                     ": the central directory names it, no intact local header holds it");
        }
    }
    // With an end record but no local header, the answer is still Read: a damaged archive without
    // members.
    if (endAt < 0 && headers == 0) {
        return IndexResult::NotArchive;  // no end record and no local header at all
    }
    index.Recovered = true;
    index.Status = ExitStatus::Damaged;
    return IndexResult::Read;
}

bool LocateMemberData(const ArchiveFile& file, const MemberEntry& member, int64_t& dataOffset, std::string& why) {
    if (member.DataOffset >= 0) {
        dataOffset = member.DataOffset;
        return true;
    }
    uint8_t header[kLocalBytes];
    if (!file.ReadAt(member.LocalHeaderOffset, header, sizeof header) ||
        !HasSignature(header, drelvan::kLocalSignature)) {
        why = "its local header is missing";
        return false;
    }
    const LocalHeader h = drelvan::ParseLocalHeader(header + 4);
    // The name and extra lengths must come from the local header, since its extra field may differ
    // in length from the central one. The compressed size comes from the member entry, because a
    // local header may hold 0 there when the sizes follow the data.
    dataOffset = member.LocalHeaderOffset + kLocalBytes + h.NameLength + h.ExtraLength;
    if (dataOffset > file.Size() || file.Size() - dataOffset < int64_t{member.CompressedSize}) {
        why = "its data is cut short by the end of the file";
        return false;
    }
    return true;
}

}  // namespace drelx
