// /T end to end: every member decompressed into the null device and checked, no file made.

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

// "Testing     " + name + two blanks + dots (a blinking last dot erased and redrawn).
::testing::AssertionResult IsCleanTestLine(const std::string& line, const std::string& name) {
    // A line shorter than the head compares unequal at the next check, so the substr after it
    // never starts beyond the end of the line.
    std::string head = "Testing     " + name + "  ";
    if (line.compare(0, head.size(), head) != 0) return ::testing::AssertionFailure() << "line: " << line;
    std::string rest = line.substr(head.size());
    std::size_t i = 0;
    // The rest may hold only dots and whole erase groups of backspace, blank, backspace, so a
    // result text or a stray backspace fails here with its position shown. The dots are not
    // counted; VisibleDots does that.
    while (i < rest.size()) {
        if (rest[i] == '.') { ++i; continue; }
        if (rest.compare(i, 3, "\b \b") == 0) { i += 3; continue; }
        return ::testing::AssertionFailure() << "after the dots: " << rest.substr(i);
    }
    return ::testing::AssertionSuccess();
}

// The dots a terminal shows at the end of a line: a backspace moves back one column.
std::size_t VisibleDots(const std::string& line) {
    // Replays the line on a one-line screen. Seven dots followed by ".\b \b" put a dot in column
    // 7, step back, overwrite it with a blank and step back again: the screen holds seven dots and
    // a blank, and the result is 7.
    std::string screen;
    std::size_t column = 0;
    for (char c : line) {
        if (c == '\b') {
            if (column > 0) --column;
            continue;
        }
        // Writing over an existing column is what lets an erasing blank remove a dot; appending it
        // would leave the dot in the count.
        if (column < screen.size()) screen[column] = c; else screen.push_back(c);
        ++column;
    }
    while (!screen.empty() && screen.back() == ' ') screen.pop_back();
    // Counts back from the end and stops at the first other character. The two blanks after the
    // name keep dots within the name out of the count.
    std::size_t dots = 0;
    while (dots < screen.size() && screen[screen.size() - 1 - dots] == '.') ++dots;
    return dots;
}

TEST(TestModeE2e, StoredCorpusPassesWithoutResultTextsOrFiles) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    ASSERT_TRUE(LinkCorpusArchive(dir, "STORED.ZIP"));
    std::vector<DirectoryEntry> entries = ReadDirectory(dir.File("STORED.ZIP"));
    // Fixes the corpus at 15 members, so that the loop below cannot pass by running over an empty
    // list.
    ASSERT_EQ(entries.size(), 15u);
    RunResult r = RunDrelvan(dir.Path(), {"stored", "/t"}, "", StdinKind::DevNull);
    EXPECT_CLEAN_EXIT(r);
    std::vector<std::string> lines = OutputLines(AfterBanner(r));
    // This must be a fatal check, because the loops index lines[2 + i]. The two extra lines are
    // the archive line and the blank one after it.
    ASSERT_EQ(lines.size(), 2u + 15u) << r.Output << "\n(no final message after the last member)";
    EXPECT_EQ(lines[0], "Searching   STORED.ZIP  \r");
    EXPECT_EQ(lines[1], "");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(IsCleanTestLine(lines[2 + i], entries[i].Name));
        // One dot per stored block of 4 KB, the eighth blinking on long members.
        std::size_t blocks = std::max<std::size_t>(1, (entries[i].UncompressedSize + 4095) / 4096);
        // From the ninth block on, the eighth dot blinks: an odd count leaves it erased, an even
        // one redrawn. A member of 9 blocks ends with 7 dots, one of 10 blocks with 8, while an
        // empty member counts as one block and shows one dot.
        std::size_t shown = blocks <= 8 ? blocks : (blocks % 2 == 0 ? 8 : 7);
        EXPECT_EQ(VisibleDots(lines[2 + i]), shown) << entries[i].Name;
    }
    EXPECT_EQ(TreeOf(dir.Path()), std::vector<std::string>{"STORED.ZIP"}) << "test mode creates no file";
}

TEST(TestModeE2e, EveryCorpusArchiveTestsCleanMemberByMember) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"SHRUNK.ZIP", "REDUCE1.ZIP", "REDUCE2.ZIP", "REDUCE3.ZIP", "REDUCE4.ZIP", "IMPLODE1.ZIP",
                             "IMPLODE2.ZIP", "MIXED.ZIP", "DEFLATE.ZIP", "DEFLATEX.ZIP", "DEFLATES.ZIP"}) {
        SCOPED_TRACE(name);
        // Each archive gets its own directory, so the tree check at the end of the round can
        // expect exactly one file.
        TempDir dir;
        ASSERT_TRUE(LinkCorpusArchive(dir, name));
        std::vector<DirectoryEntry> entries = ReadDirectory(dir.File(name));
        // Standard input is closed here, while the stored corpus runs with the null device: the
        // check must finish in both cases without needing an answer.
        RunResult r = RunDrelvan(dir.Path(), {name, "/T"}, "", StdinKind::Closed);
        EXPECT_CLEAN_EXIT(r);
        std::vector<std::string> lines = OutputLines(AfterBanner(r));
        ASSERT_EQ(lines.size(), 2u + entries.size()) << r.Output << "\n(no final message after the last member)";
        // Only the form of each line is checked for these archives; the dot count is worked out
        // for the stored corpus alone.
        for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(IsCleanTestLine(lines[2 + i], entries[i].Name));
        EXPECT_EQ(TreeOf(dir.Path()), std::vector<std::string>{name});
    }
}

// Under /T a directory entry goes to the null device like an empty member: one dot.
TEST(TestModeE2e, DirectoryEntriesPassAndNothingIsMade) {
    TempDir dir;
    dir.Write("D.ZIP", ArchiveBuilder().AddStored("DOC/", "").AddStored("DOC/A.TXT", "alpha").Build());
    RunResult r = RunDrelvan(dir.Path(), {"D", "/T"});
    EXPECT_CLEAN_EXIT(r);
    // The stored "DOC/" is printed with a backslash under /T, whereas the /V listing prints names
    // with the separator they are stored with.
    EXPECT_EQ(AfterBanner(r), "Searching   D.ZIP  \r\n\nTesting     DOC\\  .\nTesting     DOC\\A.TXT  .\n");
    EXPECT_EQ(TreeOf(dir.Path()), std::vector<std::string>{"D.ZIP"});
}

TEST(TestModeE2e, ExistingFilesAreNeitherAskedForNorTouched) {
    TempDir dir;
    dir.Write("T.ZIP", ArchiveBuilder().AddStored("A.TXT", "new").Build());
    dir.Write("A.TXT", "old contents");
    // The typed answers are there as bait: if an overwrite question were asked, "y" would accept
    // it and A.TXT would change from "old contents" to "new". The exact output check below would
    // show the question as well.
    RunResult r = RunDrelvan(dir.Path(), {"T", "/T"}, "yyyy");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   T.ZIP  \r\n\nTesting     A.TXT  .\n");
    EXPECT_EQ(ReadFileBytes(dir.File("A.TXT")), Bytes("old contents"));
}

TEST(TestModeE2e, RefusedMembersShowTheirLabelNameAndReason) {
    TempDir dir;
    Member m7 = StoredMember("SEVEN.BIN", Bytes("x"));
    // Each of the three members breaks one condition and is otherwise a plain stored member, so
    // each refusal has a single cause: here the method number.
    m7.Method = 7;
    Member v21 = StoredMember("V21.TXT", Bytes("x"));
    // The method is still stored; the version needed alone causes the refusal, and it is reported
    // with the same text as an unknown method.
    v21.VersionNeeded = 21;
    Member secret = StoredMember("SECRET.TXT", Bytes("x"));
    // Bit 0 of the general purpose flags marks an encrypted member.
    secret.Flags = 1;
    // The good member comes last to show that three refusals neither stop the run nor, as the exit
    // check shows, make it fail.
    dir.Write("R.ZIP", ArchiveBuilder().Add(m7).Add(v21).Add(secret).AddStored("OK.TXT", "fine").Build());
    RunResult r = RunDrelvan(dir.Path(), {"R", "/T"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   R.ZIP  \r\n\n"
              "Testing     SEVEN.BIN  Unknown compression method\n"
              "Testing     V21.TXT  Unknown compression method\n"
              "Testing     SECRET.TXT  Cannot extract encrypted file\n"
              "Testing     OK.TXT  .\n");
}

}  // namespace
}  // namespace drelvan::testing
