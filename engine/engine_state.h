// The engine's state: one status word, one option word, five hooks, the open
// archive and the input and output of the member being extracted. One Engine
// object holds all of it; the front end owns one, tests make fresh ones.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/zip_records.h"
#include "support/host_directories.h"
#include "support/host_text.h"
#include "support/platform.h"
#include "support/short_string.h"

namespace drelvan {

// Member and selection statuses carry this offset; callers classify by status % 10000.
inline constexpr uint16_t EntryClass = 10000;

inline constexpr uint16_t ecUserAbort = 2926;
inline constexpr uint16_t ecNoMatchingFiles = 9906;
inline constexpr uint16_t ecUnknownMethod = 9960;
inline constexpr uint16_t ecEncrypted = 9961;
inline constexpr uint16_t ecBadCrc = 9962;
inline constexpr uint16_t ecCannotCreate = 9963;
inline constexpr uint16_t ecFormatError = 9964;
inline constexpr uint16_t ecNotZipFile = 9966;

// OptionFlags bits.
inline constexpr uint16_t ofRestorePaths = 0x0001;
inline constexpr uint16_t ofArchiveComment = 0x0002;
inline constexpr uint16_t ofFileComments = 0x0004;

// Hooks; an empty one is skipped.
using ArchiveOpenedHook = std::function<void(const PathString& archiveName, const uint8_t* comment, uint16_t length)>;
using NameCheckHook = std::function<bool(const CentralHeader& header, PathString& outputName)>;
using EntryStartHook = std::function<void(uint8_t method, const PathString& outputName)>;
using EntryDoneHook = std::function<bool(const CentralHeader& header, const PathString& outputName, uint16_t status)>;
using ProgressHook = std::function<bool(uint32_t bytesDone, uint32_t uncompressedSize)>;

inline constexpr uint32_t kInBufferSize = 4096;
inline constexpr uint32_t kOutWindowSize = 8193;

struct Engine {
    uint16_t StatusCode = 0;
    uint16_t OptionFlags = 0;

    ArchiveOpenedHook OnArchiveOpened;
    NameCheckHook OnNameCheck;
    EntryStartHook OnEntryStart;
    EntryDoneHook OnEntryDone;
    ProgressHook OnProgress;

    // The open archive.
    FileHandle ArchiveFile;
    PathString ArchiveNameText;
    int64_t EndRecordPos = -1;  // first byte after the end signature; -1 until found
    EndRecord End;

    // Target directory put in front of every output name.
    PathString OutputBasePath;
    // The host's character set for file names: on a UTF-8 host the code page 437 names
    // of members are converted where they are handed to the platform.
    HostCharset HostNames = HostCharset::Bytes;
    // The listings of the host directories that output names are looked up in, read
    // once and kept current as members are written.
    HostDirectories Directories;

    // The member being extracted.
    CentralHeader CurrentHeader;

    // Compressed input of the current member.
    uint8_t* InBuffer = nullptr;
    uint32_t InIndex = kInBufferSize + 1;  // 1-based position of the next byte
    uint32_t InCount = 0;
    int64_t BytesLeft = 0;
    bool InputExhausted = false;
    uint8_t CurrentByte = 0;
    uint8_t BitsLeft = 0;

    // Output of the current member.
    uint8_t* OutWindow = nullptr;
    uint32_t OutIndex = 0;
    int64_t BytesOut = 0;
    uint32_t RunningCrc = 0xFFFFFFFF;
    FileHandle OutputFile;
};

// Leaves every hook unset.
void EngineInit(Engine& engine);

void SetOnNameCheck(Engine& engine, NameCheckHook hook);
void SetOnArchiveOpened(Engine& engine, ArchiveOpenedHook hook);
void SetOnEntryStart(Engine& engine, EntryStartHook hook);
void SetOnEntryDone(Engine& engine, EntryDoneHook hook);
void SetOnProgress(Engine& engine, ProgressHook hook);
inline void SetHostNames(Engine& engine, HostCharset charset) { engine.HostNames = charset; }

inline void SetFlags(Engine& engine, uint16_t mask) { engine.OptionFlags = static_cast<uint16_t>(engine.OptionFlags | mask); }
inline void ClearFlags(Engine& engine, uint16_t mask) { engine.OptionFlags = static_cast<uint16_t>(engine.OptionFlags & ~mask); }
// True when every bit of mask is set.
inline bool TestFlags(const Engine& engine, uint16_t mask) { return (engine.OptionFlags & mask) == mask; }

}  // namespace drelvan
