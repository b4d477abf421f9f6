// The archive reader: opens an archive, finds its end-of-central-directory record by
// searching backwards from the end, and reads the central directory into a list of
// the members that match the file specifications. It also reads local headers.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/zip_records.h"
#include "select/file_specs.h"
#include "support/short_string.h"

namespace drelvan {

// One member kept by the scan.
struct EntryNode {
    EntryNode* Next = nullptr;
    CentralHeader Header;
    PathString Name;             // stored name, cut to 79 bytes; `/` not converted
    uint8_t* Comment = nullptr;  // file comment (Header.CommentLength bytes) or null
    uint8_t* Extra = nullptr;    // always null: extra fields are skipped
    bool Selected = true;
    // The whole stored name (all NameLength bytes, up to a NUL) ends in `/` or `\`:
    // the member stands for a directory, whatever the cut to 79 bytes left of Name.
    bool DirectoryEntry = false;
};

// The list owns its nodes and their blocks. Count does not wrap: an archive may
// hold more than 65,535 members.
struct EntryList {
    EntryNode* Head = nullptr;
    EntryNode* Tail = nullptr;
    uint32_t Count = 0;
};

void OpenArchive(Engine& engine, const PathString& name);
void CloseArchive(Engine& engine);
void LocateEndRecord(Engine& engine);
void ScanCentralDirectory(Engine& engine, EntryList& list, const SpecList& specs);
// Expects the position just after a local header's signature; leaves it at the data.
uint16_t ReadLocalHeader(Engine& engine, LocalHeader& header, PathString& name);

void InitEntryList(EntryList& list);
bool AddEntry(EntryList& list, const CentralHeader& header, uint8_t* comment, const PathString& name,
              bool directoryEntry = false);
void FreeEntryList(EntryList& list);
PathString ArchiveName(const Engine& engine);

// Record readers; each returns 0 or an error number.
uint16_t ReadSignature(Engine& engine, uint8_t signature[4]);
// Reads a stored name of length bytes and keeps its first 79 (up to a NUL). With
// directoryEntry, also tells whether the whole name, up to a NUL, ends in `/` or `\`.
uint16_t ReadName(Engine& engine, uint16_t length, PathString& name, bool* directoryEntry = nullptr);
uint16_t ReadHeapBlock(Engine& engine, uint8_t*& block, uint16_t n);
uint16_t ReadEndRecord(Engine& engine, EndRecord& record, uint8_t*& comment);
uint16_t ReadCentralHeader(Engine& engine, CentralHeader& header, PathString& name, uint8_t*& comment,
                           bool& directoryEntry);
uint16_t SeekCentralDirectory(Engine& engine);

}  // namespace drelvan
