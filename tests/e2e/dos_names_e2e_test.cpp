// DOS names mapped onto the host, end to end: `/` in a target path separates the
// directories to be made just as `\` does, and a name that ends in a dot (an empty
// extension) names the file or directory without it where nothing of the name as typed
// exists. The names shown stay as typed.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

std::vector<uint8_t> TwoMembers() {
    return ArchiveBuilder().AddStored("X.TXT", "x").AddStored("SUB/Y.TXT", "y").AddStored("D/", "").Build();
}

// ---- `/` in the target path -----------------------------------------------------------

TEST(TargetPathE2e, ForwardSlashesSeparateTheDirectoriesToBeMade) {
    struct Case {
        std::string Target;               // as typed after /P
        std::string Shown;                // the target part of each member's line
        std::vector<std::string> Tree;    // what the run leaves besides ARC.ZIP
    };
    const std::vector<Case> cases = {
        {"a/b", "A/B\\", {"A/", "A/B/", "A/B/D/", "A/B/SUB/", "A/B/SUB/Y.TXT", "A/B/X.TXT"}},
        {"a/b\\c", "A/B\\C\\",
         {"A/", "A/B/", "A/B/C/", "A/B/C/D/", "A/B/C/SUB/", "A/B/C/SUB/Y.TXT", "A/B/C/X.TXT"}},
        {"out/", "OUT/\\", {"OUT/", "OUT/D/", "OUT/SUB/", "OUT/SUB/Y.TXT", "OUT/X.TXT"}},
        {"p//q", "P//Q\\", {"P/", "P/Q/", "P/Q/D/", "P/Q/SUB/", "P/Q/SUB/Y.TXT", "P/Q/X.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("/P" + c.Target);
        TempDir dir;
        dir.Write("ARC.ZIP", TwoMembers());
        RunResult r = RunDrelvan(dir.Path(), {"arc", "/P" + c.Target});
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                                  "Extracting  " + c.Shown + "X.TXT  .\n"
                                  "Extracting  " + c.Shown + "SUB\\Y.TXT  .\n"
                                  "Extracting  " + c.Shown + "D\\  \n");
        std::vector<std::string> tree = c.Tree;
        tree.push_back("ARC.ZIP");
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(TreeOf(dir.Path()), tree);
    }
}

TEST(TargetPathE2e, ExistingDirectoriesOfASlashedTargetAreFoundCaseBlind) {
    TempDir dir;
    dir.Write("ARC.ZIP", TwoMembers());
    std::filesystem::create_directories(dir.File("dest/inner"));
    RunResult r = RunDrelvan(dir.Path(), {"arc", "/PDEST/INNER/NEW"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(ReadFileBytes(dir.File("dest/inner/NEW/SUB/Y.TXT")), Bytes("y"));
    EXPECT_EQ(TreeOf(dir.Path()),
              (std::vector<std::string>{"ARC.ZIP", "dest/", "dest/inner/", "dest/inner/NEW/", "dest/inner/NEW/D/",
                                        "dest/inner/NEW/SUB/", "dest/inner/NEW/SUB/Y.TXT", "dest/inner/NEW/X.TXT"}));
}

// ---- A trailing dot ---------------------------------------------------------------------

TEST(TrailingDotE2e, AnArchiveWithoutExtensionOpensByItsNameAndADot) {
    TempDir dir;
    dir.Write("NOEXT", ArchiveBuilder().AddStored("A.TXT", "a").Build());
    dir.Write("lower", ArchiveBuilder().AddStored("B.TXT", "b").Build());

    RunResult r = RunDrelvan(dir.Path(), {"NOEXT.", "/t"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   NOEXT.  \r\n\nTesting     A.TXT  .\n");

    RunResult lower = RunDrelvan(dir.Path(), {"lower."});
    EXPECT_CLEAN_EXIT(lower);
    EXPECT_EQ(AfterBanner(lower), "Searching   LOWER.  \r\n\nExtracting  B.TXT  .\n");
    EXPECT_EQ(ReadFileBytes(dir.File("B.TXT")), Bytes("b"));

    // Without the dot the name still means the name with .ZIP.
    RunResult plain = RunDrelvan(dir.Path(), {"NOEXT", "/t"});
    EXPECT_CLEAN_EXIT(plain);
    EXPECT_EQ(AfterBanner(plain), "Cannot open ZIP file\n");
}

TEST(TrailingDotE2e, AFileReallyNamedWithTheDotIsTakenFirst) {
    TempDir dir;
    dir.Write("ARC.", ArchiveBuilder().AddStored("DOTTED.TXT", "d").Build());
    dir.Write("ARC", ArchiveBuilder().AddStored("PLAIN.TXT", "p").Build());
    RunResult r = RunDrelvan(dir.Path(), {"arc.", "/v"});
    EXPECT_CLEAN_EXIT(r);
    std::vector<std::string> lines = OutputLines(AfterBanner(r));
    ASSERT_EQ(lines.size(), 3u) << Describe(r);
    EXPECT_EQ(lines[0], "Searching   ARC.  \r");
    EXPECT_EQ(lines[2].substr(28), "DOTTED.TXT");
}

TEST(TrailingDotE2e, ATargetDirectoryEndingInADotIsFoundOrMadeWithoutIt) {
    struct Case {
        std::string Target;
        std::vector<std::string> Before;  // directories there before the run
        std::string Written;              // where X.TXT lands, below the test directory
    };
    const std::vector<Case> cases = {
        {"DEST.", {}, "DEST/X.TXT"},                 // missing: made without the dot
        {"dest.", {"dest"}, "dest/X.TXT"},           // there, in lower case
        {"OLD.", {"OLD."}, "OLD./X.TXT"},            // a directory really named with the dot
        {"SUB.\\IN.", {}, "SUB/IN/X.TXT"},           // every level
        {"DEST", {"DEST."}, "DEST/X.TXT"},           // no dot typed: no other name is tried
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("/P" + c.Target);
        TempDir dir;
        dir.Write("ARC.ZIP", ArchiveBuilder().AddStored("X.TXT", "x").Build());
        for (const std::string& d : c.Before) std::filesystem::create_directories(dir.File(d));
        RunResult r = RunDrelvan(dir.Path(), {"arc", "/P" + c.Target});
        EXPECT_CLEAN_EXIT(r);
        std::string shown = c.Target;
        for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\nExtracting  " + shown + "\\X.TXT  .\n");
        EXPECT_EQ(ReadFileBytes(dir.File(c.Written)), Bytes("x"));
        std::size_t files = 0;
        for (const std::string& e : TreeOf(dir.Path())) files += e.back() != '/';
        EXPECT_EQ(files, 2u) << "ARC.ZIP and X.TXT only";
    }
}

}  // namespace
}  // namespace drelvan::testing
