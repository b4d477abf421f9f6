/*
 * Drives the file calls of support/platform.h against real host files and checks both the DOS
 * status numbers they return and what is left on the host. Tests that need files lay them out in a
 * TempDir through the fixture, then name them in DOS fashion, with backslashes or other letter
 * case. ReadAll looks at a file through the platform calls, while Entries and the fixture's
 * helpers look past them, so a wrong name mapping shows up as a difference. Tests that lower a
 * process limit or change user do so in a child, which hands back one integer for the parent to
 * judge.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/child_process.h"
#include "fixtures/temp_dir.h"
#include "fixtures/unprivileged_user.h"
#include "support/platform.h"

namespace drelvan {
namespace {

using testing::DirectoryExists;
using testing::FileExists;
using testing::ReadFileBytes;
using testing::RunInChild;
using testing::TempDir;

// Opens by way of OpenForRead, so the name goes through the lookup under test. A failed open
// yields a text that no test file holds, which makes the comparison fail with a readable message.
// Contents longer than 256 bytes would be cut.
std::string ReadAll(const std::string& name) {
    FileHandle file;
    if (OpenForRead(file, name) != 0) return "<not opened>";
    std::string text(256, '\0');
    uint32_t got = 0;
    // The counted form is needed here: a file shorter than 256 bytes is no error for it, whereas
    // the exact form would answer kShortRead.
    ReadBlock(file, text.data(), 256, got);
    text.resize(got);
    return text;
}

// Asks the host directly instead of going through HostPath, so names come back in their true case.
// The iterator's order is unspecified, hence the sort; comparison is by byte, which puts capitals
// before small letters.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HostPath, ResolvesEachComponentCaseBlindAndKeepsNewNamesAsGiven) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("lower/inner"));
    dir.Write("lower/inner/file.txt", "x");
    std::string host;
    // Three components differ in case from what is on disk, and the backslashes come back as
    // slashes, so the result must be the host's own spelling.
    ASSERT_EQ(HostPath(dir.Path() + "\\LOWER\\Inner\\FILE.TXT", host), 0);
    EXPECT_EQ(host, dir.Path() + "/lower/inner/file.txt");
    // A last component that matches nothing is still a success, since a file about to be created
    // needs a host name too: LOWER and INNER take the disk's spelling, NEW.TXT stays in capitals.
    ASSERT_EQ(HostPath(dir.Path() + "/LOWER/INNER/NEW.TXT", host), 0);
    EXPECT_EQ(host, dir.Path() + "/lower/inner/NEW.TXT");
    ASSERT_EQ(HostPath(dir.Path() + "\\LOWER\\NEWDIR\\", host), 0);
    EXPECT_EQ(host, dir.Path() + "/lower/NEWDIR/");  // a final separator is kept
    ASSERT_EQ(HostPath(dir.Path() + "\\\\LOWER//INNER", host), 0);
    EXPECT_EQ(host, dir.Path() + "/lower/inner");  // repeated separators count once
}

TEST(HostPath, NulAloneIsTheNullDeviceAndADrivePrefixNamesNoDrive) {
    std::string host;
    for (const char* name : {"NUL", "nul", "Nul"}) {
        EXPECT_EQ(HostPath(name, host), 0) << name;
        EXPECT_EQ(host, "/dev/null") << name;
    }
    // host still holds "/dev/null" from the loop above, so the first pass also shows that a
    // refusal empties the output. The names cover a bare drive, absolute paths with both
    // separators, and "c:x", which has no separator at all.
    for (const char* name : {"C:", "C:\\X", "c:x", "A:/DIR/FILE"}) {
        EXPECT_EQ(HostPath(name, host), dos::kInvalidDrive) << name;
        EXPECT_EQ(host, "") << name;
    }
}

TEST(CaseBlindFiles, ALowerCaseFileAndDirectoryAreFoundByUpperCaseNames) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("sub/deeper"));
    dir.Write("demo.zip", "archive");
    dir.Write("sub/deeper/file.txt", "inside");
    EXPECT_EQ(ReadAll(dir.Path() + "/DEMO.ZIP"), "archive");
    EXPECT_EQ(ReadAll(dir.Path() + "\\SUB\\DEEPER\\FILE.TXT"), "inside");
    // Looked up before the deletion below, so that the later absence is known to come from
    // DeleteFile and not from a name that was never found.
    EXPECT_TRUE(FindFirstFile(dir.Path() + "\\SUB\\DEEPER\\FILE.TXT"));
    EXPECT_EQ(DeleteFile(dir.Path() + "\\Sub\\Deeper\\File.Txt"), 0);
    EXPECT_FALSE(FileExists(dir.File("sub/deeper/file.txt")));
}

// Relies on a host file system that tells case apart; on one that does not, the second Write would
// replace the contents of the first and the "lower" checks would fail.
TEST(CaseBlindFiles, AnExactMatchIsPreferredWhenBothCasesExist) {
    TempDir dir;
    dir.Write("data.txt", "lower");
    dir.Write("DATA.TXT", "upper");
    std::filesystem::create_directories(dir.File("sub"));
    std::filesystem::create_directories(dir.File("SUB"));
    dir.Write("sub/x", "in lower");
    dir.Write("SUB/x", "in upper");
    EXPECT_EQ(ReadAll(dir.File("data.txt")), "lower");
    EXPECT_EQ(ReadAll(dir.File("DATA.TXT")), "upper");
    // This spelling equals neither entry, so there is no exact match to prefer. Which of the two
    // is taken depends on the lookup, and the test accepts both but not "<not opened>".
    std::string either = ReadAll(dir.File("Data.Txt"));
    EXPECT_TRUE(either == "lower" || either == "upper") << either;
    // Exact matches count for directories in the middle of a path as well. The two files named x
    // differ in contents, which tells which directory was entered.
    EXPECT_EQ(ReadAll(dir.Path() + "\\sub\\x"), "in lower");
    EXPECT_EQ(ReadAll(dir.Path() + "\\SUB\\x"), "in upper");
}

TEST(CaseBlindFiles, NewFilesAndDirectoriesTakeTheNameAsGiven) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("out"));
    FileHandle file;
    ASSERT_EQ(CreateOrTruncate(file, dir.Path() + "\\OUT\\NEW.TXT"), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_TRUE(FileExists(dir.File("out/NEW.TXT")));
    // Creating through "OUT" must use the existing "out"; a directory in capitals would mean that
    // the given spelling had been taken for the parent as well.
    EXPECT_FALSE(DirectoryExists(dir.File("OUT")));
    ASSERT_EQ(MakeDirectory(dir.Path() + "\\OUT\\NEWDIR"), 0);
    EXPECT_TRUE(DirectoryExists(dir.File("out/NEWDIR")));
    // An existing file is truncated under its own name, not doubled in another case.
    dir.Write("old.txt", "old contents");
    ASSERT_EQ(CreateOrTruncate(file, dir.File("OLD.TXT")), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_TRUE(ReadFileBytes(dir.File("old.txt")).empty());
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"old.txt", "out"}));
}

// Large directories are looked up through a kept index of their names: it must find
// what the directory holds, also after a change made by someone else.
TEST(CaseBlindFiles, ALargeDirectoryIsSearchedAsRightAsASmallOne) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("big"));
    std::filesystem::create_directories(dir.File("other"));
    // Written by the fixture rather than by the platform calls, so the names have to be learned by
    // reading the directory.
    for (int i = 0; i < 1500; ++i) dir.Write("big/file" + std::to_string(i) + ".txt", "old");
    dir.Write("other/x", "x");
    // Times on the host are coarse: let the directory's time move on before it is read.
    usleep(30000);
    FileHandle file;
    ASSERT_EQ(CreateOrTruncate(file, dir.Path() + "\\BIG\\FILE700.TXT"), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_TRUE(ReadFileBytes(dir.File("big/file700.txt")).empty());  // truncated, not doubled
    EXPECT_FALSE(FileExists(dir.File("big/FILE700.TXT")));
    // New names made by the program are found at once.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(CreateOrTruncate(file, dir.Path() + "\\BIG\\NEW" + std::to_string(i) + ".TXT"), 0);
        ASSERT_EQ(CloseFile(file), 0);
        EXPECT_TRUE(FindFirstFile(dir.Path() + "\\big\\new" + std::to_string(i) + ".txt"));
        // A lookup elsewhere between two lookups in "big" checks that moving to another directory
        // and back does not lose or mix up the names.
        EXPECT_TRUE(FindFirstFile(dir.Path() + "\\OTHER\\X"));  // another directory between
    }
    // A file made by someone else, and one removed by someone else.
    usleep(30000);
    // Both changes go round the platform calls, so nothing tells a kept index about them except
    // the directory itself. The pause before them lets its modification time differ from the one
    // seen earlier.
    dir.Write("big/extra.txt", "extra");
    std::filesystem::remove(dir.File("big/file5.txt"));
    EXPECT_EQ(ReadAll(dir.Path() + "\\BIG\\EXTRA.TXT"), "extra");
    EXPECT_FALSE(FindFirstFile(dir.Path() + "\\BIG\\FILE5.TXT"));
    // If the removed file5.txt were still remembered, the new file would be made under that
    // small-letter name and the check for FILE5.TXT below would fail.
    ASSERT_EQ(CreateOrTruncate(file, dir.Path() + "\\BIG\\FILE5.TXT"), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_TRUE(FileExists(dir.File("big/FILE5.TXT")));  // made under the name as given
    // The program's own deletion must be noticed without a pause, unlike the outside change above.
    EXPECT_EQ(DeleteFile(dir.Path() + "\\BIG\\FILE5.TXT"), 0);
    EXPECT_FALSE(FindFirstFile(dir.Path() + "\\BIG\\FILE5.TXT"));
}

TEST(PlatformErrors, OpeningMapsTheHostErrorsToDosNumbers) {
    TempDir dir;
    dir.Write("file.txt", "x");
    std::filesystem::create_directories(dir.File("adir"));
    FileHandle file;
    struct Case {
        std::string Name;
        uint16_t Open;
    };
    const std::vector<Case> cases = {
        {dir.File("missing.txt"), dos::kFileNotFound},
        {dir.File("nodir/missing.txt"), dos::kPathNotFound},
        {dir.File("file.txt/x"), dos::kPathNotFound},  // a file where a directory should be
        {dir.File("adir"), dos::kAccessDenied},        // a directory where a file is expected
        {"C:\\X.ZIP", dos::kInvalidDrive},
    };
    // One handle serves all the cases, so a failed open that left it open would be caught here and
    // not carried into the next case.
    for (const auto& c : cases) {
        EXPECT_EQ(OpenForRead(file, c.Name), c.Open) << c.Name;
        EXPECT_FALSE(file.IsOpen()) << c.Name;
    }
}

TEST(PlatformErrors, CreatingMapsTheHostErrorsToDosNumbers) {
    TempDir dir;
    dir.Write("file.txt", "x");
    std::filesystem::create_directories(dir.File("adir"));
    FileHandle file;
    EXPECT_EQ(CreateOrTruncate(file, dir.File("nodir/new.txt")), dos::kPathNotFound);
    EXPECT_EQ(CreateOrTruncate(file, dir.File("file.txt/new.txt")), dos::kPathNotFound);
    EXPECT_EQ(CreateOrTruncate(file, dir.File("adir")), dos::kAccessDenied);
    // The final separator makes the name that of a directory which does not exist, so the answer
    // is a missing path and no file NEWDIR is made.
    EXPECT_EQ(CreateOrTruncate(file, dir.Path() + "\\NEWDIR\\"), dos::kPathNotFound);
    EXPECT_EQ(CreateOrTruncate(file, "C:\\NEW.TXT"), dos::kInvalidDrive);
    EXPECT_FALSE(file.IsOpen());

    // MakeDirectory reports an existing entry as access denied; the next line shows that an entry
    // differing only in case counts as existing.
    EXPECT_EQ(MakeDirectory(dir.File("adir")), dos::kAccessDenied);  // exists already
    EXPECT_EQ(MakeDirectory(dir.Path() + "\\ADIR"), dos::kAccessDenied);
    EXPECT_EQ(MakeDirectory(dir.File("nodir/new")), dos::kPathNotFound);
    EXPECT_EQ(MakeDirectory(dir.File("file.txt/new")), dos::kPathNotFound);
    EXPECT_EQ(MakeDirectory("C:\\DIR"), dos::kInvalidDrive);
    EXPECT_EQ(MakeDirectory(dir.File("made")), 0);
    EXPECT_TRUE(DirectoryExists(dir.File("made")));

    EXPECT_EQ(DeleteFile(dir.File("missing.txt")), dos::kFileNotFound);
    EXPECT_EQ(DeleteFile("C:\\X"), dos::kInvalidDrive);
}

// As a user to whom permissions apply (nobody, in a child, when the suite runs as root):
// creating a file in a directory that may not be written is access denied; making a
// directory there is 82, and 5 only where an entry of that name exists.
TEST(PlatformErrors, AReadOnlyDirectoryDeniesAccess) {
    testing::UnprivilegedUser user = testing::FindUnprivilegedUser();
    if (!user.SkipReason.empty()) GTEST_SKIP() << user.SkipReason;
    TempDir dir;
    std::string closed = testing::OpenUpForUser(user, dir.Path());
    if (!closed.empty()) GTEST_SKIP() << closed;
    std::filesystem::create_directories(dir.File("locked/there"));
    dir.Write("locked/file", "x");
    // Mode 0555 leaves reading and searching allowed, so names inside can still be resolved, but
    // entries cannot be added. Everything the test needs inside must therefore be created before
    // this line.
    ASSERT_EQ(chmod(dir.File("locked").c_str(), 0555), 0);
    // In the order of the five calls made in the child: a new file, a new directory, an existing
    // directory, an existing file, and a new name ending in a dot given through the upper-case
    // path. The lists must be kept in step.
    const std::vector<uint16_t> expected = {dos::kAccessDenied, dos::kCannotMake, dos::kAccessDenied,
                                            dos::kAccessDenied, dos::kCannotMake};
    std::vector<uint16_t> got(expected.size(), 0);
    // The child reports which result differed first (1-based), 0 for none.
    int firstWrong = testing::RunAsUnprivileged(user, [&] {
        FileHandle file;
        got = {CreateOrTruncate(file, dir.File("locked/new.txt")), MakeDirectory(dir.File("locked/sub")),
               MakeDirectory(dir.File("locked/there")), MakeDirectory(dir.File("locked/file")),
               MakeDirectory(dir.Path() + "\\LOCKED\\NEW.")};
        // Expectations recorded in the child would not reach the parent's test result, so the
        // comparison is made here and only the index travels back. If just the second call
        // differs, i is 1 and the parent sees 2.
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] != expected[i]) return static_cast<int>(i + 1);
        }
        return 0;
    });
    EXPECT_EQ(firstWrong, 0) << "the result of that call (1-based) differs";
    EXPECT_FALSE(DirectoryExists(dir.File("locked/sub")));
}

TEST(PlatformErrors, TooManyOpenFilesIsFour) {
    TempDir dir;
    dir.Write("f", "x");
    std::string name = dir.File("f");
    int result = RunInChild([&] {
        // Sixteen descriptors include those already open, so the 64 opens below must run out. The
        // limit applies to the whole process, and a lowered hard limit cannot be raised again
        // without privilege, hence the child.
        struct rlimit limit = {16, 16};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 200;
        // The vector keeps the opened handles alive for the whole loop; a single handle reused
        // would not use up the descriptors. The first failing status is returned, while 200 and
        // 201 mean that the limit was not set or was not reached.
        std::vector<FileHandle> open(64);
        for (auto& file : open) {
            uint16_t status = OpenForRead(file, name);
            if (status != 0) return static_cast<int>(status);
        }
        return 201;
    });
    EXPECT_EQ(result, dos::kTooManyOpenFiles);
}

TEST(PlatformErrors, AShortExactReadIs100AndACountedReadIsNoError) {
    TempDir dir;
    dir.Write("three", "abc");
    FileHandle file;
    ASSERT_EQ(OpenForRead(file, dir.File("three")), 0);
    char buffer[8];
    EXPECT_EQ(ReadBlock(file, buffer, 4), dos::kShortRead);
    // The short read has moved the position, so the counted read must start again from 0 to find
    // its three bytes.
    ASSERT_EQ(SeekTo(file, 0), 0);
    // Starts at a value the reads cannot give, so the check shows that the count was really
    // written.
    uint32_t got = 99;
    EXPECT_EQ(ReadBlock(file, buffer, 8, got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(ReadBlock(file, buffer, 8, got), 0);  // at the end: 0 bytes, no error
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(ReadBlock(file, buffer, 0), 0);
}

TEST(PlatformErrors, AWriteBeyondTheFileSizeLimitIs101) {
    TempDir dir;
    std::string name = dir.File("limited");
    int result = RunInChild([&] {
        // Values 200 to 202 stand for setup steps that failed, so they cannot be mistaken for the
        // status of the write under test. The file size limit holds for the whole process, which
        // is why it is set in the child.
        if (!testing::LimitFileSize(10)) return 200;
        FileHandle file;
        if (CreateOrTruncate(file, name) != 0) return 201;
        std::vector<uint8_t> bytes(100, 'x');
        if (WriteBlock(file, bytes.data(), 10) != 0) return 202;  // up to the limit: fine
        // The first write has used up the limit of 10 bytes, so this one has no room for even a
        // single byte; the parent then finds the file still 10 bytes long.
        return static_cast<int>(WriteBlock(file, bytes.data(), 100));
    });
    EXPECT_EQ(result, dos::kShortWrite);
    EXPECT_EQ(ReadFileBytes(name).size(), 10u);

    // A write that starts below the limit and runs past it is a short write too.
    result = RunInChild([&] {
        if (!testing::LimitFileSize(10)) return 200;
        FileHandle file;
        if (CreateOrTruncate(file, name) != 0) return 201;
        std::vector<uint8_t> bytes(100, 'y');
        // Starts at position 0 with room for 10 of the 100 bytes. A write that is partly done must
        // be reported as short, not as a success.
        return static_cast<int>(WriteBlock(file, bytes.data(), 100));
    });
    EXPECT_EQ(result, dos::kShortWrite);
}

TEST(PlatformErrors, WritingToAFileOpenedForReadingFails) {
    TempDir dir;
    dir.Write("ro", "abc");
    FileHandle file;
    ASSERT_EQ(OpenForRead(file, dir.File("ro")), 0);
    // Any error number will do here; what matters is that the write is refused and the contents
    // stay as they were.
    EXPECT_NE(WriteBlock(file, "x", 1), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("ro")), testing::Bytes("abc"));
}

TEST(FilePositions, SeekSkipPositionAndLength) {
    TempDir dir;
    dir.Write("ten", "0123456789");
    FileHandle file;
    ASSERT_EQ(OpenForRead(file, dir.File("ten")), 0);
    int64_t length = 0;
    int64_t position = -1;
    ASSERT_EQ(FileLength(file, length), 0);
    EXPECT_EQ(length, 10);
    ASSERT_EQ(SeekTo(file, 2), 0);
    EXPECT_EQ(SkipForward(file, 0), 0);
    // A distance of zero or less leaves the position where it is, so a skip cannot be used to go
    // back. From 2, the skip of 3 below leads to 5, where the byte is '5'.
    EXPECT_EQ(SkipForward(file, -5), 0);
    ASSERT_EQ(FilePosition(file, position), 0);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(SkipForward(file, 3), 0);
    char c = 0;
    ASSERT_EQ(ReadBlock(file, &c, 1), 0);
    EXPECT_EQ(c, '5');
    EXPECT_EQ(SeekTo(file, 20), 0);  // past the end: no error
    uint32_t got = 7;
    EXPECT_EQ(ReadBlock(file, &c, 1, got), 0);
    EXPECT_EQ(got, 0u);
    // Skipping on from 20, already past the 10 bytes, is no error either. The exact read that
    // follows is the call that reports the missing data.
    EXPECT_EQ(SkipForward(file, 100), 0);
    EXPECT_EQ(ReadBlock(file, &c, 1), dos::kShortRead);
}

TEST(WriteBlock, ACountOfZeroLeavesTheFileUnchanged) {
    TempDir dir;
    FileHandle file;
    ASSERT_EQ(CreateOrTruncate(file, dir.File("f")), 0);
    ASSERT_EQ(WriteBlock(file, "hello", 5), 0);
    EXPECT_EQ(WriteBlock(file, "", 0), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("f")), testing::Bytes("hello"));
}

TEST(NullDevice, NulInAnyCaseSwallowsOutputAndCreatesNoFile) {
    TempDir dir;
    // The names below are relative, so a NUL mistaken for an ordinary file would be created in
    // this directory and be caught by the check that it is empty.
    testing::ScopedWorkingDirectory cwd(dir.Path());
    for (const char* name : {"NUL", "nul"}) {
        FileHandle file;
        ASSERT_EQ(CreateOrTruncate(file, name), 0) << name;
        EXPECT_TRUE(file.IsNullDevice());
        std::vector<uint8_t> bytes(10000, 'z');
        EXPECT_EQ(WriteBlock(file, bytes.data(), 10000), 0);
        EXPECT_EQ(SetFileDateTime(file, 0x2821, 0x6000), 0);
        EXPECT_EQ(CloseFile(file), 0);
        // Deleting the device reports success but must remove nothing; the stat after the loop
        // confirms that /dev/null is still a character device.
        EXPECT_EQ(DeleteFile(name), 0);
        EXPECT_FALSE(FindFirstFile(name));
    }
    EXPECT_TRUE(Entries(dir.Path()).empty());
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Only the name alone is the device: in a directory it is an ordinary file.
    FileHandle file;
    ASSERT_EQ(MakeDirectory("D"), 0);
    ASSERT_EQ(CreateOrTruncate(file, "D\\NUL"), 0);
    EXPECT_FALSE(file.IsNullDevice());
    CloseFile(file);
    EXPECT_TRUE(FileExists(dir.File("D/NUL")));
}

// Output to the null device is never written anywhere: the handle holds no descriptor
// (so no descriptor is taken either), every write succeeds and nothing reaches the host.
TEST(NullDevice, OutputToItHoldsNoDescriptorAndWritesNothing) {
    // dup returns the lowest free descriptor, so closing the probe leaves that number as the next
    // to be given out. Getting the same number again after the create proves that the null device
    // took none.
    const int probe = dup(2);
    ASSERT_GE(probe, 0);
    close(probe);
    FileHandle file;
    ASSERT_EQ(CreateOrTruncate(file, "nul"), 0);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_LT(file.Descriptor(), 0);
    const int next = dup(2);
    EXPECT_EQ(next, probe) << "no descriptor is open for the null device";
    close(next);
    const std::vector<uint8_t> bytes(70000, 'z');
    EXPECT_EQ(WriteBlock(file, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    int64_t position = -1;
    int64_t length = -1;
    EXPECT_EQ(FilePosition(file, position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(FileLength(file, length), 0);
    EXPECT_EQ(length, 0);
    uint32_t got = 5;
    // The null pointer stands for a buffer that must not be touched: the read has to fail before
    // storing a byte.
    EXPECT_NE(ReadBlock(file, nullptr, 1, got), 0);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(WriteBlock(file, bytes.data(), 1), dos::kAccessDenied) << "closed";
}

// A regular file is read through a block read ahead; whatever the order of seeks,
// skips and reads, each gives exactly the bytes and counts a read at that offset gives.
TEST(FilePositions, ReadsThroughTheReadAheadBlockGiveTheFilesBytes) {
    TempDir dir;
    std::vector<uint8_t> bytes(300000);
    uint32_t x = 12345;
    // A generator with a fixed start gives the same varied bytes on each run, so data taken from a
    // wrong offset is very likely to differ and a failure can be repeated.
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    dir.Write("data", bytes);
    const auto size = static_cast<int64_t>(bytes.size());
    struct Step {
        enum Kind { Seek, Skip, Read } What;
        int64_t Value;  // the position, the distance or the count
    };
    // A forward scan in small pieces, reads across the block's end, a read larger than
    // a block, a search stepping backwards from the end, reads at and past the end.
    std::vector<Step> steps = {{Step::Read, 30}, {Step::Read, 70000}, {Step::Read, 4096}, {Step::Seek, 65530},
                               {Step::Read, 20}, {Step::Skip, 100000}, {Step::Read, 1}, {Step::Read, 140000},
                               {Step::Seek, 10}, {Step::Read, 65536}, {Step::Read, 65536}};
    // Makes 2000 steps back of 60 bytes with reads of 64, so neighbouring reads overlap by 4 bytes
    // and the scan crosses block boundaries from above.
    for (int64_t at = size - 64; at > size - 64 - 60 * 2000; at -= 60) {
        steps.push_back({Step::Seek, at});
        steps.push_back({Step::Read, 64});
    }
    for (int64_t at : {size - 5, size, size + 10}) {
        steps.push_back({Step::Seek, at});
        steps.push_back({Step::Read, 20});
    }
    FileHandle file;
    ASSERT_EQ(OpenForRead(file, dir.File("data")), 0);
    // A plain model of the position, moved by the same steps as the file and compared with it
    // after each one.
    int64_t expected = 0;
    std::vector<uint8_t> buffer;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        if (step.What == Step::Seek) {
            ASSERT_EQ(SeekTo(file, step.Value), 0);
            expected = step.Value;
        } else if (step.What == Step::Skip) {
            ASSERT_EQ(SkipForward(file, step.Value), 0);
            expected += step.Value;
        } else {
            buffer.assign(static_cast<std::size_t>(step.Value), 0);
            uint32_t got = 0;
            ASSERT_EQ(ReadBlock(file, buffer.data(), static_cast<uint32_t>(step.Value), got), 0);
            // Bytes left from the model's position, or 0 past the end. The read of 140000 starts
            // at 165551, so 134449 are left and that is the count expected; at size + 10 the
            // difference is negative and becomes 0.
            const int64_t left = std::max<int64_t>(0, size - expected);
            ASSERT_EQ(got, static_cast<uint32_t>(std::min(left, step.Value)));
            // The offset is capped at size because an iterator beyond the end would be invalid
            // even when got is 0.
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, bytes.begin() + std::min(expected, size)));
            expected += got;
        }
        // The position reported must be the one the caller has reached, not that of the host
        // descriptor, which reading ahead may have carried further.
        int64_t position = -1;
        ASSERT_EQ(FilePosition(file, position), 0);
        ASSERT_EQ(position, expected);
    }
}

TEST(SetFileDateTime, StampsTheModificationTimeAsLocalTime) {
    TempDir dir;
    struct Case {
        int Year, Month, Day, Hour, Minute, Second;
    };
    // Seconds are even because a DOS time counts them in steps of two; an odd one would come back
    // changed and differ from the mktime value.
    const std::vector<Case> cases = {
        {1995, 1, 5, 15, 7, 30}, {1980, 1, 1, 0, 0, 0}, {2000, 2, 29, 12, 0, 58},
        {2007, 7, 15, 23, 59, 58}, {2099, 12, 31, 6, 30, 2},
    };
    for (const auto& c : cases) {
        FileHandle file;
        ASSERT_EQ(CreateOrTruncate(file, dir.File("stamped")), 0);
        uint16_t date = testing::DosDate(c.Year, c.Month, c.Day);
        uint16_t time = testing::DosTime(c.Hour, c.Minute, c.Second);
        ASSERT_EQ(SetFileDateTime(file, date, time), 0);
        // Closed before the stat, so the check also shows that closing does not replace the stamp
        // with the current time.
        ASSERT_EQ(CloseFile(file), 0);
        struct tm local = {};
        local.tm_year = c.Year - 1900;
        local.tm_mon = c.Month - 1;
        local.tm_mday = c.Day;
        local.tm_hour = c.Hour;
        local.tm_min = c.Minute;
        local.tm_sec = c.Second;
        // Leaves it to mktime to decide whether summer time applies, so the January and July cases
        // hold in whatever zone the tests run.
        local.tm_isdst = -1;
        struct stat st;
        ASSERT_EQ(stat(dir.File("stamped").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, mktime(&local)) << c.Year << "-" << c.Month << "-" << c.Day;
    }
}

TEST(FindFirstFile, FindsRegularFilesOnlyCaseBlind) {
    TempDir dir;
    dir.Write("readme.txt", "x");
    std::filesystem::create_directories(dir.File("docs"));
    EXPECT_TRUE(FindFirstFile(dir.File("readme.txt")));
    EXPECT_TRUE(FindFirstFile(dir.Path() + "\\README.TXT"));
    // Even the exact name of a directory is not found, so a true result tells the caller that the
    // name is a regular file.
    EXPECT_FALSE(FindFirstFile(dir.File("docs")));
    EXPECT_FALSE(FindFirstFile(dir.Path() + "\\DOCS"));
    EXPECT_FALSE(FindFirstFile(dir.File("missing.txt")));
    EXPECT_FALSE(FindFirstFile(dir.File("nodir/readme.txt")));
    EXPECT_FALSE(FindFirstFile("C:\\README.TXT"));
}

// Names made from archive text: the target path in front is host text, the rest code
// page 437 converted to UTF-8; every operation finds the same host file.
TEST(NameCharsets, ArchiveTextAfterTheHostPrefixIsConvertedForEveryOperation) {
    TempDir dir;
    const std::string target = dir.Path() + "/ZIEL-\xC3\xA4";  // typed in UTF-8
    const std::string base = target + "\\";
    // The first member is the number of leading bytes taken as host text, here up to and including
    // the backslash; conversion starts with the byte after it.
    const NameCharset charset{base.size(), true};
    EXPECT_EQ(MakeDirectory(target, charset), 0);  // a start of the name: host text only
    // Byte 0x90 is a capital E with acute in code page 437 and becomes the two bytes C3 89 in
    // UTF-8. When editing these literals, note that a hex digit straight after \x90 would be read
    // as part of the escape.
    EXPECT_EQ(MakeDirectory(base + "DOC\x90", charset), 0);
    FileHandle file;
    ASSERT_EQ(CreateOrTruncate(file, base + "DOC\x90\\CAF\x90.TXT", charset), 0);
    ASSERT_EQ(WriteBlock(file, "x", 1), 0);
    CloseFile(file);
    EXPECT_TRUE(FileExists(target + "/DOC\xC3\x89/CAF\xC3\x89.TXT"));
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"ZIEL-\xC3\xA4"});

    EXPECT_TRUE(FindFirstFile(base + "DOC\x90\\CAF\x90.TXT", charset));
    EXPECT_TRUE(FindFirstFile(base + "doc\x90\\caf\x90.txt", charset));  // case-blind as ever
    EXPECT_FALSE(FindFirstFile(base + "DOC\x90\\CAF\x90.TXT"));          // the raw bytes are another name
    std::string host;
    ASSERT_EQ(HostPath(base + "DOC\x90\\CAF\x90.TXT", host, charset), 0);
    EXPECT_EQ(host, target + "/DOC\xC3\x89/CAF\xC3\x89.TXT");
    EXPECT_EQ(DeleteFile(base + "DOC\x90\\CAF\x90.TXT", charset), 0);
    EXPECT_FALSE(FileExists(target + "/DOC\xC3\x89/CAF\xC3\x89.TXT"));

    // Without a conversion the bytes are the name, as they always were.
    ASSERT_EQ(CreateOrTruncate(file, base + "RAW\x90"), 0);
    CloseFile(file);
    EXPECT_TRUE(FileExists(target + "/RAW\x90"));
    // The null device stays the null device.
    ASSERT_EQ(CreateOrTruncate(file, "NUL", charset), 0);
    // The name is shorter than the host prefix, so there is nothing to convert and it must still
    // be recognised as the device.
    EXPECT_TRUE(file.IsNullDevice());
}

}  // namespace
}  // namespace drelvan
