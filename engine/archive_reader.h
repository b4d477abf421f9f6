// The archive reader: opens an archive, finds its end-of-central-directory record by
// searching backwards from the end, and reads the central directory into a list of
// the members that match the file specifications. It also reads local headers.
// EntryNode, EntryList and the operations callers use are in drelvan/archive.h.
#pragma once

#include <cstdint>

#include "drelvan/archive.h"
#include "engine/engine_state.h"
#include "engine/zip_records.h"
#include "select/file_specs.h"
#include "support/short_string.h"

namespace drelvan {

void LocateEndRecord(Engine& engine);
// Expects the position just after a local header's signature; leaves it at the data.
uint16_t ReadLocalHeader(Engine& engine, LocalHeader& header, PathString& name);

bool AddEntry(EntryList& list, const CentralHeader& header, uint8_t* comment, const PathString& name,
              bool directoryEntry = false);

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

// The first steps of a scan: finds and reads the end record, calls OnArchiveOpened and
// moves to the first central header. False, with the status set, when one fails.
bool OpenCentralDirectory(Engine& engine);

// What ReadCentralHeaders read.
struct CentralRun {
    uint32_t Selected = 0;  // members the specs selected (without a list: 0 or 1)
    uint32_t Kept = 0;      // nodes appended to the list
    bool AtEnd = false;     // the end signature was read
};

// Reads central headers from the current position until the end signature, an error
// (in StatusCode) or room appended nodes, appending to list each member that specs
// selects. Without a list nothing is kept and the names are matched only until one is
// selected: the run checks the directory and tells whether any member is selected.
CentralRun ReadCentralHeaders(Engine& engine, EntryList* list, const SpecList& specs, uint32_t room);

}  // namespace drelvan
