#include "frontend/console_hooks.h"

#include <string>

#include "engine/engine_state.h"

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

}  // namespace

void ShowArchive(FrontEnd& fe, const PathString& archiveName, const uint8_t* comment, uint16_t length) {
    std::string line = "Searching   ";
    line += archiveName.View();
    line += "  ";
    if (comment != nullptr) line.append(reinterpret_cast<const char*>(comment), length);
    line += "\r\n";
    fe.Console.WriteLine(line);
}

bool AskOverwrite(FrontEnd& fe, const CentralHeader&, PathString& name) {
    for (;;) {
        UpperCaseInPlace(name);
        fe.DisplayName = DisplayText(name.View());
        if (fe.TestMode) {
            name = PathString("NUL");
            return true;
        }
        if (!fe.Console.FileExists(name.View())) return true;

        fe.Console.Write(std::string("Overwrite   ") + name.Str() + " (Y/N/R)? ");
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
            fe.DisplayName = DisplayText(fe.Console.ReadLine(kReplyCapacity));
            if (!ReplyHasPath(fe.DisplayName.View())) break;
        }
        if (fe.DisplayName.Empty()) continue;
        ShortString renamed(DirectoryOf(name));
        renamed.Append(fe.DisplayName.View());
        name = PathString(renamed.View());
    }
}

void ShowEntryStart(FrontEnd& fe, uint8_t method, const PathString&) {
    const char* label = fe.TestMode ? "Testing     " : LabelOf(method);
    if (label == nullptr) return;
    fe.Console.Write(std::string(label) + fe.DisplayName.Str() + "  ");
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
