/*
 * Walks an archive through one shared file position: each reader starts where the one before it
 * stopped, so their order is fixed by the record layout. Opening finds the end record; a scan then
 * reads that record, seeks to the central directory it points to and reads header after header,
 * turning the selected ones into list nodes. The steps that take a whole archive leave their
 * result in the engine's StatusCode, while the record readers return theirs for the caller to
 * store. Comment blocks come from the heap and belong to the caller until a node takes them over.
 */
#include "engine/archive_reader.h"

#include <cstring>
#include <new>

#include "support/heap.h"
#include "support/host_text.h"
#include "support/text.h"

namespace drelvan {
namespace {

constexpr uint32_t kSearchWindow = 64;
// Four less than the window: each step back reads 60 new bytes and appends the 4 bytes that follow
// them, so a signature lying across two reads is still seen whole.
constexpr uint32_t kSearchStep = 60;

void ReleaseComment(uint8_t*& block, uint16_t size) { ReleaseBlock(block, size); }

}  // namespace

void OpenArchive(Engine& e, const PathString& name) {
    e.StatusCode = OpenForRead(e.ArchiveFile, name.View());
    if (e.StatusCode != 0) return;
    // Drops the position found in an earlier archive; LocateEndRecord would otherwise just seek to
    // it in this one.
    e.EndRecordPos = -1;
    LocateEndRecord(e);
    if (e.StatusCode != 0) CloseArchive(e);
    e.ArchiveNameText = name;
}

void CloseArchive(Engine& e) {
    if (e.ArchiveFile.IsOpen()) CloseFile(e.ArchiveFile);
}

// Leaves the archive just past the end signature and remembers that position, so later calls only
// seek. For a file of 200 bytes the first read covers 136 to 199 and the second 76 to 135, with
// bytes 136 to 139 appended. A signature at 134 is then found at index 58, and EndRecordPos
// becomes 76 + 58 + 4 = 138.
void LocateEndRecord(Engine& e) {
    if (e.EndRecordPos != -1) {
        e.StatusCode = SeekTo(e.ArchiveFile, e.EndRecordPos);
        return;
    }
    int64_t size = 0;
    e.StatusCode = FileLength(e.ArchiveFile, size);
    if (e.StatusCode != 0) return;

    uint8_t buffer[kSearchWindow + 4];
    // A file of at most 64 bytes is searched from its start in one read, and the loop below does
    // not run.
    int64_t pos = size <= kSearchWindow ? 0 : size - kSearchWindow;
    uint32_t got = 0;
    e.StatusCode = SeekTo(e.ArchiveFile, pos);
    if (e.StatusCode == 0) e.StatusCode = ReadBlock(e.ArchiveFile, buffer, kSearchWindow, got);
    if (e.StatusCode != 0) return;
    uint16_t idx = FindByteSequence(buffer, static_cast<uint16_t>(got), kEndSignature, 4);

    while (idx == kNotFound && pos > 0) {
        uint8_t saved[4];
        std::memcpy(saved, buffer, 4);
        // Read only bytes that lie before the window just searched, so that the
        // saved bytes truly follow them in the file (fewer than 60 at its start).
        int64_t previous = pos;
        pos = pos > kSearchStep ? pos - kSearchStep : 0;
        uint32_t want = static_cast<uint32_t>(previous - pos);
        e.StatusCode = SeekTo(e.ArchiveFile, pos);
        if (e.StatusCode == 0) e.StatusCode = ReadBlock(e.ArchiveFile, buffer, want, got);
        if (e.StatusCode != 0) return;
        std::memcpy(buffer + got, saved, 4);
        if (got > 0) idx = FindByteSequence(buffer, static_cast<uint16_t>(got + 4), kEndSignature, 4);
    }
    if (idx == kNotFound) {
        e.StatusCode = ecNotZipFile;
        return;
    }
    e.EndRecordPos = pos + idx + 4;
    e.StatusCode = SeekTo(e.ArchiveFile, e.EndRecordPos);
}

uint16_t ReadSignature(Engine& e, uint8_t signature[4]) { return ReadBlock(e.ArchiveFile, signature, 4); }

uint16_t ReadName(Engine& e, uint16_t length, PathString& name, bool* directoryEntry) {
    uint32_t keep = length < kPathCapacity ? length : kPathCapacity;
    name.SetLength(0);
    bool ended = false;  // a NUL byte has ended the name
    if (keep != 0) {
        uint16_t status = ReadBlock(e.ArchiveFile, name.MutableData(), keep);
        if (status != 0) return status;
        // A NUL byte ends the name, as it would end a DOS name.
        const void* nul = std::memchr(name.Data(), '\0', keep);
        ended = nul != nullptr;
        name.SetLength(ended ? static_cast<uint32_t>(static_cast<const char*>(nul) - name.Data()) : keep);
    }
    int64_t rest = static_cast<int64_t>(length) - keep;
    if (directoryEntry == nullptr) return SkipForward(e.ArchiveFile, rest);

    // Whether the member is a directory is told by the last byte of the whole name, so
    // the part beyond the 79 kept bytes is read up to its first NUL rather than skipped.
    char last = name.Last();
    uint8_t piece[256];
    while (rest > 0 && !ended) {
        uint32_t want = rest < static_cast<int64_t>(sizeof piece) ? static_cast<uint32_t>(rest) : sizeof piece;
        uint32_t got = 0;
        uint16_t status = ReadBlock(e.ArchiveFile, piece, want, got);
        if (status != 0) return status;
        if (got == 0) break;  // the archive ends inside the name: skipped as before
        // The whole piece is counted off even if a NUL stops the scan inside it, so the final skip
        // still ends exactly length bytes after the name's start. With length 400, 79 bytes are
        // kept, 256 are scanned and 65 are left to skip.
        rest -= got;
        for (uint32_t i = 0; i < got && !ended; ++i) {
            if (piece[i] == 0) {
                ended = true;
            } else {
                last = static_cast<char>(piece[i]);
            }
        }
    }
    *directoryEntry = last == '/' || last == '\\';
    return SkipForward(e.ArchiveFile, rest);
}

uint16_t ReadHeapBlock(Engine& e, uint8_t*& block, uint16_t n) {
    block = nullptr;
    if (!TryAllocate(block, n)) return dos::kInsufficientMemory;
    uint16_t status = ReadBlock(e.ArchiveFile, block, n);
    if (status != 0) ReleaseBlock(block, n);
    return status;
}

uint16_t ReadEndRecord(Engine& e, EndRecord& record, uint8_t*& comment) {
    comment = nullptr;
    uint8_t bytes[EndRecord::kSize];
    uint16_t status = ReadBlock(e.ArchiveFile, bytes, EndRecord::kSize);
    if (status != 0) return status;
    record = ParseEndRecord(bytes);
    // The comment is read whether or not the caller's options ask for it; OpenCentralDirectory
    // decides if it is shown.
    if (record.CommentLength != 0) status = ReadHeapBlock(e, comment, record.CommentLength);
    return status;
}

uint16_t ReadCentralHeader(Engine& e, CentralHeader& header, PathString& name, uint8_t*& comment,
                           bool& directoryEntry) {
    comment = nullptr;
    directoryEntry = false;
    uint8_t bytes[CentralHeader::kSize];
    uint16_t status = ReadBlock(e.ArchiveFile, bytes, CentralHeader::kSize);
    if (status != 0) return status;
    header = ParseCentralHeader(bytes);
    status = ReadName(e, header.NameLength, name, &directoryEntry);
    // A UTF-8 name cut to the path's length loses the character the cut fell into.
    if (status == 0 && HasUtf8Name(header) && header.NameLength > kPathCapacity && name.Length() == kPathCapacity) {
        // A length equal to the capacity means no NUL shortened the name. If a two-byte character
        // starts at the 79th byte, 78 bytes remain.
        name.CutTo(Utf8WholeLength(name.View()));
    }
    if (status == 0) status = SkipForward(e.ArchiveFile, header.ExtraLength);
    if (status == 0 && header.CommentLength != 0) {
        if (TestFlags(e, ofFileComments)) {
            // The block passes to the caller, who needs header.CommentLength again to release it.
            status = ReadHeapBlock(e, comment, header.CommentLength);
        } else {
            status = SkipForward(e.ArchiveFile, header.CommentLength);
        }
    }
    return status;
}

uint16_t ReadLocalHeader(Engine& e, LocalHeader& header, PathString& name) {
    uint8_t bytes[LocalHeader::kSize];
    uint16_t status = ReadBlock(e.ArchiveFile, bytes, LocalHeader::kSize);
    if (status != 0) return status;
    header = ParseLocalHeader(bytes);
    status = ReadName(e, header.NameLength, name);
    if (status == 0) status = SkipForward(e.ArchiveFile, header.ExtraLength);
    return status;
}

// Uses the offset in e.End, so ReadEndRecord must have filled it first.
uint16_t SeekCentralDirectory(Engine& e) { return SeekTo(e.ArchiveFile, e.End.CentralDirOffset); }

bool OpenCentralDirectory(Engine& e) {
    LocateEndRecord(e);
    if (e.StatusCode != 0) return false;

    uint8_t* comment = nullptr;
    e.StatusCode = ReadEndRecord(e, e.End, comment);
    if (e.StatusCode != 0) {
        ReleaseComment(comment, e.End.CommentLength);
        return false;
    }
    if (e.OnArchiveOpened) {
        if (TestFlags(e, ofArchiveComment) && comment != nullptr) {
            e.OnArchiveOpened(ArchiveName(e), comment, e.End.CommentLength);
        } else {
            e.OnArchiveOpened(ArchiveName(e), nullptr, 0);
        }
    }
    // The block lives only until here: a handler that wants the comment later has to copy it.
    ReleaseComment(comment, e.End.CommentLength);

    e.StatusCode = SeekCentralDirectory(e);
    return e.StatusCode == 0;
}

// StatusCode must be 0 on entry, or nothing is read. When room stops the run, the position is at
// the next signature, so another call carries on from there.
CentralRun ReadCentralHeaders(Engine& e, EntryList* list, const SpecList& specs, uint32_t room) {
    CentralRun run;
    while (e.StatusCode == 0 && !run.AtEnd && run.Kept < room) {
        uint8_t signature[4];
        e.StatusCode = ReadSignature(e, signature);
        if (e.StatusCode != 0) break;
        if (std::memcmp(signature, kCentralSignature, 4) == 0) {
            CentralHeader header;
            PathString name;
            uint8_t* fileComment = nullptr;
            bool directoryEntry = false;
            e.StatusCode = ReadCentralHeader(e, header, name, fileComment, directoryEntry);
            if (e.StatusCode != 0) break;
            bool kept = false;
            // Without a list, one selected member is all a caller needs to know of.
            bool wanted = list != nullptr || run.Selected == 0;
            if (wanted && MatchesAnySpec(name, specs, HasUtf8Name(header))) {
                // Counted before the node is made, so a failed allocation leaves Selected one
                // above Kept.
                ++run.Selected;
                if (list != nullptr) {
                    kept = AddEntry(*list, header, fileComment, name, directoryEntry);
                    if (kept) {
                        ++run.Kept;
                    } else {
                        e.StatusCode = dos::kInsufficientMemory;
                    }
                }
            }
            // A kept node owns the comment; in the other cases it is given back here.
            if (!kept) ReleaseComment(fileComment, header.CommentLength);
        } else if (std::memcmp(signature, kEndSignature, 4) == 0) {
            run.AtEnd = true;
        } else {
            e.StatusCode = ecFormatError;
        }
    }
    return run;
}

void ScanCentralDirectory(Engine& e, EntryList& list, const SpecList& specs) {
    if (!OpenCentralDirectory(e)) return;
    ReadCentralHeaders(e, &list, specs, UINT32_MAX);
    // Reported only after a directory read without error, so it does not hide an earlier failure.
    if (e.StatusCode == 0 && list.Head == nullptr) e.StatusCode = ecNoMatchingFiles + EntryClass;
}

// Frees nothing: calling it on a list that still has nodes would lose them.
void InitEntryList(EntryList& list) {
    list.Head = nullptr;
    list.Tail = nullptr;
    list.Count = 0;
}

// Appends at the tail, which keeps the directory's order. The node takes over comment only on
// success; on false the list is unchanged and the caller still owns the block.
bool AddEntry(EntryList& list, const CentralHeader& header, uint8_t* comment, const PathString& name,
              bool directoryEntry) {
    void* block = nullptr;
    if (!TryAllocate(block, sizeof(EntryNode))) return false;
    auto* node = new (block) EntryNode;
    node->Header = header;
    node->Name = name;
    node->Comment = comment;
    node->Extra = nullptr;
    node->Next = nullptr;
    node->Selected = true;
    node->DirectoryEntry = directoryEntry;
    if (list.Head == nullptr) {
        list.Head = node;
    } else {
        list.Tail->Next = node;
    }
    list.Tail = node;
    ++list.Count;
    return true;
}

void FreeEntryList(EntryList& list) {
    EntryNode* node = list.Head;
    while (node != nullptr) {
        // Read before the node's memory is released.
        EntryNode* next = node->Next;
        // The sizes come from the node's own header, so its CommentLength and ExtraLength must not
        // change while the node holds the blocks. Comment may be null beside a nonzero length,
        // when file comments were not asked for.
        ReleaseBlock(node->Comment, node->Header.CommentLength);
        ReleaseBlock(node->Extra, node->Header.ExtraLength);
        void* block = node;
        // No destructor runs, so whatever a node owns has to be released before this line.
        ReleaseBlock(block, sizeof(EntryNode));
        node = next;
    }
    InitEntryList(list);
}

PathString ArchiveName(const Engine& e) { return e.ArchiveNameText; }

}  // namespace drelvan
