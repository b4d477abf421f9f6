#include "engine/extraction.h"

#include "engine/decode_ahead.h"
#include "engine/member_io.h"
#include "engine/method_table.h"
#include "select/file_replacement.h"
#include "select/output_files.h"
#include "support/heap.h"
#include "support/host_text.h"
#include "support/text.h"

namespace drelvan {
namespace {

// Statuses of a failed create that stay as they are; every other becomes ecCannotCreate.
uint16_t CreateStatus(uint16_t status) {
    if (status == 0 || status == dos::kPathNotFound || status == dos::kInvalidDrive ||
        status == dos::kShortWrite || status == dos::kDriveNotReady) {
        return status;
    }
    return ecCannotCreate + EntryClass;
}

// Removes a drive prefix, leading separators and every `..` component, once.
ShortString MadeRelativeOnce(ShortString s) {
    std::string_view v = s.View();
    if (v.size() >= 2 && v[1] == ':' && ((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'))) {
        v.remove_prefix(2);
    }
    while (!v.empty() && v.front() == '\\') v.remove_prefix(1);
    ShortString result;
    while (!v.empty()) {
        std::size_t slash = v.find('\\');
        std::string_view component = v.substr(0, slash);
        bool hasSeparator = slash != std::string_view::npos;
        if (component != "..") {
            result.Append(component);
            if (hasSeparator) result.Append('\\');
        }
        v = hasSeparator ? v.substr(slash + 1) : std::string_view();
    }
    return result;
}

// Repeats until nothing changes: removing `..` can uncover a separator or a drive
// at the start (`\..\\X` would become `\X`, `..\C:\X` would become `C:\X`).
ShortString MadeRelative(ShortString s) {
    for (;;) {
        ShortString once = MadeRelativeOnce(s);
        if (once == s) return once;
        s = once;
    }
}

// NamePartOfPath keeps at most this many bytes.
constexpr std::size_t kNamePartLength = 64;

}  // namespace

void SetOutputBasePath(Engine& e, const PathString& path) { e.OutputBasePath = MakeOutputBasePath(path); }

PathString OutputName(const Engine& e, const PathString& storedName, bool utf8Name) {
    ShortString s(storedName.View());
    for (std::size_t i = 0; i < s.Length(); ++i) {
        if (s[i] == '/') s[i] = '\\';
    }
    if (TestFlags(e, ofRestorePaths)) {
        s = MadeRelative(s);
    } else {
        s = NamePartOfPath(s);
        if (utf8Name && s.Length() == kNamePartLength) s.CutTo(Utf8WholeLength(s.View()));
    }
    ShortString result(e.OutputBasePath.View());
    result.Append(s.View());
    // The cuts of a UTF-8 name fall between its characters.
    if (utf8Name) return PathString(result.View().substr(0, Utf8CutLength(result.View(), kPathCapacity)));
    return PathString(result.View());
}

namespace {

// Central headers read again and extracted at a time: the nodes of one batch are all the
// memory ExtractAll holds for the list, whatever the member count.
constexpr uint32_t kEntriesPerBatch = 512;

void ExtractMember(Engine& e, const CentralHeader& header, PathString outputName, bool directoryEntry,
                   DecodeAhead* ahead, uint32_t ordinal);

// ExtractEntries on list; true when it went through the whole list and the status is 0,
// so that the members after the list may follow.
bool ExtractListed(Engine& e, EntryList& list) {
    DecodeAhead ahead(e, list);
    e.StatusCode = 0;
    uint32_t ordinal = 0;
    for (EntryNode* node = list.Head; node != nullptr && e.StatusCode == 0; node = node->Next, ++ordinal) {
        if (!node->Selected) continue;
        PathString name = OutputName(e, node->Name, HasUtf8Name(node->Header));
        if (e.OnNameCheck && !e.OnNameCheck(node->Header, name)) continue;
        if (e.OnEntryStart) e.OnEntryStart(static_cast<uint8_t>(node->Header.Method & 0xFF), name);
        ExtractMember(e, node->Header, name, node->DirectoryEntry, &ahead, ordinal);
        if (e.OnEntryDone) {
            if (!e.OnEntryDone(node->Header, name, e.StatusCode)) return false;
            e.StatusCode = 0;
        }
    }
    return e.StatusCode == 0;
}

}  // namespace

// The whole central directory is read and checked first, keeping nothing, so that a
// damaged directory stops the job before any member as a scan into a list would; then
// its headers are read again a batch at a time and each batch is extracted in turn.
void ExtractAll(Engine& e, const SpecList& specs) {
    uint16_t remembered = e.OptionFlags;
    ClearFlags(e, ofFileComments);
    if (OpenCentralDirectory(e)) {
        CentralRun run = ReadCentralHeaders(e, nullptr, specs, UINT32_MAX);
        if (e.StatusCode == 0 && run.Selected == 0) e.StatusCode = ecNoMatchingFiles + EntryClass;
    }
    e.OptionFlags = remembered;
    if (e.StatusCode != 0) return;

    int64_t position = e.End.CentralDirOffset;
    bool atEnd = false;
    while (!atEnd) {
        EntryList batch;
        InitEntryList(batch);
        ClearFlags(e, ofFileComments);
        e.StatusCode = SeekTo(e.ArchiveFile, position);
        if (e.StatusCode == 0) atEnd = ReadCentralHeaders(e, &batch, specs, kEntriesPerBatch).AtEnd;
        if (e.StatusCode == 0) e.StatusCode = FilePosition(e.ArchiveFile, position);
        e.OptionFlags = remembered;
        bool goOn = e.StatusCode == 0 && ExtractListed(e, batch);
        FreeEntryList(batch);
        if (!goOn) return;
    }
}

void ExtractEntries(Engine& e, EntryList& list) { ExtractListed(e, list); }

void ExtractEntry(Engine& e, const CentralHeader& header, PathString outputName, bool directoryEntry) {
    ExtractMember(e, header, outputName, directoryEntry, nullptr, 0);
}

namespace {

void ExtractMember(Engine& e, const CentralHeader& header, PathString outputName, bool directoryEntry,
                   DecodeAhead* ahead, uint32_t ordinal) {
    // The lookups for this member see what others changed in its directories since the
    // last member; the front end's question before it was answered from the same listings.
    e.Directories.Refresh();
    e.StatusCode = 0;
    e.CurrentHeader = header;
    ResetMemberIo(e);

    DecoderFunction decoder = DecoderFor(header.Method);
    if ((header.VersionNeeded & 0xFF) > 20 || decoder == nullptr) {
        e.StatusCode = ecUnknownMethod + EntryClass;
        return;
    }
    if (header.Flags & 0x0001) {
        e.StatusCode = ecEncrypted + EntryClass;
        return;
    }
    // The member's name reaches the host in the host's characters; the target path
    // in front of it is host text already.
    NameCharset names = OutputNameCharset(outputName.View(), e.OutputBasePath.View(),
                                          HasUtf8Name(header) ? TextForm::Utf8 : TextForm::Cp437, e.HostNames);
    names.Directories = &e.Directories;
    // A directory entry: make the directory (with the ones above it); no file. One
    // whose name is empty once made relative stands for the target directory.
    if (directoryEntry && !NamesNullDevice(outputName.View())) {
        if (TestFlags(e, ofRestorePaths)) e.StatusCode = CreateStatus(CreateDirectoryPath(outputName, names));
        return;
    }

    HeapBlock<uint8_t> window;
    HeapBlock<uint8_t> input;
    if (!window.Obtain(kOutWindowSize) || !input.Obtain(kInBufferSize)) {
        e.StatusCode = dos::kInsufficientMemory;
        return;
    }
    e.OutWindow = window.Get();
    e.InBuffer = input.Get();

    int64_t saved = 0;
    FilePosition(e.ArchiveFile, saved);
    const bool delivered = ahead != nullptr && ahead->Start(e, ordinal);
    if (!delivered) {
        uint16_t seekStatus = SeekTo(e.ArchiveFile, static_cast<int64_t>(header.LocalHeaderOffset) + 4);
        LocalHeader local;
        PathString localName;
        e.StatusCode = seekStatus != 0 ? seekStatus : ReadLocalHeader(e, local, localName);
    }
    // An existing file is replaced only once the new one is complete; until then it
    // stays as it was, whatever happens to the member.
    FileReplacement replacement;
    if (e.StatusCode == 0) {
        e.StatusCode = CreateStatus(
            OpenOutputFile(e.OutputFile, outputName, TestFlags(e, ofRestorePaths), replacement, names));
        if (e.StatusCode != 0) {
            SeekTo(e.ArchiveFile, saved);
        } else {
            // Flushes the window itself.
            if (delivered) {
                ahead->Deliver(e);
            } else {
                decoder(e);
            }

            SetFileDateTime(e.OutputFile, header.ModDate, header.ModTime);
            uint16_t closed = CloseFile(e.OutputFile);
            if (e.StatusCode == 0) e.StatusCode = closed;
            if (replacement.Pending()) {
                // Closed without error: the new file takes the old one's place now,
                // before the CRC is compared, so a damaged member is kept as always.
                if (e.StatusCode == 0) {
                    e.StatusCode = replacement.Commit();
                } else {
                    replacement.Discard();
                }
            } else if (e.StatusCode != 0) {
                DeleteFile(outputName.View(), names);
            }
            uint16_t restored = SeekTo(e.ArchiveFile, saved);
            if (e.StatusCode == 0) e.StatusCode = restored;
            if (e.StatusCode == 0) {
                e.RunningCrc = ~e.RunningCrc;
                if (e.RunningCrc != header.Crc32) e.StatusCode = ecBadCrc + EntryClass;
            }
        }
    }
    e.OutWindow = nullptr;
    e.InBuffer = nullptr;
}

}  // namespace

}  // namespace drelvan
