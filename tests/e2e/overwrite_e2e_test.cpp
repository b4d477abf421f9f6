// The overwrite question end to end, with keys on standard input.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

// Gives each test a temporary directory where the archive's three stored members all have an
// existing file at their path, so extracting any of them raises the question. Old and new texts
// differ for every file, and a look at the contents afterwards tells whether the member or the old
// file won. The tests feed the answers in as one string and compare the whole output after the
// banner, so prompts, echoed answers and their order are all pinned.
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
    // Turns the file's bytes into a string, so a mismatch is reported as readable text next to the
    // expected literal.
    std::string Contents(const std::string& name) const {
        std::vector<uint8_t> b = ReadFileBytes(dir.File(name));
        return std::string(b.begin(), b.end());
    }
    TempDir dir;
};

TEST_F(OverwriteE2e, YesNoAndRename) {
    // Y settles ONE.TXT, n settles SUB\TWO.TXT, and R takes the rest of its line, two-b.txt, as
    // the new name for THREE.TXT. The trailing "yR" is surplus: no member is left to ask about,
    // and the output must show no trace of it. Answers appear as capitals whichever case was
    // typed; the reply appears as typed, but the file is created as TWO-B.TXT.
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
    // Only the first r answers the question; what follows on that line is the name. After a
    // refused name just the "R " prompt returns, so the next line is read whole: "r/tmp/x" is a
    // name beginning with r, not a second R answer. A parent directory, a slash path and a drive
    // prefix are refused in turn, and kept.txt is accepted.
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
    // The typed three.txt matches the existing THREE.TXT despite its case, so the question comes
    // back under the new name. The n then drops the member altogether, without returning to
    // ONE.TXT.
    RunResult r = RunDrelvan(dir.Path(), {"o", "one.txt"}, "rthree.txt\nn");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   O.ZIP  \r\n\n"
              "Overwrite   ONE.TXT (Y/N/R)? R three.txt\n"
              "Overwrite   THREE.TXT (Y/N/R)? N\n");
    EXPECT_EQ(Contents("THREE.TXT"), "old three");
}

TEST_F(OverwriteE2e, EndOfInputSkipsEveryMember) {
    // The three rounds can share one directory because a skipped member writes nothing, which
    // leaves the same old files for the next round.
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
    // Input ends right after the r, so the reply is empty. That leads back to the question, where
    // end of input counts as N; this is what stops the two prompts from alternating forever.
    RunResult r = RunDrelvan(dir.Path(), {"o", "three.txt"}, "r");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   O.ZIP  \r\n\n"
              "Overwrite   THREE.TXT (Y/N/R)? R \n"
              "Overwrite   THREE.TXT (Y/N/R)? N\n");
    EXPECT_EQ(Contents("THREE.TXT"), "old three");
}

// ---- The old file survives a member that fails ------------------------------------------

// An overwrite that cannot be finished (a full disk, data that cannot be decoded) leaves
// the old file exactly as it was, and nothing beside it.
TEST(InterruptedOverwriteE2e, AFailedMemberLeavesTheOldFileAsItWas) {
    Member invalid;
    invalid.Name = "BAD.TXT";
    invalid.Method = 8;
    invalid.VersionNeeded = 20;
    // Deflate reads bits from the lowest up: 0x07 is binary 111, so the first bit marks the final
    // block and the next two give type 3.
    invalid.Data = {0x07};  // a final block of the reserved type 3
    invalid.Uncompressed = Bytes("never");
    struct Case {
        std::string Name;
        Member Replacement;
        // Caps the size of a file the program may write, which stands in for a full disk; nullopt
        // sets no cap.
        std::optional<uint64_t> FileSizeLimit;
        std::string Line;  // the member's line after the question
        std::string Final;
    };
    // The 20000 bytes of BIG.BIN exceed the cap of 5000, so that write fails after a progress dot
    // has been shown. BAD.TXT fails at its first block, hence no dot on its line.
    const std::vector<Case> cases = {
        {"BIG.BIN", StoredMember("BIG.BIN", std::vector<uint8_t>(20000, 'n')), 5000, "Extracting  BIG.BIN  .",
         "Insufficient disk space"},
        {"BAD.TXT", invalid, std::nullopt, "Inflating   BAD.TXT  ", "ZIP file format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        // AFTER.TXT shows that either failure ends the run: it is missing from the expected output
        // and from the final tree.
        dir.Write("O.ZIP", ArchiveBuilder().Add(c.Replacement).AddStored("AFTER.TXT", "after").Build());
        dir.Write(c.Name, "the old contents");
        // An unusual mode makes a replaced file visible: one newly created under the common umask
        // of 022 would have 0644.
        ASSERT_EQ(chmod(dir.File(c.Name).c_str(), 0640), 0);
        const time_t stamp = ModificationTime(dir.File(c.Name));

        RunOptions options;
        options.Directory = dir.Path();
        options.Args = {"o"};
        options.Input = "y";
        options.FileSizeLimit = c.FileSizeLimit;
        RunResult r = RunProgram(options);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r), "Searching   O.ZIP  \r\n\n"
                                  "Overwrite   " + c.Name + " (Y/N/R)? Y\n" + c.Line + "\n" + c.Final + "\n");
        EXPECT_EQ(ReadFileBytes(dir.File(c.Name)), Bytes("the old contents"));
        struct stat st = {};
        ASSERT_EQ(stat(dir.File(c.Name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(st.st_mtime, stamp);
        EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{c.Name, "O.ZIP"})) << "nothing left beside it";
    }
}

// A completed overwrite takes the old file's place under the host name that was found
// (its own letter case), with its permission bits, and through a symbolic link into the
// file the link names; a member with a bad CRC replaces it too, as it always did.
TEST(InterruptedOverwriteE2e, ACompletedOverwriteTakesTheOldFilesPlace) {
    TempDir dir;
    Member damaged = StoredMember("DAMAGED.TXT", Bytes("new damaged"));
    // Does not match the CRC of the data, so the member is written in full and then reported as
    // corrupted.
    damaged.Crc = 1;
    dir.Write("O.ZIP", ArchiveBuilder()
                           .AddStored("README.TXT", "new readme")
                           .AddStored("LINK.TXT", "new through the link")
                           .Add(damaged)
                           .Build());
    // Lower case on purpose: the member README.TXT has to find this file, and the final tree must
    // list readme.txt alone.
    dir.Write("readme.txt", "old readme");
    ASSERT_EQ(chmod(dir.File("readme.txt").c_str(), 0604), 0);
    dir.Write("target.txt", "old target");
    // The link is relative, so it resolves within the test directory.
    ASSERT_EQ(symlink("target.txt", dir.File("LINK.TXT").c_str()), 0);
    dir.Write("DAMAGED.TXT", "old damaged");

    // Three answers, one per member, then the Enter that ends the wait after the corrupted
    // DAMAGED.TXT.
    RunResult r = RunDrelvan(dir.Path(), {"o"}, "yyy\r");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   O.ZIP  \r\n\n"
                              "Overwrite   README.TXT (Y/N/R)? Y\n"
                              "Extracting  README.TXT  .\n"
                              "Overwrite   LINK.TXT (Y/N/R)? Y\n"
                              "Extracting  LINK.TXT  .\n"
                              "Overwrite   DAMAGED.TXT (Y/N/R)? Y\n"
                              "Extracting  DAMAGED.TXT  . Corrupted file - Enter to continue\n");
    EXPECT_EQ(ReadFileBytes(dir.File("readme.txt")), Bytes("new readme"));
    struct stat st = {};
    ASSERT_EQ(stat(dir.File("readme.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    // The permission bits come from the old file but the time comes from the archive; the member
    // was added without a date of its own, so a default Member supplies the expected stamp.
    EXPECT_EQ(st.st_mtime, DosStampTime(Member().ModDate, Member().ModTime));
    EXPECT_EQ(ReadFileBytes(dir.File("target.txt")), Bytes("new through the link"));
    // lstat examines the link itself, where stat would follow it to target.txt and hide a replaced
    // link.
    ASSERT_EQ(lstat(dir.File("LINK.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(ReadFileBytes(dir.File("DAMAGED.TXT")), Bytes("new damaged"));
    EXPECT_EQ(TreeOf(dir.Path()),
              (std::vector<std::string>{"DAMAGED.TXT", "LINK.TXT", "O.ZIP", "readme.txt", "target.txt"}));
}

TEST(OverwriteCorpusE2e, ExtractingStoredCorpusAgainAsksForEveryMember) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    ASSERT_TRUE(LinkCorpusArchive(dir, "STORED.ZIP"));
    std::vector<DirectoryEntry> entries = ReadDirectory(dir.File("STORED.ZIP"));
    // The line counts and indexes below rely on this number.
    ASSERT_EQ(entries.size(), 15u);
    // The directory holds no members yet, so this run needs no answers and simply creates the
    // files.
    RunResult first = RunDrelvan(dir.Path(), {"STORED"}, "", StdinKind::DevNull);
    EXPECT_CLEAN_EXIT(first);
    // Spoil two files so that the answers show.
    dir.Write(entries[0].Name, "spoilt");
    dir.Write(entries[1].Name, "spoilt");

    // Y for the first, N for the second, end of input for the rest.
    RunResult again = RunDrelvan(dir.Path(), {"STORED"}, "yn");
    EXPECT_CLEAN_EXIT(again);
    std::vector<std::string> lines = OutputLines(AfterBanner(again));
    // The archive line and its blank line, one question per member, and one extraction line for
    // the single Y.
    ASSERT_EQ(lines.size(), 2u + 15u + 1u) << again.Output;
    EXPECT_EQ(lines[2], "Overwrite   " + entries[0].Name + " (Y/N/R)? Y");
    // Compares 12 characters of "Extracting  ", the name, and the 3 of "  ."; further progress
    // dots, which depend on the member's size, are cut off.
    EXPECT_EQ(lines[3].substr(0, 12 + entries[0].Name.size() + 3), "Extracting  " + entries[0].Name + "  .");
    for (std::size_t i = 1; i < 15; ++i) EXPECT_EQ(lines[3 + i], "Overwrite   " + entries[i].Name + " (Y/N/R)? N");
    // Comparing inside EXPECT_TRUE keeps a mismatch from dumping both files' bytes into the test
    // log.
    EXPECT_TRUE(ReadFileBytes(dir.File(entries[0].Name)) == entries[0].Data);
    EXPECT_EQ(ReadFileBytes(dir.File(entries[1].Name)), Bytes("spoilt"));

    // R with a new name writes the member beside the existing file.
    RunResult renamed = RunDrelvan(dir.Path(), {"STORED", entries[2].Name}, "Rcopy.bin\n");
    EXPECT_CLEAN_EXIT(renamed);
    EXPECT_EQ(OutputLines(AfterBanner(renamed)).at(2), "Overwrite   " + entries[2].Name + " (Y/N/R)? R copy.bin");
    // The name typed as copy.bin reaches the disk in capitals.
    EXPECT_TRUE(ReadFileBytes(dir.File("COPY.BIN")) == entries[2].Data);
}

}  // namespace
}  // namespace drelvan::testing
