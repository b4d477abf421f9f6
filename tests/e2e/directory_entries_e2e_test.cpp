// Directory entries and names that can be no file, end to end: whether a member is a
// directory is told by its whole stored name, never by what the cut to 79 characters
// left of it, and no member is shown as extracted unless it was written.

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

std::string Dos(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

struct NameCase {
    std::string Stored;
    std::string Shown;   // the output name below the target, as the member's line shows it
    std::string Result;  // what follows the name and its two blanks
};

// Members whose output name can be no file, or that stand for the target directory.
std::vector<NameCase> Cases() {
    return {
        {"", "", "Cannot create file"},                        // an empty stored name
        {std::string("\0HIDDEN.TXT", 11), "", "Cannot create file"},  // a NUL ends it at once
        {"../..", "", "Cannot create file"},                   // only `..`: nothing is left
        {"/", "", ""},                                         // the target directory itself
        {"../", "", ""},
        {"LAST.TXT", "LAST.TXT", "."},
    };
}

TEST(DirectoryEntriesE2e, ANameThatCanBeNoFileFailsAndTheTargetDirectoryEntryIsMade) {
    for (const std::string target : {"", "OUT\\"}) {
        SCOPED_TRACE("target \"" + target + "\"");
        TempDir dir;
        ArchiveBuilder archive;
        for (const NameCase& c : Cases()) archive.AddStored(c.Stored, c.Stored.empty() ? "" : "data");
        dir.Write("ARC.ZIP", archive.Build());

        std::vector<std::string> args = {"arc"};
        if (!target.empty()) args.push_back("/P" + target);
        RunResult r = RunDrelvan(dir.Path(), args);
        EXPECT_CLEAN_EXIT(r);
        std::string expected = "Searching   ARC.ZIP  \r\n\n";
        for (const NameCase& c : Cases()) expected += "Extracting  " + target + c.Shown + "  " + c.Result + "\n";
        EXPECT_EQ(AfterBanner(r), expected);
        std::vector<std::string> tree = {"ARC.ZIP", "LAST.TXT"};
        if (!target.empty()) tree = {"ARC.ZIP", "OUT/", "OUT/LAST.TXT"};
        EXPECT_EQ(TreeOf(dir.Path()), tree);
    }
}

TEST(DirectoryEntriesE2e, TestModeDecodesEveryMemberAsBefore) {
    TempDir dir;
    ArchiveBuilder archive;
    for (const NameCase& c : Cases()) archive.AddStored(c.Stored, "");
    archive.AddStored("DOC/", "");
    dir.Write("ARC.ZIP", archive.Build());
    RunResult r = RunDrelvan(dir.Path(), {"arc", "/t"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Testing       .\n"
                              "Testing       .\n"
                              "Testing       .\n"
                              "Testing       .\n"
                              "Testing       .\n"
                              "Testing     LAST.TXT  .\n"
                              "Testing     DOC\\  .\n");
    EXPECT_EQ(TreeOf(dir.Path()), std::vector<std::string>{"ARC.ZIP"});
}

// The cut to 79 characters falls just after a backslash: the member is a file all the
// same, whose name can be no file. It fails, while /T decodes it; nothing is made.
TEST(DirectoryEntriesE2e, AFileNameCutJustAfterABackslashIsCannotCreateNotADirectory) {
    struct Cut {
        std::string Target;
        std::string Stored;
    };
    const std::vector<Cut> cuts = {
        {"OUT\\", std::string(74, 'A') + "/FILE.TXT"},  // a long target path before a long name
        {"", std::string(78, 'B') + "/X.TXT"},          // a long stored name alone
        {"OUT\\", "SUB/" + std::string(70, 'C') + "/DEEPER/F.TXT"},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.Stored);
        TempDir dir;
        dir.Write("ARC.ZIP", ArchiveBuilder().AddStored(c.Stored, "the data").AddStored("NEXT.TXT", "next").Build());
        const std::string shown = (c.Target + Dos(c.Stored)).substr(0, 79);
        ASSERT_EQ(shown.back(), '\\');

        std::vector<std::string> args = {"arc"};
        if (!c.Target.empty()) args.push_back("/P" + c.Target);
        RunResult r = RunDrelvan(dir.Path(), args);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                                  "Extracting  " + shown + "  Cannot create file\n"
                                  "Extracting  " + c.Target + "NEXT.TXT  .\n");
        std::vector<std::string> tree = {"ARC.ZIP", "NEXT.TXT"};
        if (!c.Target.empty()) tree = {"ARC.ZIP", "OUT/", "OUT/NEXT.TXT"};
        EXPECT_EQ(TreeOf(dir.Path()), tree) << "no directory is made for the member that failed";

        RunResult tested = RunDrelvan(dir.Path(), {"arc", "/t"});
        EXPECT_CLEAN_EXIT(tested);
        EXPECT_EQ(OutputLines(AfterBanner(tested)).at(2), "Testing     " + Dos(c.Stored).substr(0, 79) + "  .");
    }
}

// A directory entry whose name the cut leaves without its final backslash is still a
// directory entry: the directory is made under the cut name, and no file.
TEST(DirectoryEntriesE2e, ADirectoryEntryCutBeforeItsBackslashMakesTheDirectory) {
    std::string stored;
    while (stored.size() < 100) stored += "DIR/";
    TempDir dir;
    dir.Write("ARC.ZIP", ArchiveBuilder().AddStored(stored, "").AddStored(stored + "IN.TXT", "in").Build());
    RunResult r = RunDrelvan(dir.Path(), {"arc", "/pout"});
    EXPECT_CLEAN_EXIT(r);
    const std::string shown = ("OUT\\" + Dos(stored)).substr(0, 79);
    ASSERT_EQ(shown.substr(shown.size() - 4), "\\DIR");
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Extracting  " + shown + "  \n"
                              "Extracting  " + shown + "  Cannot create file\n");
    std::string host = shown;
    for (char& ch : host) {
        if (ch == '\\') ch = '/';
    }
    EXPECT_TRUE(DirectoryExists(dir.File(host))) << host;
    EXPECT_TRUE(std::filesystem::is_empty(dir.File(host)));
}

// A file stands where a directory entry's directory should be: the member's line says
// so. A file in the way of a level above it is "Path not found", as for any member.
TEST(DirectoryEntriesE2e, AFileInTheWayOfADirectoryEntryIsCannotCreateFile) {
    TempDir dir;
    dir.Write("ARC.ZIP", ArchiveBuilder()
                             .AddStored("DOC/", "")
                             .AddStored("OTHER/", "")
                             .AddStored("DOC/SUB/", "")
                             .Build());
    dir.Write("doc", "a file, not a directory");
    RunResult r = RunDrelvan(dir.Path(), {"arc"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Extracting  DOC\\  Cannot create file\n"
                              "Extracting  OTHER\\  \n"
                              "Extracting  DOC\\SUB\\  \n"
                              "Path not found\n");
    EXPECT_EQ(ReadFileBytes(dir.File("doc")), Bytes("a file, not a directory"));
    EXPECT_TRUE(DirectoryExists(dir.File("OTHER")));
}

}  // namespace
}  // namespace drelvan::testing
