/*
 * Checks how ParseCommandLine turns arguments into the settings of a FrontEnd, and how the banner
 * is laid out. Parse stores the arguments and connects a FakeConsole before the call, so a test
 * can compare the returned value, the fields and the collected output. A table covers archive
 * names, options and error messages; separate tests cover file specifications, a failed
 * allocation, UTF-8 arguments and a repeated parse on the same FrontEnd.
 */
#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_console.h"
#include "support/heap.h"
#include "support/platform.h"
#include "support/text.h"

namespace drelvan {
namespace {

using testing::FakeConsole;

// Runs ParseCommandLine on the arguments (after the program name).
bool Parse(FrontEnd& fe, FakeConsole& console, const std::vector<std::string>& args) {
    fe.Arguments = args;
    // The hooks capture the console's address, so it must stay in place while fe is used. Attach
    // does not clear Output: text from a second parse is appended.
    console.Attach(fe);
    return ParseCommandLine(fe);
}

std::vector<std::string> Specs(const FrontEnd& fe) {
    std::vector<std::string> specs;
    for (const SpecNode* n = fe.FileSpecs.Head; n != nullptr; n = n->Next) {
        // The dot is put back in every case, so a specification with an empty extension reads
        // README. with the dot at its end.
        specs.push_back(std::string(HeapText(n->Dir)) + n->NamePattern.Str() + "." + n->ExtPattern.Str());
    }
    return specs;
}

TEST(BannerTest, WritesTheEightLinesWithTheirColumns) {
    FrontEnd fe;
    FakeConsole console;
    console.Attach(fe);
    PrintBanner(fe);
    std::vector<std::string> lines = testing::LinesOf(console.Output);
    // LinesOf drops an empty remainder, so the blank eighth line counts only if it has its own
    // line end. The indexing below needs all eight lines, hence ASSERT.
    ASSERT_EQ(lines.size(), 8u) << console.Output;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "DRELVAN  ZIP archive extractor  1.0     Free software, without any warranty");
    EXPECT_EQ(lines[1].find("Free software"), 40u);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "DRELVAN zipfile [/Ppath|/T|/V] [files..]     /P  extract into directory path ");
    EXPECT_EQ(lines[4], "  zipfile  archive name, .ZIP by default     /T  test the archive's files    ");
    EXPECT_EQ(lines[5], "  files..  members to select (? and *)       /V  view the archive directory  ");
    EXPECT_EQ(lines[6], "  without an option, files are extracted     only one option                 ");
    EXPECT_EQ(lines[7], "");
    // The usage lines are two columns side by side: 45 characters on the left and 32 on the right
    // give 77.
    for (int i = 3; i <= 6; ++i) {
        EXPECT_EQ(lines[i].size(), 77u) << "line " << i + 1;
        EXPECT_EQ(lines[i].substr(40, 5), "     ") << "the left column is 45 wide, line " << i + 1;
        EXPECT_NE(lines[i][45], ' ') << "the right column starts in column 46, line " << i + 1;
    }
    EXPECT_EQ(lines[6].substr(60), std::string(17, ' ')) << "line 7 ends in 17 blanks";
}

struct CommandLineCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* Title;
    std::vector<std::string> Args;
    bool Runs;
    std::string Message;  // the line written, empty for none
    std::string Zip;
    std::string Target;
    bool View = false;
    bool Test = false;
};

class CommandLineCases : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineCases, ParsesAsTheUserMeant) {
    const CommandLineCase& c = GetParam();
    FrontEnd fe;
    FakeConsole console;
    bool runs = Parse(fe, console, c.Args);
    EXPECT_EQ(runs, c.Runs);
    EXPECT_EQ(console.Output, c.Message.empty() ? std::string() : c.Message + "\n");
    if (!c.Runs) return;
    EXPECT_EQ(fe.ZipFileName.Str(), c.Zip);
    EXPECT_EQ(fe.TargetPath.Str(), c.Target);
    EXPECT_EQ(fe.ViewMode, c.View);
    EXPECT_EQ(fe.TestMode, c.Test);
}

const std::string k200(200, 'A');

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineCases,
    ::testing::Values(
        CommandLineCase{"no_arguments", {}, false, "ZIP file not specified", "", ""},
        CommandLineCase{"only_an_option", {"/V"}, false, "ZIP file not specified", "", ""},
        CommandLineCase{"empty_argument_is_no_archive", {""}, false, "ZIP file not specified", "", ""},
        CommandLineCase{"extension_added", {"arc"}, true, "", "ARC.ZIP", ""},
        CommandLineCase{"extension_kept", {"Arc.Old"}, true, "", "ARC.OLD", ""},
        CommandLineCase{"empty_extension_kept", {"arc."}, true, "", "ARC.", ""},
        CommandLineCase{"dot_in_directory_is_no_extension", {"dir.x\\arc"}, true, "", "DIR.X\\ARC.ZIP", ""},
        CommandLineCase{"question_mark_in_archive", {"a?c"}, false, "Incorrect option: A?C", "", ""},
        CommandLineCase{"asterisk_in_archive", {"*.zip"}, false, "Incorrect option: *.ZIP", "", ""},
        CommandLineCase{"long_archive_name_cut", {std::string(100, 'n')}, true, "", std::string(79, 'N'), ""},
        CommandLineCase{"view_slash", {"arc", "/V"}, true, "", "ARC.ZIP", "", true, false},
        CommandLineCase{"view_dash_lower", {"arc", "-v"}, true, "", "ARC.ZIP", "", true, false},
        CommandLineCase{"view_slash_lower", {"arc", "/v"}, true, "", "ARC.ZIP", "", true, false},
        CommandLineCase{"option_before_archive", {"/t", "arc"}, true, "", "ARC.ZIP", "", false, true},
        CommandLineCase{"test", {"arc", "-T"}, true, "", "ARC.ZIP", "", false, true},
        CommandLineCase{"view_with_letter", {"arc", "/VX"}, false, "Incorrect option: /VX", "", ""},
        CommandLineCase{"test_with_letter", {"arc", "/tx"}, false, "Incorrect option: /TX", "", ""},
        CommandLineCase{"view_then_test", {"arc", "/V", "/T"}, false, "Incorrect option: /T", "", ""},
        CommandLineCase{"view_twice", {"arc", "/V", "-v"}, false, "Incorrect option: -V", "", ""},
        CommandLineCase{"path_twice", {"arc", "/PA", "/PB"}, false, "Incorrect option: /PB", "", ""},
        CommandLineCase{"test_then_path", {"arc", "/T", "/pout"}, false, "Incorrect option: /POUT", "", ""},
        CommandLineCase{"lone_slash", {"arc", "/"}, false, "Incorrect option: /", "", ""},
        CommandLineCase{"lone_dash", {"arc", "-"}, false, "Incorrect option: -", "", ""},
        CommandLineCase{"unknown_letter", {"arc", "/x"}, false, "Incorrect option: /X", "", ""},
        CommandLineCase{"path_attached", {"arc", "/pout"}, true, "", "ARC.ZIP", "OUT\\"},
        CommandLineCase{"path_backslash_kept", {"arc", "/POUT\\"}, true, "", "ARC.ZIP", "OUT\\"},
        CommandLineCase{"path_drive", {"arc", "/PC:"}, true, "", "ARC.ZIP", "C:\\"},
        CommandLineCase{"path_separate", {"arc", "/P", "dest"}, true, "", "ARC.ZIP", "DEST\\"},
        CommandLineCase{"path_separate_taken_whatever_it_is", {"arc", "-p", "/v"}, true, "", "ARC.ZIP", "/V\\"},
        CommandLineCase{"path_last_argument", {"arc", "/P"}, true, "", "ARC.ZIP", ""},
        CommandLineCase{"path_cut_loses_backslash", {"arc", "/P" + std::string(79, 'd')}, true, "", "ARC.ZIP",
                        std::string(79, 'D')},
        CommandLineCase{"path_of_78_keeps_backslash", {"arc", "/P" + std::string(78, 'd')}, true, "", "ARC.ZIP",
                        std::string(78, 'D') + "\\"},
        CommandLineCase{"rejected_argument_cut_to_127", {"arc", "/X" + k200}, false,
                        "Incorrect option: /X" + std::string(125, 'A'), "", ""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.Title); });

TEST(CommandLineTest, FileSpecificationsFollowTheArchiveInOrderUpperCased) {
    FrontEnd fe;
    FakeConsole console;
    ASSERT_TRUE(Parse(fe, console, {"arc", "doc/readme", "/T", "x?.c*", "ReadMe."}));
    EXPECT_TRUE(console.Output.empty());
    EXPECT_EQ(fe.ZipFileName.Str(), "ARC.ZIP");
    EXPECT_TRUE(fe.TestMode);
    EXPECT_EQ(Specs(fe), (std::vector<std::string>{"DOC\\README.???", "X?.C??", "README."}));
}

// The first argument that is no option is the archive name. If it holds a wildcard the command
// line is refused; arc is not tried in its place.
TEST(CommandLineTest, WildcardArchiveIsRejectedEvenWhenFollowedBySpecs) {
    FrontEnd fe;
    FakeConsole console;
    EXPECT_FALSE(Parse(fe, console, {"*.txt", "arc"}));
    EXPECT_EQ(console.Output, "Incorrect option: *.TXT\n");
}

TEST(CommandLineTest, NoSpecificationsLeaveTheListEmpty) {
    FrontEnd fe;
    FakeConsole console;
    ASSERT_TRUE(Parse(fe, console, {"arc", "/V"}));
    EXPECT_EQ(fe.FileSpecs.Head, nullptr);
    EXPECT_EQ(fe.FileSpecs.Tail, nullptr);
}

TEST(CommandLineTest, ASpecificationThatCannotBeStoredEndsWithInsufficientMemory) {
    FrontEnd fe;
    FakeConsole console;
    SetHeapRequestLimit(0);
    bool runs = Parse(fe, console, {"arc", "*.txt"});
    // Lifted before the checks, because the limit is not part of this test's objects and would
    // stay in force for the tests that follow.
    SetHeapRequestLimit(std::nullopt);
    EXPECT_FALSE(runs);
    EXPECT_EQ(console.Output, "Insufficient memory\n");
}

// On a UTF-8 host the limits count characters and the host names stay as typed.
TEST(CommandLineTest, OnAUtf8HostArgumentsCountCharactersAndHostNamesStayAsTyped) {
    FrontEnd fe;
    fe.Output.Charset = HostCharset::Utf8;
    FakeConsole console;
    const std::string a = "\xC3\xA4";  // ä
    std::string archive;
    for (int i = 0; i < 50; ++i) archive += a;  // 50 characters, 100 bytes
    ASSERT_TRUE(Parse(fe, console, {archive, "/pziel-" + a, "caf\xC3\x89.txt", "\xE2\x82\xAC*"}));
    // The archive name is cut to the path's 79 bytes between characters (39 of them).
    EXPECT_EQ(fe.ZipFileName.Str(), archive.substr(0, 78));
    EXPECT_EQ(fe.TargetPath.Str(), "ZIEL-" + a + "\\");
    // The specifications are kept in code page 437 too.
    EXPECT_EQ(Specs(fe), (std::vector<std::string>{"CAF\x90.TXT", "????????.???"}));
    ASSERT_NE(fe.FileSpecs.Tail, nullptr);
    EXPECT_TRUE(fe.FileSpecs.Head->TypedInUtf8);
    // The euro sign has no byte in code page 437, which is recorded here; the pattern kept for it
    // above consists of question marks.
    EXPECT_FALSE(fe.FileSpecs.Tail->InCodePage);

    // A rejected argument shows 127 characters, here of two bytes each.
    std::string option = "/X";
    for (int i = 0; i < 200; ++i) option += a;
    // The first parse wrote nothing, so Output will hold this message alone. The 2 + 125
    // characters shown take 252 bytes.
    EXPECT_FALSE(Parse(fe, console, {"arc", option}));
    std::string shown = "/X";
    for (int i = 0; i < 125; ++i) shown += a;
    EXPECT_EQ(console.Output, "Incorrect option: " + shown + "\n");

    // Any other host counts bytes, as ever.
    FrontEnd bytes;
    FakeConsole bytesConsole;
    EXPECT_FALSE(Parse(bytes, bytesConsole, {"arc", option}));
    // 127 bytes are /X, 62 whole characters and the first byte of the 63rd, so this cut goes
    // through a character.
    EXPECT_EQ(bytesConsole.Output, "Incorrect option: " + option.substr(0, 127) + "\n");
}

TEST(CommandLineTest, ASecondParseStartsFromAClearState) {
    FrontEnd fe;
    FakeConsole console;
    ASSERT_TRUE(Parse(fe, console, {"one", "/V", "a.txt"}));
    // The new arguments contain neither /V nor a specification, so the view mode and a.txt of the
    // first parse must be gone.
    ASSERT_TRUE(Parse(fe, console, {"two", "/Pdest"}));
    EXPECT_EQ(fe.ZipFileName.Str(), "TWO.ZIP");
    EXPECT_FALSE(fe.ViewMode);
    EXPECT_EQ(fe.TargetPath.Str(), "DEST\\");
    EXPECT_EQ(fe.FileSpecs.Head, nullptr);
}

}  // namespace
}  // namespace drelvan
