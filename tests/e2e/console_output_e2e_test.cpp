// When the console's text reaches the user: into a pipe the label and the progress dots
// of a member may wait for the end of their line, but they are out before every wait for
// a key, before the program ends and before a Ctrl-C ends it; on a terminal every dot is
// out at once. A full disk shows the dots of exactly the windows that were written.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

extern char** environ;

namespace drelvan::testing {
namespace {

// The program with its standard input and output on pipes that the test holds: it
// types keys when it likes, reads what has arrived and sends signals meanwhile.
class PipedRun {
public:
    PipedRun(const std::string& directory, const std::vector<std::string>& args) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = ProgramPath();
        std::vector<std::string> storage = args;
        std::vector<char*> argv = {program.data()};
        for (std::string& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            if (chdir(directory.c_str()) != 0) _exit(126);
            signal(SIGINT, SIG_DFL);
            signal(SIGPIPE, SIG_DFL);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        keys_ = in[1];
        output_ = out[0];
    }
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;
    ~PipedRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (keys_ >= 0) close(keys_);
        if (output_ >= 0) close(output_);
    }

    bool Started() const { return pid_ > 0 && output_ >= 0; }
    pid_t Pid() const { return pid_; }
    const std::string& Output() const { return output_text_; }

    // Reads until text has arrived or timeoutMs have passed.
    bool ReadUntil(const std::string& text, int timeoutMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output_text_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
        }
        return true;
    }
    void Type(const std::string& keys) { ASSERT_EQ(write(keys_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    void CloseKeys() {
        close(keys_);
        keys_ = -1;
    }
    // Reads to the end of the output and gives the exit status (-1 when a signal ended it).
    int Finish() {
        while (ReadSome(60000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // False at the end of the output or when nothing came within waitMs.
    bool ReadSome(int waitMs) {
        struct pollfd p = {output_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_text_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int keys_ = -1;
    int output_ = -1;
    bool ended_ = false;
    std::string output_text_;
};

// An archive of one stored member of size bytes whose data is a hole in the file (its
// CRC is wrong, which no test here lets the program reach).
void WriteHoleArchive(const std::string& path, const std::string& name, uint32_t size) {
    Member m = StoredMember(name, {});
    m.CompressedSize = size;
    m.UncompressedSize = size;
    m.Crc = 0;
    m.WriteLocal = false;
    m.LocalHeaderOffset = 0;
    std::vector<uint8_t> local = {0x50, 0x4B, 0x03, 0x04, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0,    0,    0,    0,    0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    local[26] = static_cast<uint8_t>(name.size());
    local.insert(local.end(), name.begin(), name.end());
    const uint32_t directoryAt = static_cast<uint32_t>(local.size()) + size;
    std::vector<uint8_t> directory =
        ArchiveBuilder().Prefix(std::vector<uint8_t>(0)).Add(m).CentralDirOffset(directoryAt).Build();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, local.data(), local.size()), static_cast<ssize_t>(local.size()));
    ASSERT_EQ(pwrite(fd, directory.data(), directory.size(), directoryAt), static_cast<ssize_t>(directory.size()));
    close(fd);
}

// Waits until the file has grown to at least bytes (false when that does not happen).
bool WaitForFileSize(const std::string& path, off_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st = {};
        if (stat(path.c_str(), &st) == 0 && st.st_size >= bytes) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

TEST(ConsoleOutputE2e, IntoAPipeEveryLinePieceIsOutBeforeEachWaitForAKey) {
    TempDir dir;
    Member damaged = StoredMember("B.TXT", std::vector<uint8_t>(20000, 'b'));
    damaged.Crc = 1;
    dir.Write("W.ZIP", ArchiveBuilder().AddStored("A.TXT", "new a").Add(damaged).AddStored("C.TXT", "c").Build());
    dir.Write("a.txt", "old");
    PipedRun run(dir.Path(), {"w"});
    ASSERT_TRUE(run.Started());
    // Nothing typed yet: what the question needs must be in the pipe while it waits.
    ASSERT_TRUE(run.ReadUntil("Overwrite   A.TXT (Y/N/R)? ")) << run.Output();
    run.Type("y");
    ASSERT_TRUE(run.ReadUntil("Extracting  B.TXT  ..... Corrupted file - Enter to continue")) << run.Output();
    run.Type("\r");
    run.CloseKeys();
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.Output(), kBanner +
                                "Searching   W.ZIP  \r\n\n"
                                "Overwrite   A.TXT (Y/N/R)? Y\n"
                                "Extracting  A.TXT  .\n"
                                "Extracting  B.TXT  ..... Corrupted file - Enter to continue\n"
                                "Extracting  C.TXT  .\n");
}

// A Ctrl-C in the middle of a member: the label and the dots written so far reach the
// pipe before the program ends, followed by the line end, and the partial file is gone.
TEST(ConsoleOutputE2e, IntoAPipeTheDotsSoFarAreOutBeforeACtrlCEndsTheProgram) {
    TempDir dir;
    WriteHoleArchive(dir.File("BIG.ZIP"), "BIG.BIN", 384u << 20);
    PipedRun run(dir.Path(), {"big"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(WaitForFileSize(dir.File("BIG.BIN"), 1 << 20));
    kill(run.Pid(), SIGINT);
    EXPECT_EQ(run.Finish(), 255);
    const std::string out = AfterBanner({run.Output(), "", 255, 0, false});
    EXPECT_TRUE(out.starts_with("Searching   BIG.ZIP  \r\n\nExtracting  BIG.BIN  ........")) << out.substr(0, 200);
    EXPECT_TRUE(out.ends_with("\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    EXPECT_EQ(out.find('\n', 25), out.size() - 1) << "one line for the member, ended by the Ctrl-C";
    EXPECT_FALSE(FileExists(dir.File("BIG.BIN")));
}

// On a terminal each dot is out as soon as its window is written: with the program
// stopped in the middle of a member, the screen shows the label and its dots already.
TEST(ConsoleOutputE2e, OnATerminalEachDotIsOutAtOnce) {
    TempDir dir;
    WriteHoleArchive(dir.File("BIG.ZIP"), "BIG.BIN", 384u << 20);
    PtyRun run(dir.Path(), {"big"});
    if (!run.TerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this host";
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(WaitForFileSize(dir.File("BIG.BIN"), 1 << 20));
    run.Signal(SIGSTOP);
    const bool shown = run.WaitFor("Extracting  BIG.BIN  ........", 3000);
    run.Signal(SIGINT);
    run.Signal(SIGCONT);
    RunResult r = run.Finish();
    EXPECT_TRUE(shown) << run.Screen().substr(0, 2000);
    EXPECT_EQ(r.ExitCode, 255);
}

// A disk that fills up in the middle of a member: one dot for each window written
// whole, none for the window that could not be, then the message.
TEST(ConsoleOutputE2e, AFullDiskShowsTheDotsOfTheWindowsWrittenWhole) {
    struct Case {
        uint64_t Limit;    // bytes the disk takes
        std::string Dots;  // the member's dots
    };
    // The stored member goes out in pieces of 4,096 bytes.
    const std::vector<Case> cases = {{4095, ""}, {4096, "."}, {3 * 4096 + 100, "..."}, {7 * 4096, "......."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Limit);
        TempDir dir;
        dir.Write("F.ZIP", ArchiveBuilder().AddStored("BIG.BIN", std::vector<uint8_t>(40000, 'x')).Build());
        RunOptions options;
        options.Directory = dir.Path();
        options.Args = {"F"};
        options.Stdin = StdinKind::DevNull;
        options.FileSizeLimit = c.Limit;
        RunResult r = RunProgram(options);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r), "Searching   F.ZIP  \r\n\nExtracting  BIG.BIN  " + c.Dots + "\nInsufficient disk space\n");
        EXPECT_FALSE(FileExists(dir.File("BIG.BIN")));
    }
}

}  // namespace
}  // namespace drelvan::testing
