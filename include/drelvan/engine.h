// The DRELVAN extraction engine for C++ callers: list, test or extract ZIP archives
// from a program of your own. The engine never prints and never asks: it reports
// through one status word, takes its choices from one option word and calls up to
// five hooks that you install (drelvan/hooks.h).
//
// A whole job, in order:
//
//     drelvan::InstallHeapFailurePolicy();            // once, before anything allocates
//     drelvan::EnginePtr engine = drelvan::NewEngine();  // hooks unset, status 0, options 0
//     drelvan::SpecList specs;                        // which members: empty means all
//     drelvan::InitSpecList(specs);
//     drelvan::AddSpec("*.TXT", specs);               // optional, any number
//     drelvan::OpenArchive(*engine, "ARC.ZIP");       // then read StatusCode(*engine)
//     ... either list: ScanCentralDirectory into an EntryList of yours,
//     ... or test/extract: set flags and hooks, SetOutputBasePath, ExtractAll
//     drelvan::CloseArchive(*engine);
//     drelvan::FreeSpecList(specs);
//
// Threads: an Engine and everything it reaches belong to one thread. The engine
// starts no thread and keeps no state outside its Engine object; it makes no promise
// for calls on one Engine from several threads, nor for lists passed between them.
// (The C calls of drelvan/drelvan.h are the ones that may run on many threads at once.)
//
// Names and paths are PathString values (drelvan/fixed_text.h): at most 79 bytes, cut
// where they are stored. They are DOS paths: `\` and `/` both separate components,
// `NUL` is the null device, a drive prefix such as `C:` fails with DOS error 15, and
// existing files and directories are found case-blind. Archive text is kept as the
// archive holds it: code page 437, or UTF-8 for a member with flag bit 11.
//
// The status word: every operation that does work (OpenArchive, ScanCentralDirectory,
// ExtractAll) sets it at its start and leaves its result there; read it with
// StatusCode after each call. CloseArchive, the flag calls and the hook setters leave
// it alone. Its values and their texts are in drelvan/status.h.
#pragma once

#include <cstdint>
#include <memory>

#include "drelvan/archive.h"
#include "drelvan/export.h"
#include "drelvan/file_specs.h"
#include "drelvan/fixed_text.h"
#include "drelvan/heap_policy.h"
#include "drelvan/hooks.h"
#include "drelvan/host_charset.h"
#include "drelvan/status.h"
#include "drelvan/zip_records.h"

namespace drelvan {

// The engine's state: one status word, one option word, five hooks, the open archive
// and the member being extracted. Made by CreateEngine (or NewEngine); one thread only.
struct Engine;

// Option bit: output names keep the member's stored directories, which are created as
// needed; when clear, every member goes into the target directory under its bare name.
inline constexpr uint16_t ofRestorePaths = 0x0001;
// Option bit: OnArchiveOpened receives the archive comment.
inline constexpr uint16_t ofArchiveComment = 0x0002;
// Option bit: ScanCentralDirectory reads each kept member's file comment into its node.
inline constexpr uint16_t ofFileComments = 0x0004;

// A new engine with every hook unset, status 0 and options 0; null when memory ran out.
DRELVAN_API Engine* CreateEngine();
// Releases an engine made by CreateEngine, closing its archive; null does nothing.
DRELVAN_API void DestroyEngine(Engine* engine);

// Releases an engine with DestroyEngine.
struct EngineDeleter {
    // Calls DestroyEngine.
    void operator()(Engine* engine) const { DestroyEngine(engine); }
};
// An engine owned by its holder.
using EnginePtr = std::unique_ptr<Engine, EngineDeleter>;
// A new engine owned by the result (null when memory ran out).
inline EnginePtr NewEngine() { return EnginePtr(CreateEngine()); }

// Unsets all five hooks.
DRELVAN_API void EngineInit(Engine& engine);
// The status the last operation that does work left: 0 for success.
DRELVAN_API uint16_t StatusCode(const Engine& engine);
// The option word (the of... bits).
DRELVAN_API uint16_t OptionFlags(const Engine& engine);
// Sets every bit of mask in the option word; other bits are unchanged.
DRELVAN_API void SetFlags(Engine& engine, uint16_t mask);
// Clears every bit of mask in the option word; other bits are unchanged.
DRELVAN_API void ClearFlags(Engine& engine, uint16_t mask);
// True when every bit of mask is set (all of them, not any).
DRELVAN_API bool TestFlags(const Engine& engine, uint16_t mask);

// Installs the hook told once per scan of the archive (null unsets it).
DRELVAN_API void SetOnArchiveOpened(Engine& engine, ArchiveOpenedHook hook);
// Installs the hook that accepts, renames or skips each selected member (null unsets it).
DRELVAN_API void SetOnNameCheck(Engine& engine, NameCheckHook hook);
// Installs the hook told just before each accepted member is decoded (null unsets it).
DRELVAN_API void SetOnEntryStart(Engine& engine, EntryStartHook hook);
// Installs the hook told after every write of member output (null unsets it).
DRELVAN_API void SetOnProgress(Engine& engine, ProgressHook hook);
// Installs the hook told each member's status, which decides whether the run goes on.
DRELVAN_API void SetOnEntryDone(Engine& engine, EntryDoneHook hook);

// The character set of the host's file names: with HostCharset::Utf8, code page 437
// member names are converted to UTF-8 where files are made and found (the hooks still
// get the archive's bytes); the default, Bytes, uses every name byte for byte.
DRELVAN_API void SetHostNames(Engine& engine, HostCharset charset);
// The directory put in front of every output name: empty for the current directory,
// otherwise made to end in `\`; its missing directories are made under ofRestorePaths.
DRELVAN_API void SetOutputBasePath(Engine& engine, const PathString& path);
// Tests or extracts every member that specs selects, in central-directory order, with
// the hooks around each (see drelvan/hooks.h), and checks each member's CRC-32. An
// existing file is replaced through a temporary file beside it only once the new one is
// complete. Status: the scan's failure, or the status with which OnEntryDone (or its
// absence) ended the run. The archive must be open; it stays open.
DRELVAN_API void ExtractAll(Engine& engine, const SpecList& specs);

}  // namespace drelvan
