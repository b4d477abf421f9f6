/*
 * Turns the argument words into an Options value in one pass from left to right. Each word is
 * tried as the end marker, a long option and a bundle of letters, in that order, and what remains
 * is the archive or a pattern. The first error in a word ends the pass; rules that need the whole
 * line, such as a missing archive, are checked after it.
 */
#include "drelx/options.h"

namespace drelx {
namespace {

// Sets the mode, refusing a second, different one (-l and -v together mean -v).
bool SetMode(Options& o, Mode mode, bool& modeSet, std::string& error) {
    // The same mode given twice is accepted and simply set again. For -l and -v the order does not
    // matter: `-v -l` also ends as Verbose, and a following -t is then refused.
    if (modeSet && o.RunMode != mode) {
        const bool listing = (o.RunMode == Mode::List || o.RunMode == Mode::Verbose) &&
                             (mode == Mode::List || mode == Mode::Verbose);
        if (listing) {
            o.RunMode = Mode::Verbose;
            return true;
        }
        error = "only one of -l, -v, -t, -p and -z may be given";
        return false;
    }
    o.RunMode = mode;
    modeSet = true;
    return true;
}

}  // namespace

const char* UsageText() {
    return "usage: drelx [options] ARCHIVE [MEMBER...] [-x MEMBER...]\n"
           "Lists, tests and extracts ZIP archives, every early method included.\n"
           "\n"
           "modes (extract by default):\n"
           "  -l        list members: length, date, time, name\n"
           "  -v        verbose list: also method, compressed size, ratio, CRC-32\n"
           "  -t        test every member's data against its CRC-32\n"
           "  -p        write members' data to standard output\n"
           "  -z        show the archive comment\n"
           "  --json    with -l or -v: one JSON object per line\n"
           "extraction:\n"
           "  -d DIR    extract into DIR (made when missing)\n"
           "  -o        overwrite existing files without asking\n"
           "  -n        never overwrite existing files\n"
           "  -j        junk paths: every file into the target directory\n"
           "  -L        lower-case names that are entirely upper case\n"
           "  -q, -qq   quieter, quieter still\n"
           "selection:\n"
           "  MEMBER    shell pattern (* ? [...]) matched against the whole stored path\n"
           "  -x MEMBER exclude the members that match\n"
           "  -C        match patterns without regard to case\n"
           "  --help, --version, -- (ends the options)\n"
           "exit status: 0 fine, 1 warning, 2 damaged data, 9 no archive, 10 usage,\n"
           "  11 no match, 50 disk full, 80 interrupted, 81 unsupported method\n";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& o = result.Parsed;
    std::string& error = result.Error;
    bool modeSet = false;
    bool optionsEnded = false;
    // Once set by -x this stays set, so every later word that is neither an option nor the archive
    // is an exclude pattern.
    bool excluding = false;
    bool archiveSeen = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            // Only the first `--` is dropped; a second one is an ordinary word. An earlier -x
            // stays in force, so `a.zip -x -- -b` excludes the member -b.
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            if (arg == "--help") {
                o.Help = true;
            } else if (arg == "--version") {
                o.Version = true;
            } else if (arg == "--json") {
                o.Json = true;
            } else {
                error = "unknown option " + arg;
                return result;
            }
            continue;
        }
        // A lone `-` is too short for this test and is taken as the archive or a pattern.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                const char letter = arg[k];
                bool ok = true;
                switch (letter) {
                    case 'l': ok = SetMode(o, Mode::List, modeSet, error); break;
                    case 'v': ok = SetMode(o, Mode::Verbose, modeSet, error); break;
                    case 't': ok = SetMode(o, Mode::Test, modeSet, error); break;
                    case 'p': ok = SetMode(o, Mode::Pipe, modeSet, error); break;
                    case 'z': ok = SetMode(o, Mode::Comment, modeSet, error); break;
                    // -o and -n write the same field, so the last one given wins: `-on` means
                    // Never.
                    case 'o': o.Replace = Overwrite::Always; break;
                    case 'n': o.Replace = Overwrite::Never; break;
                    case 'j': o.JunkPaths = true; break;
                    case 'L': o.LowerCase = true; break;
                    case 'C': o.CaseBlind = true; break;
                    case 'q': ++o.Quiet; break;
                    case 'x': excluding = true; break;
                    case 'd': {
                        // The directory takes the rest of the word, even if it looks like more
                        // letters: `-qdout` is -q and the directory out, while `-qd out` reaches
                        // the end of the word and takes the next one. That next word is not
                        // examined, so it may begin with a hyphen.
                        if (k + 1 < arg.size()) {
                            o.TargetDir = arg.substr(k + 1);
                        } else if (i + 1 < args.size()) {
                            o.TargetDir = args[++i];
                        } else {
                            error = "-d needs a directory";
                            return result;
                        }
                        // An empty word can follow -d. It must be refused, because an empty
                        // TargetDir means the working directory.
                        if (o.TargetDir.empty()) {
                            error = "-d needs a directory";
                            return result;
                        }
                        // The letters of this word are used up; without this the characters of the
                        // directory would be read as options.
                        k = arg.size();
                        break;
                    }
                    default:
                        error = std::string("unknown option -") + letter;
                        return result;
                }
                // SetMode has already filled in the error, which shares its storage with the
                // result.
                if (!ok) return result;
            }
            continue;
        }
        // The first plain word is the archive even after -x, so `-x a.zip b` opens a.zip and
        // excludes b.
        if (!archiveSeen) {
            o.Archive = arg;
            archiveSeen = true;
        } else if (excluding) {
            o.Excluded.push_back(arg);
        } else {
            o.Members.push_back(arg);
        }
    }
    // Help and version need no archive, so the checks below must not turn them into usage errors.
    if (o.Help || o.Version) return result;
    if (!archiveSeen) {
        error = "no archive given";
    } else if (o.Archive.empty()) {
        // This has to wait until the pass is over, because --json may come before the -l or -v it
        // goes with.
        error = "the archive name is empty";
    } else if (o.Json && o.RunMode != Mode::List && o.RunMode != Mode::Verbose) {
        error = "--json goes with -l or -v";
    }
    return result;
}

}  // namespace drelx
