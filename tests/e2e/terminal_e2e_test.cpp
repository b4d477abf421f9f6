// The program on a real pseudo-terminal: keys read without echo in raw mode, the
// terminal mode restored on every way out, and Ctrl-C ending the program with 255.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

// Skips a test when the host has no pseudo-terminal to offer.
#define SKIP_WITHOUT_TERMINAL(run)                                                         \
    do {                                                                                   \
        if (!(run).TerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this host"; \
    } while (0)

// Waits until the program has put the terminal into raw mode for a key.
bool WaitForRawMode(PtyRun& run, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        struct termios mode = run.Mode();
        if ((mode.c_lflag & (ECHO | ICANON)) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class TerminalE2e : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("Q.ZIP", ArchiveBuilder().AddStored("A.TXT", "new a").AddStored("B.TXT", "new b").Build());
        dir.Write("A.TXT", "old a");
    }
    std::string Contents(const std::string& name) const {
        std::vector<uint8_t> b = ReadFileBytes(dir.File(name));
        return std::string(b.begin(), b.end());
    }
    TempDir dir;
};

TEST_F(TerminalE2e, TheAnswerIsReadWithoutEchoAndTheModeIsRestored) {
    PtyRun run(dir.Path(), {"q"});
    SKIP_WITHOUT_TERMINAL(run);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitFor("Overwrite   A.TXT (Y/N/R)? ")) << run.Screen();
    ASSERT_TRUE(WaitForRawMode(run)) << "the key is read in raw mode, without echo";
    run.Send("y");
    RunResult r = run.Finish();
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    // The program writes the capital Y itself; the typed y is not echoed.
    EXPECT_NE(r.Output.find("Overwrite   A.TXT (Y/N/R)? Y\r\nExtracting  A.TXT  .\r\nExtracting  B.TXT  .\r\n"),
              std::string::npos)
        << r.Output;
    EXPECT_EQ(r.Output.find("? y"), std::string::npos);
    EXPECT_TRUE(SameTerminalMode(run.Mode(), run.InitialMode())) << "terminal mode changed by the run";
    EXPECT_EQ(Contents("A.TXT"), "new a");
}

TEST_F(TerminalE2e, ARenameReplyIsEchoedByTheTerminal) {
    PtyRun run(dir.Path(), {"q", "a.txt"});
    SKIP_WITHOUT_TERMINAL(run);
    ASSERT_TRUE(run.WaitFor("(Y/N/R)? ")) << run.Screen();
    ASSERT_TRUE(WaitForRawMode(run));
    run.Send("r");
    ASSERT_TRUE(run.WaitFor("(Y/N/R)? R ")) << run.Screen();
    // The reply is read as a line in the terminal's own mode, which echoes it.
    run.Send("c.txt\r");
    RunResult r = run.Finish();
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_NE(r.Output.find("(Y/N/R)? R c.txt\r\nExtracting  C.TXT  .\r\n"), std::string::npos) << r.Output;
    EXPECT_EQ(Contents("C.TXT"), "new a");
    EXPECT_EQ(Contents("A.TXT"), "old a");
    EXPECT_TRUE(SameTerminalMode(run.Mode(), run.InitialMode()));
}

TEST_F(TerminalE2e, CtrlCAtTheQuestionExitsWith255) {
    for (bool asSignal : {false, true}) {
        SCOPED_TRACE(asSignal ? "SIGINT" : "byte 3");
        PtyRun run(dir.Path(), {"q"});
        SKIP_WITHOUT_TERMINAL(run);
        ASSERT_TRUE(run.WaitFor("(Y/N/R)? ")) << run.Screen();
        ASSERT_TRUE(WaitForRawMode(run));
        if (asSignal) {
            run.Signal(SIGINT);
        } else {
            run.Send("\x03");
        }
        RunResult r = run.Finish();
        EXPECT_EQ(r.ExitCode, 255) << Describe(r);
        EXPECT_TRUE(SameTerminalMode(run.Mode(), run.InitialMode())) << "terminal left in raw mode";
        EXPECT_EQ(Contents("A.TXT"), "old a");
        EXPECT_FALSE(FileExists(dir.File("B.TXT")));
    }
}

TEST_F(TerminalE2e, TheBadCrcWaitIgnoresKeysUntilEnter) {
    Member bad = StoredMember("BAD.TXT", Bytes("bytes"));
    bad.Crc = 99;
    dir.Write("C.ZIP", ArchiveBuilder().Add(bad).AddStored("OK.TXT", "ok").Build());
    PtyRun run(dir.Path(), {"c"});
    SKIP_WITHOUT_TERMINAL(run);
    ASSERT_TRUE(run.WaitFor(" Corrupted file - Enter to continue")) << run.Screen();
    ASSERT_TRUE(WaitForRawMode(run));
    // One write, so that the keys arrive while the key is read in raw mode: the first
    // is read and ignored, the rest is type-ahead that the next read discards.
    run.Send("yn ");
    // Still waiting: nothing more was written.
    EXPECT_FALSE(run.WaitFor("OK.TXT", 300)) << run.Screen();
    run.Send("\r");
    RunResult r = run.Finish();
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_NE(r.Output.find("Extracting  BAD.TXT  . Corrupted file - Enter to continue\r\nExtracting  OK.TXT  .\r\n"),
              std::string::npos)
        << r.Output;
    EXPECT_TRUE(SameTerminalMode(run.Mode(), run.InitialMode()));
}

TEST_F(TerminalE2e, AProgramThatWaitsTooLongIsKilledNotWaitedFor) {
    // The runner itself: a hang must fail a test, never hang the suite.
    PtyRun run(dir.Path(), {"q"});
    SKIP_WITHOUT_TERMINAL(run);
    ASSERT_TRUE(run.WaitFor("(Y/N/R)? ")) << run.Screen();
    RunResult r = run.Finish(300);
    EXPECT_TRUE(r.TimedOut);
    EXPECT_EQ(r.Signal, SIGKILL);
    EXPECT_EQ(Contents("A.TXT"), "old a");
}

// An archive holding one stored member of size bytes of zeros, written sparse so that
// it costs no disk space. Its CRC is not right; the tests end the run long before.
void WriteBigArchive(const std::string& path, const std::string& name, uint32_t size) {
    Member m = StoredMember(name, {});
    m.CompressedSize = size;
    m.UncompressedSize = size;
    m.Crc = 0;
    m.WriteLocal = false;
    m.LocalHeaderOffset = 0;
    // Local header, then a hole of size bytes, then the central directory.
    std::vector<uint8_t> local = {0x50, 0x4B, 0x03, 0x04, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0,    0,    0,    0,    0,  0, 0, 0, 0, 0, 0, 0};
    local[26] = static_cast<uint8_t>(name.size());
    local.insert(local.end(), name.begin(), name.end());
    std::vector<uint8_t> directory = ArchiveBuilder()
                                         .Prefix(std::vector<uint8_t>(0))
                                         .Add(m)
                                         .CentralDirOffset(static_cast<uint32_t>(local.size()) + size)
                                         .Build();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, local.data(), local.size()), static_cast<ssize_t>(local.size()));
    ASSERT_EQ(lseek(fd, static_cast<off_t>(local.size()) + size, SEEK_SET), static_cast<off_t>(local.size()) + size);
    ASSERT_EQ(write(fd, directory.data(), directory.size()), static_cast<ssize_t>(directory.size()));
    close(fd);
}

TEST(TerminalLongRunE2e, CtrlCDuringALongExtractionDeletesThePartialFile) {
    TempDir dir;
    // 384 MB: its progress dots alone fill the terminal's buffer many times over, so
    // the program is still writing when the interrupt comes (the test stops reading).
    WriteBigArchive(dir.File("BIG.ZIP"), "BIG.BIN", 384u << 20);
    for (bool asSignal : {false, true}) {
        SCOPED_TRACE(asSignal ? "SIGINT" : "byte 3");
        PtyRun run(dir.Path(), {"big"});
        SKIP_WITHOUT_TERMINAL(run);
        ASSERT_TRUE(run.WaitFor("Extracting  BIG.BIN  ........")) << run.Screen();
        ASSERT_TRUE(FileExists(dir.File("BIG.BIN"))) << "the output file is being written";
        if (asSignal) {
            run.Signal(SIGINT);
        } else {
            run.Send("\x03");
        }
        RunResult r = run.Finish();
        EXPECT_EQ(r.ExitCode, 255) << Describe(r).substr(0, 2000);
        EXPECT_FALSE(FileExists(dir.File("BIG.BIN"))) << "the partly written file is deleted";
        EXPECT_TRUE(SameTerminalMode(run.Mode(), run.InitialMode()));
    }
}

// Ctrl-C while a member replaces an existing file (the question answered Y): the old
// file stays exactly as it was, and the new one, written beside it until then, is gone.
TEST(TerminalLongRunE2e, CtrlCDuringAnOverwriteKeepsTheOldFile) {
    TempDir dir;
    WriteBigArchive(dir.File("BIG.ZIP"), "BIG.BIN", 384u << 20);
    for (bool asSignal : {false, true}) {
        SCOPED_TRACE(asSignal ? "SIGINT" : "byte 3");
        dir.Write("big.bin", "the old contents");
        PtyRun run(dir.Path(), {"big"});
        SKIP_WITHOUT_TERMINAL(run);
        ASSERT_TRUE(run.WaitFor("Overwrite   BIG.BIN (Y/N/R)? ")) << run.Screen();
        ASSERT_TRUE(WaitForRawMode(run));
        run.Send("y");
        ASSERT_TRUE(run.WaitFor("Extracting  BIG.BIN  ........")) << run.Screen();
        EXPECT_EQ(TreeOf(dir.Path()).size(), 3u) << "the new contents go to a file of their own";
        EXPECT_EQ(ReadFileBytes(dir.File("big.bin")), Bytes("the old contents"));
        if (asSignal) {
            run.Signal(SIGINT);
        } else {
            run.Send("\x03");
        }
        RunResult r = run.Finish();
        EXPECT_EQ(r.ExitCode, 255) << Describe(r).substr(0, 2000);
        EXPECT_EQ(ReadFileBytes(dir.File("big.bin")), Bytes("the old contents"));
        EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"BIG.ZIP", "big.bin"})) << "no temporary file is left";
        EXPECT_TRUE(SameTerminalMode(run.Mode(), run.InitialMode()));
    }
}

}  // namespace
}  // namespace drelvan::testing
