#include "select/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/unprivileged_user.h"

namespace drelvan {
namespace {

using testing::DirectoryExists;
using testing::FileExists;
using testing::ReadFileBytes;
using testing::ScopedWorkingDirectory;
using testing::TempDir;

TEST(MakeOutputBasePath, EndsInASeparatorUnlessEmpty) {
    struct Case {
        std::string In, Out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"C:", "C:"},
        {"OUT", "OUT\\"},
        {"OUT\\", "OUT\\"},
        {"A\\B", "A\\B\\"},
        {std::string(78, 'P'), std::string(78, 'P') + "\\"},
        {std::string(79, 'P'), std::string(79, 'P')},  // the cut removes the backslash
    };
    for (const auto& c : cases) EXPECT_EQ(MakeOutputBasePath(PathString(c.In)).Str(), c.Out) << c.In;
}

// Every case runs in a fresh directory that is also the working directory, so that
// the DOS names below are relative to it.
class CreateOutputFileTest : public ::testing::Test {
protected:
    CreateOutputFileTest() : cwd_(dir_.Path()) {}
    uint16_t Create(const std::string& name, bool restorePaths) {
        FileHandle file;
        uint16_t status = CreateOutputFile(file, PathString(name), restorePaths);
        EXPECT_EQ(file.IsOpen(), status == 0) << name;
        if (status == 0) {
            EXPECT_EQ(WriteBlock(file, "data", 4), 0);
            EXPECT_EQ(CloseFile(file), 0);
        }
        return status;
    }
    bool Dir(const std::string& p) const { return DirectoryExists(dir_.File(p)); }
    // Every entry below the directory, relative to it, sorted.
    std::vector<std::string> Tree() const {
        std::vector<std::string> tree;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
            tree.push_back(e.path().lexically_relative(dir_.Path()).string());
        }
        std::sort(tree.begin(), tree.end());
        return tree;
    }
    bool File(const std::string& p) const { return FileExists(dir_.File(p)); }

    TempDir dir_;
    ScopedWorkingDirectory cwd_;
};

TEST_F(CreateOutputFileTest, ANameWithoutDirectoriesIsCreatedOrTruncated) {
    EXPECT_EQ(Create("FILE.TXT", true), 0);
    EXPECT_TRUE(File("FILE.TXT"));
    dir_.Write("OLD.TXT", "a much longer old content");
    FileHandle file;
    ASSERT_EQ(CreateOutputFile(file, "OLD.TXT", false), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_TRUE(ReadFileBytes(dir_.File("OLD.TXT")).empty());
}

TEST_F(CreateOutputFileTest, MissingDirectoriesAreMadeFromTheOutermostInwards) {
    EXPECT_EQ(Create("DIR1\\DIR2\\FILE", true), 0);
    EXPECT_TRUE(Dir("DIR1/DIR2"));
    EXPECT_EQ(ReadFileBytes(dir_.File("DIR1/DIR2/FILE")), testing::Bytes("data"));

    // DIR1 exists: its creation reports 5 and is passed over.
    EXPECT_EQ(Create("DIR1\\OTHER\\FILE", true), 0);
    EXPECT_TRUE(File("DIR1/OTHER/FILE"));
    EXPECT_EQ(Create("DIR1\\DIR2\\FILE2", true), 0);
    EXPECT_TRUE(File("DIR1/DIR2/FILE2"));

    // Forward slashes separate the levels as backslashes do, also when they are mixed.
    EXPECT_EQ(Create("DIR1/DIR2/FILE3", true), 0);
    EXPECT_TRUE(File("DIR1/DIR2/FILE3"));
    EXPECT_EQ(Create("FWD/MIXED\\DEEP/FILE", true), 0);
    EXPECT_TRUE(File("FWD/MIXED/DEEP/FILE"));
}

TEST_F(CreateOutputFileTest, ExistingDirectoriesAreFoundCaseBlind) {
    std::filesystem::create_directories(dir_.File("out/sub"));
    EXPECT_EQ(Create("OUT\\SUB\\NEW\\FILE.TXT", true), 0);
    EXPECT_TRUE(File("out/sub/NEW/FILE.TXT"));
    EXPECT_FALSE(Dir("OUT"));
}

TEST_F(CreateOutputFileTest, WithRestorePathsClearNoDirectoryIsMade) {
    EXPECT_EQ(Create("DIR1\\DIR2\\FILE", false), dos::kPathNotFound);
    EXPECT_FALSE(Dir("DIR1"));
}

TEST_F(CreateOutputFileTest, ForwardSlashesSeparateLevelsAndEmptyComponentsMakeNothing) {
    // A target path typed with `/` (A/B) before the `\` the output name adds.
    EXPECT_EQ(Create("A/B\\X.TXT", true), 0);
    EXPECT_TRUE(File("A/B/X.TXT"));
    // Repeated separators: the empty components between them are no directories.
    EXPECT_EQ(Create("OUT//\\SUB/\\F.TXT", true), 0);
    EXPECT_TRUE(File("OUT/SUB/F.TXT"));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"A", "A/B", "A/B/X.TXT", "OUT", "OUT/SUB", "OUT/SUB/F.TXT"}));
}

TEST_F(CreateOutputFileTest, ANameThatCanOnlyNameADirectoryIsAccessDeniedAtOnce) {
    for (const char* name : {"", "OUT\\", "OUT/", "OUT\\SUB\\", "\\"}) {
        EXPECT_EQ(Create(name, true), dos::kAccessDenied) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << "no directory is made for such a name";
}

TEST_F(CreateOutputFileTest, AFileWhereADirectoryShouldStandGivesPathNotFound) {
    dir_.Write("A", "a file");
    EXPECT_EQ(Create("A\\B\\FILE", true), dos::kPathNotFound);
    EXPECT_EQ(ReadFileBytes(dir_.File("A")), testing::Bytes("a file"));
    EXPECT_EQ(Create("A\\FILE", true), dos::kPathNotFound);
}

TEST_F(CreateOutputFileTest, ADirectoryWhereTheFileShouldStandIsAccessDenied) {
    std::filesystem::create_directories(dir_.File("D/X"));
    EXPECT_EQ(Create("D\\X", true), dos::kAccessDenied);
    EXPECT_EQ(Create("D", true), dos::kAccessDenied);
}

TEST_F(CreateOutputFileTest, TheRootAndADriveAreNeverCreated) {
    // A drive names nothing on the host: the first create fails with 15 and is final.
    EXPECT_EQ(Create("C:\\NEWDIR\\FILE", true), dos::kInvalidDrive);
    EXPECT_EQ(Create("C:FILE", true), dos::kInvalidDrive);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
    // A leading backslash starts at the host's root: the levels below it are made.
    std::string absolute = dir_.Path();
    for (char& c : absolute) {
        if (c == '/') c = '\\';
    }
    ASSERT_LT(absolute.size() + 20, kPathCapacity);
    EXPECT_EQ(Create(absolute + "\\ROOTED\\FILE", true), 0);
    EXPECT_TRUE(File("ROOTED/FILE"));
}

// As a user to whom permissions apply: a level that may not be made ends the creation
// with 82, which the engine reports as "Cannot create file", never as a missing path.
TEST_F(CreateOutputFileTest, ADirectoryThatCannotBeMadeEndsWithItsStatus) {
    testing::UnprivilegedUser user = testing::FindUnprivilegedUser();
    if (!user.SkipReason.empty()) GTEST_SKIP() << user.SkipReason;
    std::string closed = testing::OpenUpForUser(user, dir_.Path());
    if (!closed.empty()) GTEST_SKIP() << closed;
    std::filesystem::create_directories(dir_.File("LOCKED"));
    ASSERT_EQ(chmod(dir_.File("LOCKED").c_str(), 0555), 0);
    int firstWrong = testing::RunAsUnprivileged(user, [] {
        FileHandle file;
        // LOCKED exists (5, passed over); LOCKED\SUB may not be made.
        if (CreateOutputFile(file, "LOCKED\\SUB\\DEEP\\FILE", true) != dos::kCannotMake) return 1;
        if (CreateOutputFile(file, "LOCKED\\FILE", true) != dos::kAccessDenied) return 2;
        if (CreateDirectoryPath("LOCKED\\SUB\\") != dos::kCannotMake) return 3;
        if (CreateDirectoryPath("LOCKED\\") != 0) return 4;  // there already
        return 0;
    });
    EXPECT_EQ(firstWrong, 0) << "that call (1-based) gave another status";
    EXPECT_TRUE(std::filesystem::is_empty(dir_.File("LOCKED")));
}

TEST_F(CreateOutputFileTest, CreateDirectoryPathMakesTheLastLevelAndRejectsAFileInTheWay) {
    EXPECT_EQ(CreateDirectoryPath("A\\B/C"), 0);  // no final separator, `/` among the levels
    EXPECT_TRUE(Dir("A/B/C"));
    EXPECT_EQ(CreateDirectoryPath("A\\\\B\\D\\\\"), 0);  // repeated separators
    EXPECT_TRUE(Dir("A/B/D"));
    dir_.Write("A/F", "a file");
    EXPECT_EQ(CreateDirectoryPath("A\\F\\"), dos::kAccessDenied);  // the directory itself: in the way
    EXPECT_EQ(CreateDirectoryPath("a\\f"), dos::kAccessDenied);
    EXPECT_EQ(CreateDirectoryPath("A\\F\\G\\"), dos::kPathNotFound);  // a level above it: no path
    EXPECT_EQ(ReadFileBytes(dir_.File("A/F")), testing::Bytes("a file"));
    EXPECT_EQ(CreateDirectoryPath("\\"), 0);  // the root is never made
    EXPECT_EQ(CreateDirectoryPath("C:"), dos::kInvalidDrive);
}

TEST_F(CreateOutputFileTest, CreateDirectoryPathMakesEveryLevel) {
    EXPECT_EQ(CreateDirectoryPath("A\\B\\C\\"), 0);
    EXPECT_TRUE(Dir("A/B/C"));
    EXPECT_EQ(CreateDirectoryPath("A\\B\\C\\"), 0);  // all there already
    EXPECT_EQ(CreateDirectoryPath("a\\b\\D\\"), 0);  // found case-blind
    EXPECT_TRUE(Dir("A/B/D"));
    EXPECT_EQ(CreateDirectoryPath(""), 0);
    dir_.Write("F", "file");
    EXPECT_EQ(CreateDirectoryPath("F\\G\\"), dos::kPathNotFound);
    EXPECT_EQ(CreateDirectoryPath("C:\\X\\"), dos::kInvalidDrive);
}

}  // namespace
}  // namespace drelvan
