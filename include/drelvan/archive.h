// The archive: opening it, reading its central directory into a list of the members
// that the member patterns select, and closing it. One archive at a time per
// Engine; every operation here runs on the caller's thread (see drelvan/engine.h).
#pragma once

#include <cstdint>

#include "drelvan/export.h"
#include "drelvan/file_specs.h"
#include "drelvan/fixed_text.h"
#include "drelvan/zip_records.h"

namespace drelvan {

struct Engine;

// One member kept by the scan.
struct EntryNode {
    EntryNode* Next = nullptr;   // the next member in central-directory order, or null
    CentralHeader Header;        // the member's central header
    PathString Name;             // stored name, cut to 79 bytes; `/` and case as stored
    uint8_t* Comment = nullptr;  // file comment (Header.CommentLength bytes) under ofFileComments, or null
    uint8_t* Extra = nullptr;    // always null: extra fields are skipped
    bool Selected = true;        // kept for the caller's use; the scan sets it true
    // The whole stored name (all NameLength bytes, up to a NUL) ends in `/` or `\`:
    // the member stands for a directory, whatever the cut to 79 bytes left of Name.
    bool DirectoryEntry = false;
};

// The members a scan kept; the list owns its nodes and their comments.
struct EntryList {
    EntryNode* Head = nullptr;  // first member, or null
    EntryNode* Tail = nullptr;  // last member, or null
    uint32_t Count = 0;         // members in the list; does not wrap past 65,535
};

// Opens the archive read-only and finds its end record, searching backwards from the
// end. Status: 0, the DOS error of the open or a read, or ecNotZipFile (then closed).
DRELVAN_API void OpenArchive(Engine& engine, const PathString& name);
// Closes the archive if one is open; the status is left alone.
DRELVAN_API void CloseArchive(Engine& engine);
// Reads the whole central directory and appends one node per member that specs
// selects; calls OnArchiveOpened once. Status: 0, ecNoMatchingFiles + EntryClass, 8,
// 100, a DOS error or ecFormatError; nodes appended before a failure stay.
DRELVAN_API void ScanCentralDirectory(Engine& engine, EntryList& list, const SpecList& specs);
// Makes list empty (Head and Tail null, Count 0) without releasing anything.
DRELVAN_API void InitEntryList(EntryList& list);
// Releases every node with its comment; the list is empty afterwards. The caller owns
// a list it scanned into and must free it, also after a failure.
DRELVAN_API void FreeEntryList(EntryList& list);
// The name of the open archive, as OpenArchive got it.
DRELVAN_API PathString ArchiveName(const Engine& engine);

}  // namespace drelvan
