// The DRELVAN extraction engine, as a caller inside this tree sees it.
//
// Programs outside the tree include the installed <drelvan/engine.h> instead, which
// declares the same calls with the Engine kept opaque (NewEngine, StatusCode(engine),
// OptionFlags(engine)); docs/library.md tells the two apart. Include this one header
// ("engine/engine.h") to list, test or extract ZIP archives with the Engine's fields
// in reach. The engine never prints and never asks: it reports
// through one status word, takes its choices from one option word and calls up to
// five hooks that you install. The console program `drelvan` is one such caller.
//
// A whole job, in order:
//
//     drelvan::InstallHeapFailurePolicy();       // once, before anything allocates
//     drelvan::Engine engine;                    // one engine per archive at a time
//     drelvan::EngineInit(engine);               // all hooks unset
//     drelvan::SpecList specs;                   // which members: empty means all
//     drelvan::InitSpecList(specs);
//     drelvan::AddSpec("*.TXT", specs);          // optional, any number
//     drelvan::OpenArchive(engine, "ARC.ZIP");   // then read engine.StatusCode
//     ... either list: ScanCentralDirectory into an EntryList of yours,
//     ... or test/extract: set flags and hooks, SetOutputBasePath, ExtractAll
//     drelvan::CloseArchive(engine);
//     drelvan::FreeSpecList(specs);
//
// Everything runs on the caller's thread; the engine starts no thread and keeps no
// state outside the Engine object except the heap's bookkeeping, so use it from one
// thread only.
#pragma once

#include "engine/archive_reader.h"
#include "engine/engine_state.h"
#include "engine/extraction.h"
#include "select/file_specs.h"
#include "support/heap.h"
#include "support/short_string.h"

namespace drelvan {

// ---------------------------------------------------------------------------------
// Texts.
//
// Names and paths are PathString values: at most 79 single-byte characters, cut
// where they are stored (support/short_string.h). They convert implicitly from
// const char* and std::string_view; View() and Str() give the text back. Names are
// DOS paths: `\` and `/` both separate components, `NUL` is the null device, and a
// drive prefix such as `C:` fails with DOS error 15 (invalid drive). Existing files
// and directories are found case-blind; new ones get the name as given.
//
// The engine keeps archive text as the archive holds it: bytes of code page 437, or
// UTF-8 for a member with flag bit 11 (HasUtf8Name; its cuts keep whole characters).
// It never converts text. support/host_text.h holds the conversions for a front end:
// the code page table, UTF-8 helpers, the console's conversion and terminal filter
// (CommentForConsole, NameForConsole) and the file-name mapping (HostNameOf).
// ---------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------
// The status word: Engine::StatusCode.
//
// Every operation that does work (OpenArchive, ScanCentralDirectory, ExtractAll and
// the per-member operations below it) sets StatusCode at its start and leaves its
// result there; read it after each call. It never depends on an earlier value.
// CloseArchive, the flag operations and the hook setters leave it alone.
//
//   0                      success
//   2, 3, 4, 5, 15, 152,   a DOS error number of a failed open, read, seek, write,
//   ... (namespace dos)    close or directory creation, passed through unchanged
//   8                      not enough memory (dos::kInsufficientMemory)
//   100                    the archive ends inside a record (dos::kShortRead)
//   101                    a write came back short: the disk is full (dos::kShortWrite)
//   2926 ecUserAbort       OnProgress answered false
//   9964 ecFormatError     an unknown record in the central directory, or a
//                          deflated member whose data is invalid
//   9966 ecNotZipFile      no end-of-central-directory record (OpenArchive only)
//
// Member and selection statuses carry the offset EntryClass (10000):
//
//   19906 ecNoMatchingFiles + EntryClass  the scan matched no member
//   19960 ecUnknownMethod + EntryClass    method 7 or above 8, or version needed > 2.0
//   19961 ecEncrypted + EntryClass        the member is encrypted
//   19962 ecBadCrc + EntryClass           the data decoded, but its CRC-32 differs
//   19963 ecCannotCreate + EntryClass     the output file cannot be created
//                                         (other than errors 3, 15, 101 and 152,
//                                         which stay as they are)
//
// Classify a status by StatusCode % EntryClass: the remainder is the kind, the
// offset only says that it concerns one member or the selection.
// ---------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------
// Start-up and the option word: Engine::OptionFlags.
//
// InstallHeapFailurePolicy()  once per process, before the first engine call: every
//                             allocation then fails softly (status 8) instead of
//                             ending the program.
// EngineInit(engine)          unsets all five hooks. A fresh Engine starts with
//                             StatusCode 0 and OptionFlags 0.
// SetFlags(engine, mask)      sets every bit of mask; other bits are unchanged.
// ClearFlags(engine, mask)    clears every bit of mask; other bits are unchanged.
// TestFlags(engine, mask)     true when every bit of mask is set (all, not any).
//
//   ofRestorePaths    0x0001  output names keep the member's stored directories,
//                             which are created as needed; when clear, every member
//                             is written into the target directory under its bare
//                             name and no directory is made
//   ofArchiveComment  0x0002  OnArchiveOpened receives the archive comment
//   ofFileComments    0x0004  ScanCentralDirectory reads each kept member's file
//                             comment into its EntryNode (ExtractAll never does)
// ---------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------
// Hooks. Each is a std::function slot; an empty one is skipped. The engine calls
// them synchronously, inside the operation that reached them, and passes engine
// data only for the duration of the call: copy what you want to keep. A hook must
// not call engine operations.
//
// SetOnArchiveOpened(engine, void(const PathString& archiveName,
//                                 const uint8_t* comment, uint16_t length))
//     Once per scan, after the end record and archive comment were read and before
//     the first member. comment is null and length 0 unless ofArchiveComment is
//     set and the archive has a comment; the bytes are raw, not terminated.
//
// SetOnNameCheck(engine, bool(const CentralHeader& header, PathString& outputName))
//     First of all for each selected member, with the output name the engine built
//     (target path + stored name, `\` separators). Change outputName to write the
//     member elsewhere: "NUL" tests it without writing a file. Answer false to skip
//     the member: then no other hook is called for it and the status stays 0.
//     Unset: every member is accepted under its built name.
//
// SetOnEntryStart(engine, void(uint8_t method, const PathString& outputName))
//     For each accepted member, just before it is decoded. method is the low byte
//     of CentralHeader::Method (0 stored, 1 shrunk, 2-5 reduced, 6 imploded,
//     8 deflated; anything else will fail with ecUnknownMethod).
//
// SetOnProgress(engine, bool(uint32_t bytesDone, uint32_t uncompressedSize))
//     After every successful write of member output: about every 8 KB of decoded
//     output, every 4 KB of a stored member, and at least once for a stored member
//     (also an empty one). bytesDone counts the member's output so far;
//     uncompressedSize is the size the archive states. Answer false to abort the
//     member: its status becomes ecUserAbort and its output file is deleted.
//     Never called after a failed write.
//
// SetOnEntryDone(engine, bool(const CentralHeader& header,
//                             const PathString& outputName, uint16_t status))
//     Right after each accepted member, with the member's status. Answer true to
//     clear the status and go on with the next member; false to stop ExtractAll
//     at once with that status (also when it is 0). Unset: extraction goes on only
//     while members succeed and stops with the first failing member's status.
//
// Order of the calls in one ExtractAll:
//     OnArchiveOpened once;
//     then for each selected member, in central-directory order:
//         OnNameCheck -> (if accepted) OnEntryStart -> OnProgress* -> OnEntryDone.
// A listing scan (ScanCentralDirectory) calls OnArchiveOpened only.
// ---------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------
// File specifications: which members a scan or an extraction selects.
//
// InitSpecList(list)        makes list empty. An empty list selects every member.
// AddSpec(spec, list)       appends one DOS-style specification: an optional
//                           directory part (matched exactly, `/` = `\`), a name
//                           pattern of up to 8 and an extension pattern of up to 3
//                           characters. `?` matches one character or none; `*`
//                           turns the rest of its part into `?`. README matches any
//                           extension, "README." only none. Case-blind. Returns
//                           false when memory ran out (the list is unchanged).
// AddTypedSpec(typed, charset, list)
//                           a specification as the user typed it: on a UTF-8 host
//                           (HostCharset::Utf8) it matches UTF-8 names in characters
//                           and code page 437 names in that code page, into which it
//                           is converted (one with a character the code page lacks
//                           matches no such name); elsewhere it is AddSpec.
// MatchesAnySpec(name, list[, utf8Name])
//                           true when list is empty or any specification matches;
//                           utf8Name tells that name is UTF-8 (flag bit 11).
// FreeSpecList(list)        releases every node; the list is empty afterwards.
// The caller owns the list; the engine only reads it.
// ---------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------
// The archive.
//
// OpenArchive(engine, name)
//     Opens the archive read-only and finds its end-of-central-directory record,
//     searching backwards from the end of the file. StatusCode: 0; the DOS error of
//     the open or of a read; or ecNotZipFile. On failure the archive is closed again.
//     One archive at a time: open the next only after CloseArchive.
//
// CloseArchive(engine)
//     Closes the archive if it is open. StatusCode is left alone.
//
// ScanCentralDirectory(engine, list, specs)
//     Reads the whole central directory and appends to list one EntryNode per
//     member that specs selects, in central-directory order. Calls OnArchiveOpened
//     once. StatusCode: 0; ecNoMatchingFiles + EntryClass when nothing matched;
//     8, 100, a DOS error or ecFormatError. Nodes appended before a failure stay in
//     the list. Each EntryNode holds Header (the CentralHeader: Method, Flags,
//     ModDate, ModTime, Crc32, CompressedSize, UncompressedSize, ...), Name (the
//     stored name, `/` separators and case as stored, cut to 79 bytes),
//     DirectoryEntry (the whole stored name ends in `/` or `\`) and Comment (heap
//     bytes, Header.CommentLength of them, under ofFileComments; otherwise null).
//
// InitEntryList(list)       makes list empty (Head and Tail null, Count 0).
// FreeEntryList(list)       releases every node with its comment; list is empty.
// The caller owns a list it scanned into and must free it, also after a failure.
// ---------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------
// Testing and extraction.
//
// SetOutputBasePath(engine, path)
//     The directory put in front of every output name: empty for the current
//     directory, otherwise it is made to end in `\`. Missing directories of it are
//     created with the first member while ofRestorePaths is set. It is host text
//     and reaches the host byte for byte.
//
// SetHostNames(engine, charset)
//     The character set of the host's file names (ReadHostCharset, support/platform.h).
//     With HostCharset::Utf8 the code page 437 names of members are converted to UTF-8
//     where files and directories are made, found and deleted; the names the hooks get
//     stay in the archive's terms. The default, Bytes, uses every name byte for byte.
//
// ExtractAll(engine, specs)
//     Scans the central directory into a list of its own (without file comments,
//     whatever ofFileComments says; the flag is restored afterwards), then for each
//     selected member: builds the output name, runs the hooks in the order above,
//     refuses unknown methods and encrypted members, creates the output file
//     (replacing an existing one: ask in OnNameCheck first), decodes, sets the
//     stored date and time, closes it and checks the CRC-32. A directory entry
//     makes its directory instead (while ofRestorePaths is set); an output name
//     that can be no file (empty, or ending in `\`) is ecCannotCreate. An existing
//     file is written through a temporary file beside it that takes its place once
//     closed without error (select/file_replacement.h), so a member that fails
//     before leaves it as it was. A member that failed leaves no file of its own,
//     except after a bad CRC, where the file stays (and has replaced an old one).
//     StatusCode: the
//     scan's failure, or the status with which OnEntryDone (or its absence) ended
//     the run; 0 when every member succeeded or OnEntryDone cleared each failure.
//     The archive must be open (OpenArchive); it stays open.
// ---------------------------------------------------------------------------------

}  // namespace drelvan
