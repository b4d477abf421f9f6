// The command line of drelx: drelx [options] ARCHIVE [MEMBER...] [-x MEMBER...].
// Options may stand anywhere before `--` (also after the archive, as scripts write
// `drelx a.zip -d dir`); single letters may be bundled (-oq, -qq) and -d takes its
// directory as the rest of the word or as the next word.
#pragma once

#include <string>
#include <vector>

namespace drelx {

enum class Mode { Extract, List, Verbose, Test, Pipe, Comment };

enum class Overwrite { Ask, Always, Never };

struct Options {
    Mode RunMode = Mode::Extract;
    Overwrite Replace = Overwrite::Ask;
    std::string TargetDir;  // -d; empty: the working directory
    bool JunkPaths = false;   // -j
    bool LowerCase = false;   // -L
    bool CaseBlind = false;   // -C
    bool Json = false;        // --json
    int Quiet = 0;            // -q once, -qq twice
    bool Help = false;
    bool Version = false;
    std::string Archive;
    std::vector<std::string> Members;   // patterns to select; none: every member
    std::vector<std::string> Excluded;  // -x patterns
};

struct ParseResult {
    Options Parsed;
    std::string Error;  // non-empty: a usage error, described
};

// Reads the arguments after the program name.
ParseResult ParseOptions(const std::vector<std::string>& args);

// The text --help prints.
const char* UsageText();

}  // namespace drelx
