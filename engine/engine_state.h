// The engine's state: one status word, one option word, five hooks, the open
// archive and the input and output of the member being extracted. One Engine
// object holds all of it; the front end owns one, tests make fresh ones.
#pragma once

#include <cstdint>
#include <functional>

#include "drelvan/engine.h"
#include "engine/zip_records.h"
#include "support/host_directories.h"
#include "support/host_text.h"
#include "support/platform.h"
#include "support/short_string.h"

namespace drelvan {

// The status values, option bits and hook types are in the installed headers
// (drelvan/status.h, drelvan/engine.h, drelvan/hooks.h).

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

    // Extraction decodes members ahead on a second thread (engine/decode_ahead.h)
    // while it writes the ones before them. Off unless a front end asks for it.
    bool DecodesAhead = false;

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

// EngineInit, the hook setters and the flag calls are declared in drelvan/engine.h.

}  // namespace drelvan
