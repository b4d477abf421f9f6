/*
 * Prints the usage screen and turns the program's arguments into the settings of a run, all kept
 * in the FrontEnd. Each argument is upper-cased and shortened first, then taken as an option, as
 * the archive name or as a file specification, depending on its first character and on what came
 * before. Parsing stops at the first argument it can't accept, with the settings read so far left
 * in place, so a false result means they must not be used. The charset in fe.Output has to be set
 * before parsing, because it decides where texts are cut.
 */
#include "frontend/command_line.h"

#include <string>

#include "support/host_text.h"
#include "support/text.h"

namespace drelvan {
namespace {

// Arguments are looked at upper-cased and cut to this many characters (on a UTF-8
// host UTF-8 characters, as many of them as the text's 255 bytes hold).
constexpr std::size_t kArgumentLimit = 127;

constexpr std::size_t kTitleWidth = 40;
constexpr std::size_t kLeftColumn = 45;
constexpr std::size_t kRightColumn = 32;

// Text that already fills the width comes back whole: nothing is cut, but whatever follows it
// moves right.
std::string Padded(std::string_view text, std::size_t width) {
    std::string line(text);
    if (line.size() < width) line.append(width - line.size(), ' ');
    return line;
}

// The 40-character usage line, for example, gets 5 blanks, so its right-hand text starts after
// column 45.
std::string TwoColumns(std::string_view left, std::string_view right) {
    return Padded(left, kLeftColumn) + Padded(right, kRightColumn);
}

std::string_view ArgumentAt(const FrontEnd& fe, int i) { return fe.Arguments[static_cast<std::size_t>(i - 1)]; }

// UTF-8 needs both cuts: 127 characters of three bytes each are 381 bytes, more than a ShortString
// holds, so the second cut brings them down to 255 bytes, or 85 characters.
ShortString UpperArgument(std::string_view text, HostCharset charset) {
    std::string_view kept(text);
    if (charset == HostCharset::Utf8) {
        kept = kept.substr(0, Utf8PrefixLength(kept, kArgumentLimit));
        kept = kept.substr(0, Utf8CutLength(kept, ShortString::kCapacity));
    } else {
        kept = kept.substr(0, kArgumentLimit);
    }
    return UpperCaseCopy(ShortString(kept));
}

// The archive name and the target path are host names, kept byte for byte; on a UTF-8
// host their cut to a path's length falls between characters.
PathString HostPathText(std::string_view text, HostCharset charset) {
    if (charset == HostCharset::Utf8) text = text.substr(0, Utf8CutLength(text, kPathCapacity));
    return PathString(text);
}

bool HasWildcard(const PathString& name) {
    return name.View().find_first_of("?*") != std::string_view::npos;
}

}  // namespace

void PrintBanner(FrontEnd& fe) {
    auto& out = fe.Console.WriteLine;
    out("");
    out(Padded("DRELVAN  ZIP archive extractor  1.0", kTitleWidth) + "Free software, without any warranty");
    out("");
    out(TwoColumns("DRELVAN zipfile [/Ppath|/T|/V] [files..]", "/P  extract into directory path"));
    out(TwoColumns("  zipfile  archive name, .ZIP by default", "/T  test the archive's files"));
    out(TwoColumns("  files..  members to select (? and *)", "/V  view the archive directory"));
    out(TwoColumns("  without an option, files are extracted", "only one option"));
    out("");
}

void RejectOption(FrontEnd& fe, std::string_view argument) {
    fe.Console.WriteLine(std::string("Incorrect option: ") + std::string(argument));
}

bool ParseCommandLine(FrontEnd& fe) {
    fe.ViewMode = false;
    fe.TestMode = false;
    fe.ZipFileName = PathString();
    fe.TargetPath = PathString();
    // The old list is released before it is initialised again; the other way round its nodes would
    // be lost. The FrontEnd constructor has already initialised it, so this also holds on the
    // first call.
    FreeSpecList(fe.FileSpecs);
    InitSpecList(fe.FileSpecs);
    int options = 0;

    // Indexes count from 1, the program's name being argument 0.
    const int count = static_cast<int>(fe.Arguments.size());
    for (int i = 1; i <= count; ++i) {
        ShortString arg = UpperArgument(ArgumentAt(fe, i), fe.Output.Charset);
        if (!arg.Empty() && (arg[0] == '-' || arg[0] == '/')) {
            // A lone '-' or '/' has no letter, and the switch below reads arg[1].
            if (arg.Length() == 1) {
                RejectOption(fe, arg.View());
                return false;
            }
            switch (arg[1]) {
                case 'V':
                case 'T':
                    // One counter serves /V, /T and /P, so /T after /V is refused, and so is a
                    // repeated /V. The length test refuses run-together forms such as /VT.
                    if (options != 0 || arg.Length() != 2) {
                        RejectOption(fe, arg.View());
                        return false;
                    }
                    ++options;
                    (arg[1] == 'V' ? fe.ViewMode : fe.TestMode) = true;
                    break;
                case 'P': {
                    if (options != 0) {
                        RejectOption(fe, arg.View());
                        return false;
                    }
                    ++options;
                    // For "/pout" the argument is "/POUT" by now, the path is "OUT", and
                    // TargetPath becomes "OUT\".
                    ShortString path(arg.View().substr(2));
                    // A /P standing alone takes the next argument as its path, whatever it looks like.
                    if (path.Empty() && i < count) path = UpperArgument(ArgumentAt(fe, ++i), fe.Output.Charset);
                    // An empty path stays empty, since that stands for the current directory.
                    if (!path.Empty() && path.Last() != '\\') path.Append('\\');
                    fe.TargetPath = HostPathText(path.View(), fe.Output.Charset);
                    break;
                }
                default:
                    RejectOption(fe, arg.View());
                    return false;
            }
        } else if (fe.ZipFileName.Empty()) {
            // The first argument that isn't an option names the archive; each later one becomes a
            // file specification. Options may stand before, between or after them.
            fe.ZipFileName = HostPathText(AddMissingExtension(arg, ShortString("ZIP")).View(), fe.Output.Charset);
            if (HasWildcard(fe.ZipFileName)) {
                RejectOption(fe, arg.View());
                return false;
            }
        } else if (!AddTypedSpec(arg.View(), fe.Output.Charset, fe.FileSpecs)) {
            fe.Console.WriteLine("Insufficient memory");
            return false;
        }
    }
    if (fe.ZipFileName.Empty()) {
        fe.Console.WriteLine("ZIP file not specified");
        return false;
    }
    return true;
}

}  // namespace drelvan
