/*
 * Checks how extracted files reach the disk below an opened target directory. OpenTargetRoot gives
 * a descriptor for the target, OpenParentDirectory walks from it to the directory of one member,
 * and TemporaryOutput writes there under a temporary name until Commit gives the file its real
 * one. The tests run against real directories and look at what is left in them after each step.
 */
#include "drelx/target_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "fixtures/temp_dir.h"

namespace drelx {
namespace {

using drelvan::testing::FileExists;
using drelvan::testing::ReadFileBytes;
using drelvan::testing::TempDir;

// Lists one level, names only. Directory iteration has no fixed order, so the names are sorted to
// make comparisons with a literal list hold.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses EXPECT because fatal gtest assertions work only in functions returning void; after a failed
// split the path is still returned, and the test goes on.
TargetPath PathOf(const std::string& text) {
    TargetPath path;
    std::string why;
    EXPECT_TRUE(SplitTargetPath(text, path, why)) << text;
    return path;
}

TEST(DrelxTargetTree, ATemporaryFileBecomesTheFileOnlyWhenCommitted) {
    TempDir dir;
    UniqueFd root;
    ASSERT_EQ(OpenTargetRoot(dir.File("made/on/demand"), root), 0);
    UniqueFd parent;
    std::string why;
    // The directories A and B do not exist yet and are made by this call; FILE.TXT is only the
    // last part of the path and is not created here.
    ASSERT_EQ(OpenParentDirectory(root.Get(), PathOf("A/B/FILE.TXT"), parent, why), 0);
    {
        TemporaryOutput out;
        ASSERT_EQ(out.Create(parent.Get(), "FILE.TXT", 0644), 0);
        const std::string data = "kept";
        ASSERT_TRUE(out.Write(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        // One entry that is not FILE.TXT: the data sits in the same directory under another name,
        // so a reader never sees a half-written FILE.TXT.
        EXPECT_EQ(Entries(dir.File("made/on/demand/A/B")).size(), 1u);  // the temporary file alone
        EXPECT_FALSE(FileExists(dir.File("made/on/demand/A/B/FILE.TXT")));
        ASSERT_EQ(out.Commit(true, 817000000), 0);
    }
    // Listed after the scope has ended, so this also shows that the destructor leaves a committed
    // file in place.
    EXPECT_EQ(Entries(dir.File("made/on/demand/A/B")), (std::vector<std::string>{"FILE.TXT"}));
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("made/on/demand/A/B/FILE.TXT"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kept");
    struct stat st = {};
    ASSERT_EQ(stat(dir.File("made/on/demand/A/B/FILE.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 817000000);
}

TEST(DrelxTargetTree, AnUncommittedTemporaryFileIsRemovedAndTheOldFileKept) {
    TempDir dir;
    dir.Write("OLD.TXT", "old");
    UniqueFd root;
    ASSERT_EQ(OpenTargetRoot(dir.Path(), root), 0);
    {
        // Neither Commit nor Discard is called here, so the destructor has to remove the temporary
        // file; the next block does it through Discard.
        TemporaryOutput out;
        ASSERT_EQ(out.Create(root.Get(), "OLD.TXT", 0644), 0);
        const uint8_t byte = 'x';
        ASSERT_TRUE(out.Write(&byte, 1));
    }
    {
        TemporaryOutput out;
        ASSERT_EQ(out.Create(root.Get(), "OLD.TXT", 0644), 0);
        out.Discard();
    }
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"OLD.TXT"}));
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("OLD.TXT"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
}

TEST(DrelxTargetTree, LinksAndFilesOnThePathAreNotFollowed) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("target"));
    std::filesystem::create_directories(dir.File("elsewhere"));
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("target/LINK").c_str()), 0);
    dir.Write("target/PLAIN", "a file");
    UniqueFd root;
    ASSERT_EQ(OpenTargetRoot(dir.File("target"), root), 0);
    // A link directly above the file, a link with a missing level below it, and a plain file used
    // as a directory. Had LINK been followed, DEEPER could have been made in elsewhere, which the
    // check after the loop would show.
    for (const char* name : {"LINK/X.TXT", "LINK/DEEPER/X.TXT", "PLAIN/X.TXT"}) {
        UniqueFd parent;
        std::string why;
        const int error = OpenParentDirectory(root.Get(), PathOf(name), parent, why);
        // Either code is accepted, since the one the system reports for a link depends on the
        // flags it is opened with.
        EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << name << ": " << error;
        EXPECT_NE(why.find("is a symbolic link or a file"), std::string::npos) << why;
    }
    EXPECT_TRUE(Entries(dir.File("elsewhere")).empty());
    EXPECT_EQ(EntryAt(root.Get(), "LINK"), EntryKind::Other);  // the link itself, not its directory
    EXPECT_EQ(EntryAt(root.Get(), "PLAIN"), EntryKind::Other);
    EXPECT_EQ(EntryAt(root.Get(), "NOTHING"), EntryKind::None);
    // EEXIST is an error only when something other than a directory holds the name.
    EXPECT_EQ(MakeDirectoryAt(root.Get(), "PLAIN"), EEXIST);
    EXPECT_EQ(MakeDirectoryAt(root.Get(), "NEWDIR"), 0);
    EXPECT_EQ(MakeDirectoryAt(root.Get(), "NEWDIR"), 0);  // a directory already there is fine
    EXPECT_EQ(EntryAt(root.Get(), "NEWDIR"), EntryKind::Directory);
}

TEST(DrelxTargetTree, NoRoomErrors) {
    EXPECT_TRUE(IsNoRoomError(ENOSPC));
    EXPECT_TRUE(IsNoRoomError(EFBIG));
    EXPECT_TRUE(IsNoRoomError(EDQUOT));
    EXPECT_FALSE(IsNoRoomError(EACCES));
    EXPECT_FALSE(IsNoRoomError(EIO));
}

}  // namespace
}  // namespace drelx
