// The front end's state for one run: what the command line chose, what the hooks
// share while members go by, the listing's entry list, and the console it talks to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive_reader.h"
#include "select/file_specs.h"
#include "support/host_text.h"
#include "support/platform.h"
#include "support/short_string.h"

namespace drelvan {

// The console the front end writes to and reads keys from. It defaults to the
// platform console; tests replace the functions to capture output and feed keys.
struct ConsoleIo {
    std::function<void(std::string_view)> Write = [](std::string_view text) { ConsoleWrite(text); };
    std::function<void(std::string_view)> WriteLine = [](std::string_view text) { ConsoleWriteLine(text); };
    std::function<uint16_t()> ReadKey = [] { return drelvan::ReadKey(); };
    std::function<std::string(std::size_t)> ReadLine = [](std::size_t capacity) { return ConsoleReadLine(capacity); };
    // True when a regular file of that name exists (the overwrite question's test).
    // Unset: the platform answers, from the engine's directory listings where the
    // front end has them.
    std::function<bool(std::string_view)> FileExists;
};

// The rename reply is read into DisplayName, which keeps one character more than a path.
using DisplayText = FixedText<80>;

struct FrontEnd {
    FrontEnd() { InitSpecList(FileSpecs); InitEntryList(Listing); }
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;
    ~FrontEnd() {
        FreeEntryList(Listing);
        FreeSpecList(FileSpecs);
    }

    // The command-line arguments after the program's name, as given.
    std::vector<std::string> Arguments;

    // Filled by the command line.
    PathString ZipFileName;
    PathString TargetPath;  // upper-cased; ends in `\` unless empty (the current directory)
    bool ViewMode = false;
    bool TestMode = false;
    SpecList FileSpecs;     // empty: every member

    // Shared by the hooks.
    DisplayText DisplayName;  // the member's output name as last recorded, upper-cased
    uint16_t DotCount = 0;    // progress calls since the last label; wraps at 65,535
    // The engine's listings of host directories, for the overwrite question's lookups.
    HostDirectories* Directories = nullptr;

    TextForm DisplayForm = TextForm::Cp437;  // the form of the member's name in DisplayName

    // The members the view lists; kept until the program ends.
    EntryList Listing;

    ConsoleIo Console;
    // The host's character set and whether standard output is a terminal, decided at
    // start-up: archive text is converted and filtered for it as it is written, the
    // command line's texts count characters in it.
    ConsoleOutput Output;
};

}  // namespace drelvan
