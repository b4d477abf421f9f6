// The five hooks through which the engine tells its caller what it does. Each is a
// std::function slot of the Engine; an empty one is skipped. The engine calls them
// synchronously on the caller's thread, inside the operation that reached them, and
// passes its data only for the duration of the call: copy what you want to keep. A
// hook must not call engine operations.
//
// Order of the calls in one ExtractAll: OnArchiveOpened once; then for each selected
// member, in central-directory order, OnNameCheck -> (if accepted) OnEntryStart ->
// OnProgress* -> OnEntryDone. A listing scan (ScanCentralDirectory) calls
// OnArchiveOpened only.
#pragma once

#include <cstdint>
#include <functional>

#include "drelvan/fixed_text.h"
#include "drelvan/zip_records.h"

namespace drelvan {

// Once per scan, after the end record and the archive comment were read: comment is
// null and length 0 unless ofArchiveComment is set and the archive has a comment
// (raw bytes, not terminated).
using ArchiveOpenedHook = std::function<void(const PathString& archiveName, const uint8_t* comment, uint16_t length)>;

// First of all for each selected member, with the output name the engine built (target
// path + stored name, `\` separators): change outputName to write elsewhere ("NUL"
// tests without writing), answer false to skip the member. Unset: every member is
// accepted under its built name.
using NameCheckHook = std::function<bool(const CentralHeader& header, PathString& outputName)>;

// For each accepted member, just before it is decoded; method is the low byte of
// CentralHeader::Method.
using EntryStartHook = std::function<void(uint8_t method, const PathString& outputName)>;

// Right after each accepted member, with its status: true clears the status and goes
// on with the next member, false stops ExtractAll at once with that status. Unset:
// extraction goes on only while members succeed.
using EntryDoneHook = std::function<bool(const CentralHeader& header, const PathString& outputName, uint16_t status)>;

// After every successful write of member output (about every 8 KB, and at least once
// for a stored member): bytesDone counts the member's output so far, uncompressedSize
// is the size the archive states. False aborts the member with ecUserAbort and
// deletes its output file.
using ProgressHook = std::function<bool(uint32_t bytesDone, uint32_t uncompressedSize)>;

}  // namespace drelvan
