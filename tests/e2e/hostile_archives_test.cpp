// Hostile archives end to end: the built program on archives that strangers could make.
// Every case ends with exit code 0, within its time limit, with the message that the
// run flow gives its status, and with nothing written outside the target directory.
//
// Each run happens in <top>/work with the archive in it; only <top>/work may change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "codec/crc32.h"
#include "engine/method_table.h"
#include "fixtures/archive_builder.h"
#include "fixtures/bit_writer.h"
#include "fixtures/zlib_deflate.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRELVAN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRELVAN_SANITIZED 1
#endif
#endif

namespace drelvan::testing {
namespace {

const std::string kCorrupted = " Corrupted file - Enter to continue";

// A fresh top directory with an empty work directory inside it.
class Workspace {
public:
    Workspace() { std::filesystem::create_directory(Work()); }
    std::string Work() const { return top_.File("work"); }
    std::string WorkFile(const std::string& name) const { return Work() + "/" + name; }
    void WriteArchive(const std::vector<uint8_t>& bytes) const { top_.Write("work/ARC.ZIP", bytes); }
    // Everything below the top directory, relative to it.
    std::vector<std::string> Tree() const { return TreeOf(top_.Path()); }
    // Entries of the top directory outside work/ (there must be none).
    std::vector<std::string> Outside() const {
        std::vector<std::string> outside;
        for (const std::string& e : Tree()) {
            if (e.rfind("work/", 0) != 0) outside.push_back(e);
        }
        return outside;
    }

private:
    TempDir top_;
};

Member Stored(const std::string& name, const std::string& text) { return StoredMember(name, Bytes(text)); }

std::string Text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of a member\r\n";
    s.resize(n);
    return s;
}

Member Deflated(const std::string& name, const std::string& text) {
    Member m;
    m.Name = name;
    m.Method = 8;
    m.VersionNeeded = 20;
    m.Uncompressed = Bytes(text);
    m.Data = ZlibDeflate(m.Uncompressed, 9);
    return m;
}

#define SKIP_WITHOUT_INFLATE()                                                                      \
    do {                                                                                            \
        if (DecoderFor(8) == nullptr) GTEST_SKIP() << "deflated members are not dispatched yet";   \
        if (!HaveZlib()) GTEST_SKIP() << "zlib is needed to make deflated members";                \
    } while (0)

// ---- Names ---------------------------------------------------------------------------

struct NameCase {
    std::string Stored;
    std::string Output;  // below the target directory, in DOS form
};

// Names that try to climb out, start at a root or a drive, or run far too long.
std::vector<NameCase> EscapingNames(const std::string& unique) {
    const std::string longName = std::string(296, 'L') + ".TXT";  // 300 bytes
    std::string longPath;
    while (longPath.size() < 300) longPath += "DIR/";  // 300 bytes of directories
    longPath += "END.TXT";  // a file: its name is cut in the middle of a directory
    return {
        {"../../UP-" + unique + ".TXT", "UP-" + unique + ".TXT"},
        {"/ROOT-" + unique + ".TXT", "ROOT-" + unique + ".TXT"},
        {"\\BACK-" + unique + ".TXT", "BACK-" + unique + ".TXT"},
        {"/..//ROOTED-" + unique + ".TXT", "ROOTED-" + unique + ".TXT"},
        {"C:DRIVE.TXT", "DRIVE.TXT"},
        {"d:/lower/drive.txt", "LOWER\\DRIVE.TXT"},
        {"..\\C:\\UNDER.TXT", "UNDER.TXT"},
        {"sub/../../../SIDE.TXT", "SUB\\SIDE.TXT"},
        {longName, std::string(79, 'L')},
        {longPath, longPath.substr(0, 79)},
    };
}

std::string Dos(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}
std::string Host(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// With /P and without it (the current directory is the target), every escaping name
// is written inside the target under its relative, upper-cased name, cut to 79
// characters together with the target path.
TEST(HostileArchivesE2e, EscapingNamesStayInsideTheTargetDirectory) {
    const std::string unique = std::to_string(getpid());
    for (const std::string target : {"OUT\\", ""}) {
        SCOPED_TRACE("target path \"" + target + "\"");
        Workspace w;
        ArchiveBuilder archive;
        std::vector<NameCase> names = EscapingNames(unique);
        for (std::size_t i = 0; i < names.size(); ++i) archive.Add(Stored(names[i].Stored, "member " + std::to_string(i)));
        w.WriteArchive(archive.Build());

        std::vector<std::string> args = {"ARC"};
        if (!target.empty()) args.push_back("/P" + target);
        RunResult r = RunDrelvan(w.Work(), args);
        EXPECT_CLEAN_EXIT(r);

        std::string expected = "Searching   ARC.ZIP  \r\n\n";
        for (const NameCase& c : names) {
            std::string output = (target + c.Output).substr(0, 79);
            expected += "Extracting  " + Dos(output) + "  .\n";
        }
        EXPECT_EQ(AfterBanner(r), expected);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string output = Host((target + names[i].Output).substr(0, 79));
            EXPECT_EQ(ReadFileBytes(w.WorkFile(output)), Bytes("member " + std::to_string(i))) << output;
        }
        EXPECT_EQ(w.Outside(), std::vector<std::string>());
        for (const std::string root : {"/UP-", "/ROOT-", "/BACK-", "/ROOTED-"}) {
            EXPECT_FALSE(FileExists(root + unique + ".TXT")) << root;
        }
    }
}

// Control characters and bytes above 127 pass into the name unchanged (only a to z are
// upper-cased); a NUL byte ends the name, so what follows it cannot name a path.
TEST(HostileArchivesE2e, ControlCharactersHighBytesAndNulInNames) {
    Workspace w;
    const std::string control = "ctrl\x01\x1b\x7f\t.txt";
    const std::string high = "high\xe9\xff\x80.txt";
    w.WriteArchive(ArchiveBuilder()
                       .Add(Stored(control, "control"))
                       .Add(Stored(high, "high"))
                       .Add(Stored(std::string("nulcut.txt\0/../../EVIL.TXT", 26), "nul"))
                       .Build());

    RunResult view = RunDrelvan(w.Work(), {"ARC", "/V"});
    EXPECT_CLEAN_EXIT(view);
    std::vector<std::string> lines = OutputLines(AfterBanner(view));
    ASSERT_EQ(lines.size(), 5u) << Describe(view);
    EXPECT_EQ(lines[2].substr(28), control);
    EXPECT_EQ(lines[3].substr(28), high);
    EXPECT_EQ(lines[4].substr(28), "nulcut.txt");

    RunResult r = RunDrelvan(w.Work(), {"ARC", "/POUT"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Extracting  OUT\\CTRL\x01\x1b\x7f\t.TXT  .\n"
                              "Extracting  OUT\\HIGH\xe9\xff\x80.TXT  .\n"
                              "Extracting  OUT\\NULCUT.TXT  .\n");
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/CTRL\x01\x1b\x7f\t.TXT")), Bytes("control"));
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/HIGH\xe9\xff\x80.TXT")), Bytes("high"));
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/NULCUT.TXT")), Bytes("nul"));
    EXPECT_EQ(w.Outside(), std::vector<std::string>());
    EXPECT_EQ(w.Tree().size(), 6u);  // work/, ARC.ZIP, OUT/ and the three files
}

// The cut to 79 characters, after the target path has been put in front, can end a name
// in `..`. No file of that name can be made: "Cannot create file", and the run goes on;
// the directories on the way stay inside the target.
TEST(HostileArchivesE2e, ANameCutToEndInDotDotCannotBeCreated) {
    Workspace w;
    std::string stored = "DD/";
    for (int i = 0; i < 35; ++i) stored += "D/";
    stored += "..X.TXT";  // "OUT\\" and the 73 characters before ".." make 77
    w.WriteArchive(ArchiveBuilder().Add(Stored(stored, "cut")).Add(Stored("NEXT.TXT", "next")).Build());

    RunResult r = RunDrelvan(w.Work(), {"ARC", "/POUT"});
    EXPECT_CLEAN_EXIT(r);
    const std::string output = Dos("OUT\\" + stored).substr(0, 79);
    ASSERT_EQ(output.substr(76), "\\..");
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Extracting  " + output + "  Cannot create file\n"
                              "Extracting  OUT\\NEXT.TXT  .\n");
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/NEXT.TXT")), Bytes("next"));
    EXPECT_EQ(w.Outside(), std::vector<std::string>());
    for (const std::string& e : w.Tree()) {
        EXPECT_TRUE(e.back() == '/' || e == "work/ARC.ZIP" || e == "work/OUT/NEXT.TXT") << e;
    }
}

// ---- Offsets and sizes ------------------------------------------------------------------

// The local header offset of INTO.TXT points at the first central header: the bytes
// found there decode to something else, the CRC says so, the file stays, the run goes on.
TEST(HostileArchivesE2e, LocalHeaderOffsetIntoTheCentralDirectoryIsACorruptedFile) {
    Workspace w;
    Member into = Stored("INTO.TXT", "ten bytes!");
    auto build = [&] { return ArchiveBuilder().Add(Stored("GOOD.TXT", "good")).Add(into).Add(Stored("AFTER.TXT", "after")).Build(); };
    std::vector<uint8_t> bytes = build();
    const std::size_t end = bytes.size() - 22;
    into.LocalHeaderOffset = static_cast<uint32_t>(bytes[end + 16] | (bytes[end + 17] << 8) | (bytes[end + 18] << 16));
    bytes = build();
    ASSERT_EQ(bytes[*into.LocalHeaderOffset + 2], 0x01);  // a central header's signature
    w.WriteArchive(bytes);

    RunResult r = RunDrelvan(w.Work(), {"ARC", "/POUT"}, "\r");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Extracting  OUT\\GOOD.TXT  .\n"
                              "Extracting  OUT\\INTO.TXT  ." + kCorrupted + "\n"
                              "Extracting  OUT\\AFTER.TXT  .\n");
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/INTO.TXT")).size(), 10u);
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/AFTER.TXT")), Bytes("after"));
    EXPECT_EQ(w.Outside(), std::vector<std::string>());
}

// A local header beyond the end cannot be read: status 100 ends the run after that
// member's line with "Disk error "; no file is made for it or for what follows.
TEST(HostileArchivesE2e, LocalHeaderOffsetPastTheEndStopsTheRunWithDiskError) {
    for (const std::string mode : {"/POUT", "/T"}) {
        SCOPED_TRACE(mode);
        Workspace w;
        Member past = Stored("PAST.TXT", "past");
        past.LocalHeaderOffset = 0x7FFFFFF0;
        w.WriteArchive(ArchiveBuilder().Add(Stored("GOOD.TXT", "good")).Add(past).Add(Stored("AFTER.TXT", "x")).Build());

        RunResult r = RunDrelvan(w.Work(), {"ARC", mode});
        EXPECT_CLEAN_EXIT(r);
        std::string label = mode == "/T" ? "Testing     " : "Extracting  ";
        std::string base = mode == "/T" ? "" : "OUT\\";
        EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n" + label + base + "GOOD.TXT  .\n" + label + base +
                                      "PAST.TXT  \nDisk error \n");
        EXPECT_FALSE(FileExists(w.WorkFile("OUT/PAST.TXT")));
        EXPECT_FALSE(FileExists(w.WorkFile("OUT/AFTER.TXT")));
        EXPECT_EQ(w.Outside(), std::vector<std::string>());
    }
}

// Sizes that reach past the end of the file, up to 0xFFFFFFFF: a stored member copies
// what there is and fails its CRC; a deflated member ends at its last block and passes.
TEST(HostileArchivesE2e, SizesPastTheEndOfTheFile) {
    SKIP_WITHOUT_INFLATE();
    const std::string text = Text(5000);
    Workspace w;
    Member storedLong = Stored("STORED.TXT", "stored bytes");
    storedLong.CompressedSize = 12 + 100000;
    Member storedHuge = Stored("HUGE.TXT", "huge");
    storedHuge.CompressedSize = 0xFFFFFFFF;
    storedHuge.UncompressedSize = 0xFFFFFFFF;
    Member deflatedLong = Deflated("DEFL.TXT", text);
    deflatedLong.CompressedSize = static_cast<uint32_t>(deflatedLong.Data.size()) + 100000;
    Member deflatedHuge = Deflated("DHUGE.TXT", text);
    deflatedHuge.CompressedSize = 0xFFFFFFFF;
    deflatedHuge.UncompressedSize = 0xFFFFFFFF;
    w.WriteArchive(ArchiveBuilder().Add(storedLong).Add(storedHuge).Add(deflatedLong).Add(deflatedHuge).Build());

    RunResult view = RunDrelvan(w.Work(), {"ARC", "/V"});
    EXPECT_CLEAN_EXIT(view);
    std::vector<std::string> lines = OutputLines(AfterBanner(view));
    ASSERT_EQ(lines.size(), 6u) << Describe(view);
    EXPECT_EQ(lines[3].substr(0, 10), "4294967295");
    EXPECT_EQ(lines[5].substr(0, 10), "4294967295");

    RunResult r = RunDrelvan(w.Work(), {"ARC", "/POUT"}, "\r\r");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Extracting  OUT\\STORED.TXT  ." + kCorrupted + "\n"
                              "Extracting  OUT\\HUGE.TXT  ." + kCorrupted + "\n"
                              "Inflating   OUT\\DEFL.TXT  .\n"
                              "Inflating   OUT\\DHUGE.TXT  .\n");
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/DEFL.TXT")), Bytes(text));
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/DHUGE.TXT")), Bytes(text));
    EXPECT_EQ(w.Outside(), std::vector<std::string>());
}

// The central directory lies beyond the end, or the end record's comment does: the
// reads come back short (status 100) and the run ends with "Disk error ".
TEST(HostileArchivesE2e, DirectoryOffsetOrCommentLengthPastTheEndIsADiskError) {
    struct Case {
        std::string Name;
        std::vector<uint8_t> Archive;
        std::string Expected;  // after the banner, for /V, /T and extraction alike
    };
    const std::vector<Case> cases = {
        {"directory offset", ArchiveBuilder().Add(Stored("A.TXT", "a")).CentralDirOffset(0x00FFFFFF).Build(),
         "Searching   ARC.ZIP  \r\n\nDisk error \n"},
        {"comment length", ArchiveBuilder().Add(Stored("A.TXT", "a")).ArchiveComment("short").EndCommentLength(5000).Build(),
         "Disk error \n"},
    };
    for (const Case& c : cases) {
        for (const std::string mode : {"/V", "/T", "/POUT"}) {
            SCOPED_TRACE(c.Name + " " + mode);
            Workspace w;
            w.WriteArchive(c.Archive);
            RunResult r = RunDrelvan(w.Work(), {"ARC", mode});
            EXPECT_CLEAN_EXIT(r);
            EXPECT_EQ(AfterBanner(r), c.Expected);
            EXPECT_EQ(w.Tree(), (std::vector<std::string>{"work/", "work/ARC.ZIP"}));
        }
    }
}

// Two central headers naming the same local header and data: both members come out whole.
TEST(HostileArchivesE2e, TwoMembersSharingTheirDataAreBothExtracted) {
    Workspace w;
    Member one = Stored("ONE.TXT", Text(10000));
    Member two = Stored("TWO.TXT", Text(10000));
    two.LocalHeaderOffset = 0;
    two.WriteLocal = false;
    w.WriteArchive(ArchiveBuilder().Add(one).Add(two).Build());

    RunResult r = RunDrelvan(w.Work(), {"ARC", "/POUT"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Extracting  OUT\\ONE.TXT  ...\n"
                              "Extracting  OUT\\TWO.TXT  ...\n");
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/ONE.TXT")), Bytes(Text(10000)));
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/TWO.TXT")), Bytes(Text(10000)));
    EXPECT_EQ(w.Outside(), std::vector<std::string>());
}

// ---- Size of the job --------------------------------------------------------------------

// The program run to its end with its output in a file, and its peak memory as
// /usr/bin/time measures it. A child forked from the test would count the test's own
// pages in its peak, so the small time program starts it instead.
struct MeasuredRun {
    std::string Output;
    int ExitCode = -1;
    bool TimedOut = false;
    long PeakKilobytes = -1;  // the program's maximum resident set size; -1 unmeasured
    double Seconds = 0;
};

const char kTimeProgram[] = "/usr/bin/time";

bool CanMeasureMemory() { return access(kTimeProgram, X_OK) == 0; }

MeasuredRun RunMeasured(const std::string& directory, const std::vector<std::string>& args, int timeoutMs) {
    const std::string outputPath = directory + "/../drelvan-output";
    const std::string timePath = directory + "/../drelvan-time";
    std::vector<std::string> argvText;
    if (CanMeasureMemory()) argvText = {kTimeProgram, "-f", "%M", "-o", timePath};
    argvText.push_back(ProgramPath());
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The environment, where freed blocks would otherwise wait in AddressSanitizer's
    // quarantine and pass for growth.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) environment.push_back(*e);
    }
#ifdef DRELVAN_SANITIZED
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=1");
#else
    if (const char* asan = std::getenv("ASAN_OPTIONS")) environment.push_back(std::string("ASAN_OPTIONS=") + asan);
#endif
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || chdir(directory.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    MeasuredRun run;
    if (pid < 0) return run;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<uint8_t> bytes = ReadFileBytes(outputPath);
    run.Output.assign(bytes.begin(), bytes.end());
    if (CanMeasureMemory() && FileExists(timePath)) {
        std::vector<uint8_t> peak = ReadFileBytes(timePath);
        run.PeakKilobytes = std::strtol(std::string(peak.begin(), peak.end()).c_str(), nullptr, 10);
    }
    std::filesystem::remove(outputPath);
    std::filesystem::remove(timePath);
    return run;
}

std::string DescribeMeasured(const MeasuredRun& run) {
    return "exit " + std::to_string(run.ExitCode) + (run.TimedOut ? ", TIMED OUT" : "") + ", peak " +
           std::to_string(run.PeakKilobytes) + " KB, " + std::to_string(run.Seconds) + " s\n" +
           run.Output.substr(0, 2000);
}

std::vector<std::string> MeasuredLines(const MeasuredRun& run) {
    return OutputLines(AfterBanner(RunResult{run.Output, "", 0, 0, false}));
}

// Peak memory of /T on a one-member archive: the program's own baseline.
long BaselinePeakKilobytes(const Workspace& w) {
    w.WriteArchive(ArchiveBuilder().Add(Stored("SMALL.TXT", "small")).Build());
    MeasuredRun run = RunMeasured(w.Work(), {"ARC", "/T"}, 60000);
    EXPECT_EQ(run.ExitCode, 0) << DescribeMeasured(run);
    return run.PeakKilobytes;
}

// What the progress hook draws for calls flushes: eight dots, then the last one erased
// and redrawn on alternate calls; its 16-bit count starts again after 65,535.
std::string Dots(uint64_t calls) {
    std::string dots;
    for (uint64_t k = 0; k < calls; ++k) {
        uint16_t count = static_cast<uint16_t>(k);
        dots += (count < 8 || count % 2 == 1) ? "." : "\b \b";
    }
    return dots;
}

// Compares long lines without printing them whole.
::testing::AssertionResult SameLine(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "lines of " << actual.size() << " and " << expected.size()
                                         << " bytes differ from byte " << at << ": \"" << actual.substr(at, 40)
                                         << "\" instead of \"" << expected.substr(at, 40) << "\"";
}

// Output flushes of a member of size bytes: one per full 8193-byte window, and one
// more by the driver for the rest.
uint64_t Flushes(uint64_t size) { return size / 8193 + (size % 8193 != 0 ? 1 : 0); }

// 100,000 members: listed and tested in directory order, in time linear in their
// number, with memory for the entry list only (about 150 bytes a member).
TEST(HostileArchivesE2e, OneHundredThousandMembersAreListedAndTested) {
    constexpr int kMembers = 100000;
    Workspace w;
    const long baseline = BaselinePeakKilobytes(w);
    ArchiveBuilder archive;
    for (int i = 0; i < kMembers; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%06d.TXT", i);
        archive.Add(Stored(name, i % 7 == 0 ? "seven" : ""));
    }
    w.WriteArchive(archive.Build());

    MeasuredRun test = RunMeasured(w.Work(), {"ARC", "/T"}, 120000);
    ASSERT_EQ(test.ExitCode, 0) << DescribeMeasured(test);
    std::vector<std::string> lines = MeasuredLines(test);
    ASSERT_EQ(lines.size(), 2u + kMembers);
    EXPECT_EQ(lines[2], "Testing     F000000.TXT  .");
    EXPECT_EQ(lines[2 + 54321], "Testing     F054321.TXT  .");
    EXPECT_EQ(lines.back(), "Testing     F099999.TXT  .");
    // The entry list is the only thing that grows with the number of members (the
    // sanitizers add their red zones to every node).
#ifdef DRELVAN_SANITIZED
    constexpr long kBytesPerMember = 400;
#else
    constexpr long kBytesPerMember = 200;
#endif
    if (CanMeasureMemory()) {
        EXPECT_LT(test.PeakKilobytes - baseline, kMembers * kBytesPerMember / 1024) << DescribeMeasured(test).substr(0, 300);
        std::printf("[ measured ] /T of %d members: %.2f s, peak %ld KB (baseline %ld KB)\n", kMembers, test.Seconds,
                    test.PeakKilobytes, baseline);
    } else {
        std::printf("[ unmeasured ] %s is missing: peak memory not checked\n", kTimeProgram);
    }

    MeasuredRun view = RunMeasured(w.Work(), {"ARC", "/V"}, 120000);
    ASSERT_EQ(view.ExitCode, 0) << DescribeMeasured(view);
    lines = MeasuredLines(view);
    ASSERT_EQ(lines.size(), 2u + kMembers);
    EXPECT_EQ(lines.back().substr(28), "F099999.TXT");
    EXPECT_EQ(w.Tree(), (std::vector<std::string>{"work/", "work/ARC.ZIP"}));
}

// Extracting 20,000 members into one directory that holds 2,000 files already: linear
// time (every new name is looked up case-blind among what the directory holds), and
// existing files are still found whatever their case, so the question is asked.
TEST(HostileArchivesE2e, TwentyThousandMembersIntoOneDirectoryInLinearTime) {
    constexpr int kMembers = 20000;
    Workspace w;
    std::filesystem::create_directory(w.WorkFile("OUT"));
    for (int i = 0; i < 2000; ++i) {
        std::ofstream(w.WorkFile("OUT/old" + std::to_string(1000 + i) + ".txt")) << "old";
    }
    std::ofstream(w.WorkFile("OUT/readme.txt")) << "old readme";
    ArchiveBuilder archive;
    for (int i = 0; i < kMembers; ++i) archive.Add(Stored("F" + std::to_string(100000 + i) + ".TXT", "new"));
    archive.Add(Stored("README.TXT", "new readme")).Add(Stored("OLD2999.TXT", "new old"));
    w.WriteArchive(archive.Build());

    MeasuredRun run = RunMeasured(w.Work(), {"ARC", "/POUT"}, 120000);
    // Standard input is empty: each question reads Enter, which skips the member.
    ASSERT_EQ(run.ExitCode, 0) << DescribeMeasured(run).substr(0, 300);
    std::vector<std::string> lines = MeasuredLines(run);
    ASSERT_EQ(lines.size(), 2u + kMembers + 2) << DescribeMeasured(run).substr(0, 300);
    EXPECT_EQ(lines[2], "Extracting  OUT\\F100000.TXT  .");
    EXPECT_EQ(lines[kMembers + 2], "Overwrite   OUT\\README.TXT (Y/N/R)? N");
    EXPECT_EQ(lines[kMembers + 3], "Overwrite   OUT\\OLD2999.TXT (Y/N/R)? N");
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/readme.txt")), Bytes("old readme"));
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/F119999.TXT")), Bytes("new"));
    EXPECT_FALSE(FileExists(w.WorkFile("OUT/README.TXT")));
    EXPECT_EQ(w.Tree().size(), 3u + 2001 + kMembers);
    EXPECT_LT(run.Seconds, 30.0) << "quadratic in the directory's entries?";
    std::printf("[ measured ] %d members extracted into one directory of 2,001 files: %.2f s\n", kMembers, run.Seconds);
}

// A raw deflate stream of size zero bytes in one dynamic block: a literal 0, then
// matches of 258 bytes at distance 1 coded in 2 bits each (1,032 to 1), then literals.
std::vector<uint8_t> ZeroBomb(uint64_t size) {
    BitWriter w;
    w.Put(1, 1).Put(2, 2);  // last block, dynamic
    w.Put(286 - 257, 5).Put(2 - 1, 5).Put(19 - 4, 4);
    // Code-length code: 18 -> "0", 1 -> "10", 2 -> "11", in the stored order
    // 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15.
    const unsigned order[19] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0};
    for (unsigned length : order) w.Put(length, 3);
    auto zeros = [&](unsigned n) { w.PutMsbFirst(0, 1).Put(n - 11, 7); };  // symbol 18
    auto length = [&](unsigned l) { w.PutMsbFirst(l == 1 ? 2 : 3, 2); };
    // Literal/length lengths: 0 -> 2, 1..255 -> 0, 256 -> 2, 257..284 -> 0, 285 -> 1;
    // distance lengths: codes 0 and 1 -> 1.
    length(2);
    zeros(138);
    zeros(117);
    length(2);
    zeros(28);
    length(1);
    length(1);
    length(1);
    // Codes: 285 -> "0", literal 0 -> "10", 256 -> "11"; distance code 0 -> "0".
    w.PutMsbFirst(2, 2);
    uint64_t left = size - 1;
    // A match is two zero bits: once at a byte boundary, four of them make a zero byte.
    while (w.BitCount() % 8 != 0 && left >= 258) {
        w.Put(0, 2);
        left -= 258;
    }
    std::vector<uint8_t> out = w.Bytes();
    const uint64_t matchBytes = w.BitCount() % 8 == 0 ? left / (4 * 258) : 0;
    out.resize(out.size() + matchBytes, 0);
    left -= matchBytes * 4 * 258;
    BitWriter tail;
    if (w.BitCount() % 8 != 0) {
        out.pop_back();
        for (std::size_t bit = 0; bit < w.BitCount() % 8; ++bit) tail.PutBit((w.Bytes().back() >> bit) & 1u);
    }
    for (; left >= 258; left -= 258) tail.Put(0, 2);
    for (; left > 0; --left) tail.PutMsbFirst(2, 2);
    tail.PutMsbFirst(3, 2);  // end of block
    out.insert(out.end(), tail.Bytes().begin(), tail.Bytes().end());
    return out;
}

uint32_t CrcOfZeros(uint64_t size) {
    std::vector<uint8_t> zeros(1 << 20, 0);
    uint32_t crc = 0xFFFFFFFF;
    for (uint64_t done = 0; done < size;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(zeros.size(), size - done));
        codec::UpdateCrc(crc, zeros.data(), n);
        done += n;
    }
    return ~crc;
}

uint64_t BombBytes() {
    if (const char* mb = std::getenv("DRELVAN_BOMB_MB")) return std::strtoull(mb, nullptr, 10) << 20;
#ifdef DRELVAN_SANITIZED
    return 256ull << 20;  // the sanitizers slow inflate down about tenfold
#else
    return 1ull << 30;
#endif
}

Member ZeroBombMember(const std::string& name, uint64_t size) {
    Member m;
    m.Name = name;
    m.Method = 8;
    m.VersionNeeded = 20;
    m.Data = ZeroBomb(size);
    m.Crc = CrcOfZeros(size);
    m.UncompressedSize = static_cast<uint32_t>(size);
    return m;
}

// The bomb's own stream, checked small: a member of 1,000,000 zeros passes /T.
TEST(HostileArchivesE2e, TheZeroBombStreamIsValidDeflate) {
    SKIP_WITHOUT_INFLATE();
    Workspace w;
    Member bomb = ZeroBombMember("BOMB.BIN", 1000000);
    EXPECT_LT(bomb.Data.size(), 1000000u / 950);
    w.WriteArchive(ArchiveBuilder().Add(bomb).Build());
    RunResult r = RunDrelvan(w.Work(), {"ARC", "/POUT"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\nInflating   OUT\\BOMB.BIN  " + Dots(Flushes(1000000)) + "\n");
    EXPECT_EQ(ReadFileBytes(w.WorkFile("OUT/BOMB.BIN")), std::vector<uint8_t>(1000000, 0));
}

// A deflated member that expands 1,000 to 1 into 1 GB: /T completes with its CRC
// checked, the line ends with seven or eight dots, and memory stays flat.
TEST(HostileArchivesE2e, DeflateBombOfOneGigabyteIsTestedInFlatMemory) {
    SKIP_WITHOUT_INFLATE();
    const uint64_t size = BombBytes();
    Workspace w;
    const long baseline = BaselinePeakKilobytes(w);
    Member bomb = ZeroBombMember("BOMB.BIN", size);
    ASSERT_GT(bomb.Data.size() * 1000, size * 96 / 100);
    ASSERT_LT(bomb.Data.size() * 1000, size);
    w.WriteArchive(ArchiveBuilder().Add(bomb).Build());

    MeasuredRun run = RunMeasured(w.Work(), {"ARC", "/T"}, 600000);
    ASSERT_EQ(run.ExitCode, 0) << DescribeMeasured(run);
    EXPECT_TRUE(SameLine(MeasuredLines(run).back(), "Testing     BOMB.BIN  " + Dots(Flushes(size))));
    // Flat: the member needs no more memory than a five-byte one, give or take the
    // allocator's rounding.
    if (CanMeasureMemory()) {
        EXPECT_LT(run.PeakKilobytes - baseline, 2048) << DescribeMeasured(run) << "\nbaseline " << baseline << " KB";
        std::printf("[ measured ] /T of a %llu MB deflated member: %.2f s, peak %ld KB (baseline %ld KB)\n",
                    static_cast<unsigned long long>(size >> 20), run.Seconds, run.PeakKilobytes, baseline);
    } else {
        std::printf("[ unmeasured ] %s is missing: peak memory not checked\n", kTimeProgram);
    }
    EXPECT_EQ(w.Tree(), (std::vector<std::string>{"work/", "work/ARC.ZIP"}));
}

}  // namespace
}  // namespace drelvan::testing
