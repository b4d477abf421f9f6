// The overwrite question end to end, with keys on standard input.

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

class OverwriteE2e : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("O.ZIP", ArchiveBuilder()
                               .AddStored("ONE.TXT", "new one")
                               .AddStored("SUB/TWO.TXT", "new two")
                               .AddStored("THREE.TXT", "new three")
                               .Build());
        std::filesystem::create_directory(dir.File("SUB"));
        dir.Write("ONE.TXT", "old one");
        dir.Write("SUB/TWO.TXT", "old two");
        dir.Write("THREE.TXT", "old three");
    }
    std::string Contents(const std::string& name) const {
        std::vector<uint8_t> b = ReadFileBytes(dir.File(name));
        return std::string(b.begin(), b.end());
    }
    TempDir dir;
};

TEST_F(OverwriteE2e, YesNoAndRename) {
    RunResult r = RunDrelvan(dir.Path(), {"o"}, "YnRtwo-b.txt\nyR");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   O.ZIP  \r\n\n"
              "Overwrite   ONE.TXT (Y/N/R)? Y\n"
              "Extracting  ONE.TXT  .\n"
              "Overwrite   SUB\\TWO.TXT (Y/N/R)? N\n"
              "Overwrite   THREE.TXT (Y/N/R)? R two-b.txt\n"
              "Extracting  TWO-B.TXT  .\n");
    EXPECT_EQ(Contents("ONE.TXT"), "new one");
    EXPECT_EQ(Contents("SUB/TWO.TXT"), "old two");
    EXPECT_EQ(Contents("THREE.TXT"), "old three");
    EXPECT_EQ(Contents("TWO-B.TXT"), "new three");
}

TEST_F(OverwriteE2e, RenameStaysInTheMembersDirectory) {
    RunResult r = RunDrelvan(dir.Path(), {"o", "sub\\*.*"}, "r..\\up.txt\nr/tmp/x\nc:x\nkept.txt\n");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   O.ZIP  \r\n\n"
              "Overwrite   SUB\\TWO.TXT (Y/N/R)? R ..\\up.txt\n"
              "R r/tmp/x\n"
              "R c:x\n"
              "R kept.txt\n"
              "Extracting  SUB\\KEPT.TXT  .\n");
    EXPECT_EQ(Contents("SUB/KEPT.TXT"), "new two");
    EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"O.ZIP", "ONE.TXT", "SUB/", "SUB/KEPT.TXT", "SUB/TWO.TXT",
                                                            "THREE.TXT"}));
}

TEST_F(OverwriteE2e, RenameOntoAnotherExistingFileAsksAgain) {
    RunResult r = RunDrelvan(dir.Path(), {"o", "one.txt"}, "rthree.txt\nn");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   O.ZIP  \r\n\n"
              "Overwrite   ONE.TXT (Y/N/R)? R three.txt\n"
              "Overwrite   THREE.TXT (Y/N/R)? N\n");
    EXPECT_EQ(Contents("THREE.TXT"), "old three");
}

TEST_F(OverwriteE2e, EndOfInputSkipsEveryMember) {
    for (StdinKind kind : {StdinKind::Pipe, StdinKind::DevNull, StdinKind::Closed}) {
        RunResult r = RunDrelvan(dir.Path(), {"o"}, "", kind);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r),
                  "Searching   O.ZIP  \r\n\n"
                  "Overwrite   ONE.TXT (Y/N/R)? N\n"
                  "Overwrite   SUB\\TWO.TXT (Y/N/R)? N\n"
                  "Overwrite   THREE.TXT (Y/N/R)? N\n");
    }
    EXPECT_EQ(Contents("ONE.TXT"), "old one");
}

TEST_F(OverwriteE2e, EndOfInputAtTheRenameReplyAsksAgainThenSkips) {
    RunResult r = RunDrelvan(dir.Path(), {"o", "three.txt"}, "r");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   O.ZIP  \r\n\n"
              "Overwrite   THREE.TXT (Y/N/R)? R \n"
              "Overwrite   THREE.TXT (Y/N/R)? N\n");
    EXPECT_EQ(Contents("THREE.TXT"), "old three");
}

TEST(OverwriteCorpusE2e, ExtractingStoredCorpusAgainAsksForEveryMember) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    ASSERT_TRUE(LinkCorpusArchive(dir, "STORED.ZIP"));
    std::vector<DirectoryEntry> entries = ReadDirectory(dir.File("STORED.ZIP"));
    ASSERT_EQ(entries.size(), 15u);
    RunResult first = RunDrelvan(dir.Path(), {"STORED"}, "", StdinKind::DevNull);
    EXPECT_CLEAN_EXIT(first);
    // Spoil two files so that the answers show.
    dir.Write(entries[0].Name, "spoilt");
    dir.Write(entries[1].Name, "spoilt");

    // Y for the first, N for the second, end of input for the rest.
    RunResult again = RunDrelvan(dir.Path(), {"STORED"}, "yn");
    EXPECT_CLEAN_EXIT(again);
    std::vector<std::string> lines = OutputLines(AfterBanner(again));
    ASSERT_EQ(lines.size(), 2u + 15u + 1u) << again.Output;
    EXPECT_EQ(lines[2], "Overwrite   " + entries[0].Name + " (Y/N/R)? Y");
    EXPECT_EQ(lines[3].substr(0, 12 + entries[0].Name.size() + 3), "Extracting  " + entries[0].Name + "  .");
    for (std::size_t i = 1; i < 15; ++i) EXPECT_EQ(lines[3 + i], "Overwrite   " + entries[i].Name + " (Y/N/R)? N");
    EXPECT_TRUE(ReadFileBytes(dir.File(entries[0].Name)) == entries[0].Data);
    EXPECT_EQ(ReadFileBytes(dir.File(entries[1].Name)), Bytes("spoilt"));

    // R with a new name writes the member beside the existing file.
    RunResult renamed = RunDrelvan(dir.Path(), {"STORED", entries[2].Name}, "Rcopy.bin\n");
    EXPECT_CLEAN_EXIT(renamed);
    EXPECT_EQ(OutputLines(AfterBanner(renamed)).at(2), "Overwrite   " + entries[2].Name + " (Y/N/R)? R copy.bin");
    EXPECT_TRUE(ReadFileBytes(dir.File("COPY.BIN")) == entries[2].Data);
}

}  // namespace
}  // namespace drelvan::testing
