#include "frontend/console_hooks.h"

#include <string>

#include "engine/engine_state.h"
#include "select/output_files.h"
#include "support/host_text.h"

namespace drelvan {
namespace {

constexpr uint16_t kEnter = 13;
constexpr std::size_t kReplyCapacity = DisplayText::kCapacity;

// The action label of a method; null for a method with none (7, 9 and above).
const char* LabelOf(uint8_t method) {
    switch (method) {
        case 0: return "Extracting  ";
        case 1: return "Unshrinking ";
        case 2:
        case 3:
        case 4:
        case 5: return "Expanding   ";
        case 6: return "Exploding   ";
        case 8: return "Inflating   ";
        default: return nullptr;
    }
}

// A rename reply names a file only: it must not lead into another directory or drive.
// On the host `/` separates directories too.
bool ReplyHasPath(std::string_view reply) { return reply.find_first_of("\\:/") != std::string_view::npos; }

// The name up to and including its last `:` or `\`.
std::string_view DirectoryOf(const PathString& name) {
    std::size_t last = name.View().find_last_of(":\\");
    return last == std::string_view::npos ? std::string_view() : name.View().substr(0, last + 1);
}

// Output names begin with the target directory, which is host text: shown and used
// byte for byte. What follows is the member's name, of the form fe.DisplayForm.
std::size_t HostPrefixOf(const FrontEnd& fe, std::string_view name) {
    return HostPrefixLength(name, MakeOutputBasePath(fe.TargetPath).View());
}

std::string ShownName(const FrontEnd& fe, std::string_view name) {
    return OutputNameForConsole(name, HostPrefixOf(fe, name), fe.DisplayForm, fe.Output);
}

std::string HostFileName(const FrontEnd& fe, const PathString& name) {
    NameCharset charset = OutputNameCharset(name.View(), MakeOutputBasePath(fe.TargetPath).View(), fe.DisplayForm,
                                            fe.Output.Charset);
    return HostNameOf(name.View(), charset);
}

// The rename reply in the form of the member's name. On a UTF-8 host it is typed in
// UTF-8: a code page 437 name takes it converted, and a reply with a character the code
// page lacks is no name (false); a UTF-8 name takes it as typed, cut between characters.
bool ReplyInNameForm(const FrontEnd& fe, std::string_view reply, DisplayText& name) {
    if (fe.Output.Charset != HostCharset::Utf8) {
        name = DisplayText(reply);
        return true;
    }
    if (fe.DisplayForm == TextForm::Utf8) {
        name = DisplayText(reply.substr(0, Utf8CutLength(reply, DisplayText::kCapacity)));
        return true;
    }
    std::string cp437;
    if (!Utf8ToCp437(reply, cp437)) return false;
    name = DisplayText(cp437);
    return true;
}

// A renamed output name cut to a path's length; a UTF-8 name typed on a UTF-8 host is
// cut between characters.
PathString RenamedName(const FrontEnd& fe, std::string_view renamed) {
    if (fe.Output.Charset == HostCharset::Utf8 && fe.DisplayForm == TextForm::Utf8) {
        renamed = renamed.substr(0, Utf8CutLength(renamed, kPathCapacity));
    }
    return PathString(renamed);
}

bool OutputFileExists(const FrontEnd& fe, const std::string& hostName) {
    if (fe.Console.FileExists) return fe.Console.FileExists(hostName);
    NameCharset lookups;
    lookups.Directories = fe.Directories;
    return FindFirstFile(hostName, lookups);
}

}  // namespace

void ShowArchive(FrontEnd& fe, const PathString& archiveName, const uint8_t* comment, uint16_t length) {
    std::string line = "Searching   ";
    line += archiveName.View();
    line += "  ";
    if (comment != nullptr) {
        line += CommentForConsole(std::string_view(reinterpret_cast<const char*>(comment), length), fe.Output);
    }
    line += "\r\n";
    fe.Console.WriteLine(line);
}

bool AskOverwrite(FrontEnd& fe, const CentralHeader& header, PathString& name) {
    fe.DisplayForm = HasUtf8Name(header) ? TextForm::Utf8 : TextForm::Cp437;
    for (bool asked = false;; asked = true) {
        // After a wait for the user the directories may have changed meanwhile.
        if (asked && fe.Directories != nullptr) fe.Directories->Refresh();
        UpperCaseInPlace(name);
        fe.DisplayName = DisplayText(name.View());
        if (fe.TestMode) {
            name = PathString("NUL");
            return true;
        }
        if (!OutputFileExists(fe, HostFileName(fe, name))) return true;

        fe.Console.Write(std::string("Overwrite   ") + ShownName(fe, name.View()) + " (Y/N/R)? ");
        uint16_t key = fe.Console.ReadKey();
        if (key == 'Y' || key == 'y') {
            fe.Console.WriteLine("Y");
            return true;
        }
        if (key != 'R' && key != 'r') {
            fe.Console.WriteLine("N");
            return false;
        }
        // Rename: read replies until one names a file alone; an empty one asks again.
        for (;;) {
            fe.Console.Write("R ");
            std::string reply = fe.Console.ReadLine(kReplyCapacity);
            if (!ReplyHasPath(reply) && ReplyInNameForm(fe, reply, fe.DisplayName)) break;
        }
        if (fe.DisplayName.Empty()) continue;
        ShortString renamed(DirectoryOf(name));
        renamed.Append(fe.DisplayName.View());
        name = RenamedName(fe, renamed.View());
    }
}

void ShowEntryStart(FrontEnd& fe, uint8_t method, const PathString&) {
    const char* label = fe.TestMode ? "Testing     " : LabelOf(method);
    if (label == nullptr) return;
    fe.Console.Write(std::string(label) + ShownName(fe, fe.DisplayName.View()) + "  ");
    fe.DotCount = 0;
}

bool ShowProgress(FrontEnd& fe, uint32_t, uint32_t) {
    if (fe.DotCount < 8 || fe.DotCount % 2 != 0) {
        fe.Console.Write(".");
    } else {
        fe.Console.Write("\b \b");
    }
    ++fe.DotCount;
    return true;
}

bool ShowEntryResult(FrontEnd& fe, const CentralHeader&, const PathString&, uint16_t status) {
    bool goOn = true;
    switch (status % EntryClass) {
        case 0: break;
        case ecUnknownMethod: fe.Console.Write("Unknown compression method"); break;
        case ecEncrypted: fe.Console.Write("Cannot extract encrypted file"); break;
        case ecCannotCreate: fe.Console.Write("Cannot create file"); break;
        case ecBadCrc:
            fe.Console.Write(" Corrupted file - Enter to continue");
            while (fe.Console.ReadKey() != kEnter) {
            }
            break;
        default: goOn = false; break;
    }
    fe.Console.WriteLine("");
    return goOn;
}

}  // namespace drelvan
