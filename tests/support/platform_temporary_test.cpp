// Temporary files that replace an existing file: made beside it with its permission
// bits, renamed onto it only when asked, removed on every other path.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/unprivileged_user.h"
#include "support/platform.h"

namespace drelvan {
namespace {

using testing::Bytes;
using testing::ReadFileBytes;
using testing::TempDir;

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Dos(const TempDir& dir, const std::string& name) { return dir.Path() + "\\" + name; }

TEST(TemporaryFile, IsMadeBesideTheOldFileAndReplacesItOnlyWhenAsked) {
    TempDir dir;
    dir.Write("old.txt", "old");
    ASSERT_EQ(chmod(dir.File("old.txt").c_str(), 0640), 0);
    FileHandle file;
    TemporaryFile temp;
    ASSERT_EQ(temp.Create(file, Dos(dir, "OLD.TXT")), 0);
    EXPECT_TRUE(temp.Exists());
    ASSERT_EQ(WriteBlock(file, "new", 3), 0);
    ASSERT_EQ(CloseFile(file), 0);
    // Beside it until now, with its bits; the old file untouched.
    std::vector<std::string> entries = Entries(dir.Path());
    ASSERT_EQ(entries.size(), 2u);
    const std::string beside = entries[0] == "old.txt" ? entries[1] : entries[0];
    struct stat st = {};
    ASSERT_EQ(stat(dir.File(beside).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFileBytes(dir.File("old.txt")), Bytes("old"));

    EXPECT_EQ(temp.Replace(), 0);
    EXPECT_FALSE(temp.Exists());
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"old.txt"});  // under the name found
    EXPECT_EQ(ReadFileBytes(dir.File("old.txt")), Bytes("new"));
    ASSERT_EQ(stat(dir.File("old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TemporaryFile, RemovedOrDroppedItLeavesTheOldFileAsItWas) {
    TempDir dir;
    dir.Write("OLD.TXT", "old");
    {
        FileHandle file;
        TemporaryFile temp;
        ASSERT_EQ(temp.Create(file, Dos(dir, "OLD.TXT")), 0);
        ASSERT_EQ(WriteBlock(file, "partial", 7), 0);
        temp.Remove();  // while still open
        EXPECT_FALSE(temp.Exists());
        EXPECT_EQ(temp.Replace(), dos::kFileNotFound);  // nothing left to put in place
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"OLD.TXT"});
    {
        FileHandle file;
        auto temp = std::make_unique<TemporaryFile>();
        ASSERT_EQ(temp->Create(file, Dos(dir, "OLD.TXT")), 0);
        ASSERT_EQ(CloseFile(file), 0);
        EXPECT_EQ(Entries(dir.Path()).size(), 2u);
        temp.reset();  // its owner goes away without a Replace
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(ReadFileBytes(dir.File("OLD.TXT")), Bytes("old"));
}

TEST(TemporaryFile, OnlyAnExistingRegularFileThatMayBeWrittenIsReplaced) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("ADIR"));
    FileHandle file;
    TemporaryFile temp;
    EXPECT_EQ(temp.Create(file, Dos(dir, "MISSING.TXT")), dos::kFileNotFound);
    EXPECT_EQ(temp.Create(file, Dos(dir, "ADIR")), dos::kFileNotFound);
    EXPECT_EQ(temp.Create(file, "NUL"), dos::kFileNotFound);
    EXPECT_EQ(temp.Create(file, "C:\\X.TXT"), dos::kInvalidDrive);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(temp.Exists());
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"ADIR"});
}

// Several at once, up to the number the interrupt handler keeps; one more cannot be
// made, since a Ctrl-C could not remove it.
TEST(TemporaryFile, AsManyAtOnceAsCtrlCCanRemove) {
    TempDir dir;
    std::vector<std::unique_ptr<TemporaryFile>> temps;
    std::vector<std::unique_ptr<FileHandle>> files;
    uint16_t status = 0;
    for (int i = 0; i < 10 && status == 0; ++i) {
        dir.Write("F" + std::to_string(i), "old");
        temps.push_back(std::make_unique<TemporaryFile>());
        files.push_back(std::make_unique<FileHandle>());
        status = temps.back()->Create(*files.back(), Dos(dir, "F" + std::to_string(i)));
    }
    EXPECT_EQ(status, dos::kAccessDenied);
    EXPECT_GE(temps.size(), 2u);
    EXPECT_LT(temps.size(), 10u);
    temps.clear();
    files.clear();
    for (const std::string& e : Entries(dir.Path())) EXPECT_EQ(e[0], 'F') << e;
    // The slots are free again.
    FileHandle file;
    TemporaryFile temp;
    EXPECT_EQ(temp.Create(file, Dos(dir, "F0")), 0);
}

// In a large directory, whose names the platform keeps, replacing a file keeps the
// kept names right: the temporary name is not found afterwards, the others are.
TEST(TemporaryFile, ALargeDirectoryIsLookedUpRightAfterAReplacement) {
    TempDir dir;
    for (int i = 0; i < 1200; ++i) dir.Write("file" + std::to_string(i), "old");
    usleep(30000);
    ASSERT_TRUE(FindFirstFile(Dos(dir, "FILE7")));
    for (int round = 0; round < 3; ++round) {
        FileHandle file;
        TemporaryFile temp;
        ASSERT_EQ(temp.Create(file, Dos(dir, "FILE7")), 0);
        ASSERT_EQ(CloseFile(file), 0);
        ASSERT_EQ(temp.Replace(), 0);
    }
    EXPECT_TRUE(FindFirstFile(Dos(dir, "FILE7")));
    EXPECT_TRUE(FindFirstFile(Dos(dir, "FILE1199")));
    for (const std::string& e : Entries(dir.Path())) {
        EXPECT_EQ(e.rfind("file", 0), 0u) << e;
    }
    FileHandle file;
    ASSERT_EQ(CreateOrTruncate(file, Dos(dir, "FILE8")), 0);  // found case-blind, not doubled
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(Entries(dir.Path()).size(), 1200u);
}

// As a user to whom permissions apply: a file that may not be written is not replaced,
// though its directory would allow the rename, and no temporary file can be made in a
// directory that may not be written, though the file itself may be.
TEST(TemporaryFile, AFileThatMayNotBeWrittenOrADirectoryThatMayNotIsAccessDenied) {
    testing::UnprivilegedUser user = testing::FindUnprivilegedUser();
    if (!user.SkipReason.empty()) GTEST_SKIP() << user.SkipReason;
    TempDir dir;
    std::string closed = testing::OpenUpForUser(user, dir.Path(), true);
    if (!closed.empty()) GTEST_SKIP() << closed;
    dir.Write("RO.TXT", "old");
    ASSERT_EQ(chmod(dir.File("RO.TXT").c_str(), 0444), 0);
    std::filesystem::create_directories(dir.File("FIXED"));
    dir.Write("FIXED/RW.TXT", "old");
    ASSERT_EQ(chmod(dir.File("FIXED/RW.TXT").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.File("FIXED").c_str(), 0555), 0);
    int firstWrong = testing::RunAsUnprivileged(user, [&] {
        FileHandle file;
        TemporaryFile temp;
        if (temp.Create(file, Dos(dir, "RO.TXT")) != dos::kAccessDenied) return 1;
        if (temp.Create(file, Dos(dir, "FIXED\\RW.TXT")) != dos::kAccessDenied) return 2;
        if (file.IsOpen() || temp.Exists()) return 3;
        return 0;
    });
    EXPECT_EQ(firstWrong, 0) << "that check (1-based) failed";
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"FIXED", "RO.TXT"}));
    EXPECT_EQ(Entries(dir.File("FIXED")), std::vector<std::string>{"RW.TXT"});
    EXPECT_EQ(ReadFileBytes(dir.File("RO.TXT")), Bytes("old"));
}

}  // namespace
}  // namespace drelvan
