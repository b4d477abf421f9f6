#include "support/host_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "support/platform.h"

namespace drelvan {
namespace {

using testing::TempDir;

// The names of dir in the order the host lists them.
std::vector<std::string> InDirectoryOrder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    return names;
}

struct timespec ModifiedTime(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// Sets the directory's modification time back to when, as if nothing had changed in it.
void RestoreModifiedTime(const std::string& path, const struct timespec& when) {
    struct timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Lets the host's coarse clock move on, so that a change shows in a directory's time.
void LetTheClockMove() { usleep(30000); }

TEST(HostDirectories, FindsTheExactNameElseTheFirstEqualIgnoringCaseWithItsKind) {
    TempDir dir;
    dir.Write("readme.txt", "lower");
    dir.Write("README.TXT", "upper");
    dir.Write("Notes", "notes");
    ASSERT_EQ(mkdir(dir.File("SubDir").c_str(), 0755), 0);
    std::string first;
    for (const std::string& name : InDirectoryOrder(dir.Path())) {
        if (name == "readme.txt" || name == "README.TXT") {
            first = name;
            break;
        }
    }
    struct Case {
        std::string Component;
        HostDirectories::Answer Answer;
        std::string Found;
        EntryKind Kind;
    };
    using A = HostDirectories::Answer;
    const std::vector<Case> cases = {
        {"README.TXT", A::Found, "README.TXT", EntryKind::File},
        {"readme.txt", A::Found, "readme.txt", EntryKind::File},
        {"ReadMe.Txt", A::Found, first, EntryKind::File},
        {"NOTES", A::Found, "Notes", EntryKind::File},
        {"subdir", A::Found, "SubDir", EntryKind::Directory},
        {"MISSING", A::Missing, "", EntryKind::Unknown},
        {"README.TX", A::Missing, "", EntryKind::Unknown},
    };
    HostDirectories dirs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Component);
        std::string found;
        EntryKind kind = EntryKind::Unknown;
        EXPECT_EQ(dirs.Find(dir.Path(), c.Component, found, kind), c.Answer);
        if (c.Answer != A::Found) continue;
        EXPECT_EQ(found, c.Found);
        EXPECT_EQ(kind, c.Kind);
    }
    std::string found;
    EntryKind kind = EntryKind::Unknown;
    EXPECT_EQ(dirs.Find(dir.File("Notes"), "X", found, kind), A::NoListing) << "a file is no directory";
    EXPECT_EQ(dirs.Find(dir.File("GONE"), "X", found, kind), A::NoListing);
}

// The program's own entries go into the listing as they are made and removed; the
// directory is not read again for them (an entry slipped in by someone else whose
// change left the directory's time as it was stays unseen), while a real change by
// someone else is seen at the next refresh.
TEST(HostDirectories, KeptCurrentAsTheProgramMakesAndRemovesEntries) {
    TempDir dir;
    for (int i = 0; i < 300; ++i) dir.Write("old" + std::to_string(i) + ".txt", "old");
    LetTheClockMove();
    HostDirectories dirs;
    NameCharset lookups;
    lookups.Directories = &dirs;
    const std::string base = dir.Path() + "\\";
    EXPECT_TRUE(FindFirstFile(base + "OLD7.TXT", lookups));

    const struct timespec before = ModifiedTime(dir.Path());
    dir.Write("sneaked.txt", "unseen");
    RestoreModifiedTime(dir.Path(), before);

    FileHandle file;
    for (int i = 0; i < 50; ++i) {
        dirs.Refresh();
        const std::string name = base + "NEW" + std::to_string(i) + ".TXT";
        ASSERT_EQ(CreateOrTruncate(file, name, lookups), 0);
        ASSERT_EQ(CloseFile(file), 0);
        EXPECT_TRUE(FindFirstFile(base + "new" + std::to_string(i) + ".txt", lookups)) << i;
    }
    ASSERT_EQ(MakeDirectory(base + "MADE", lookups), 0);
    EXPECT_TRUE(FindDirectory(base + "made", lookups));
    EXPECT_FALSE(FindFirstFile(base + "made", lookups));
    ASSERT_EQ(DeleteFile(base + "OLD7.TXT", lookups), 0);
    EXPECT_FALSE(FindFirstFile(base + "old7.txt", lookups));
    // A replacement through a temporary file leaves the old name and no temporary one.
    {
        TemporaryFile temporary;
        ASSERT_EQ(temporary.Create(file, base + "OLD8.TXT", lookups), 0);
        ASSERT_EQ(WriteBlock(file, "new", 3), 0);
        ASSERT_EQ(CloseFile(file), 0);
        ASSERT_EQ(temporary.Replace(), 0);
    }
    dirs.Refresh();
    EXPECT_TRUE(FindFirstFile(base + "OLD8.TXT", lookups));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("old8.txt")), testing::Bytes("new"));
    EXPECT_FALSE(FindFirstFile(base + "SNEAKED.TXT", lookups)) << "the directory was read again";

    LetTheClockMove();
    dir.Write("extra.txt", "by someone else");
    std::filesystem::remove(dir.File("old9.txt"));
    EXPECT_FALSE(FindFirstFile(base + "EXTRA.TXT", lookups)) << "checked once between refreshes";
    dirs.Refresh();
    EXPECT_TRUE(FindFirstFile(base + "EXTRA.TXT", lookups));
    EXPECT_TRUE(FindFirstFile(base + "SNEAKED.TXT", lookups));
    EXPECT_FALSE(FindFirstFile(base + "OLD9.TXT", lookups));
    EXPECT_TRUE(FindFirstFile(base + "NEW49.TXT", lookups));
}

// Many names made and removed in turn: every lookup stays right while the table grows
// and reuses the slots of removed names.
TEST(HostDirectories, ManyMadeAndRemovedNamesAreAllFoundRight) {
    TempDir dir;
    HostDirectories dirs;
    NameCharset lookups;
    lookups.Directories = &dirs;
    const std::string base = dir.Path() + "\\";
    FileHandle file;
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(CreateOrTruncate(file, base + "F" + std::to_string(i), lookups), 0);
        ASSERT_EQ(CloseFile(file), 0);
        if (i % 3 == 0) {
            ASSERT_EQ(DeleteFile(base + "f" + std::to_string(i / 2), lookups), 0) << i;
        }
    }
    dirs.Refresh();
    HostDirectories fresh;  // reads the directory as it is now
    NameCharset direct;
    direct.Directories = &fresh;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = base + "f" + std::to_string(i);
        ASSERT_EQ(FindFirstFile(name, lookups), FindFirstFile(name, direct)) << i;
        ASSERT_EQ(FindFirstFile(name, lookups), testing::FileExists(dir.File("F" + std::to_string(i)))) << i;
    }
}

// Names of every length up to the host's 255 bytes, read from the directory and made by
// the program, so that names end exactly at and run up to the end of the listing's
// blocks: each is found under its own name and ignoring case, and no other is.
TEST(HostDirectories, NamesOfEveryLengthAreFoundAcrossTheListingsBlocks) {
    TempDir dir;
    auto nameOf = [](int i) {
        std::string name = "N" + std::to_string(i) + "_";
        name.resize(static_cast<std::size_t>(name.size() + (i * 37) % 240), 'x');
        return name;
    };
    for (int i = 0; i < 400; ++i) dir.Write(nameOf(i), "r");
    HostDirectories dirs;
    NameCharset lookups;
    lookups.Directories = &dirs;
    const std::string base = dir.Path() + "\\";
    FileHandle file;
    for (int i = 400; i < 800; ++i) {  // the listing is read at the first, the rest are added
        ASSERT_EQ(CreateOrTruncate(file, base + nameOf(i), lookups), 0) << i;
        ASSERT_EQ(CloseFile(file), 0);
    }
    for (int i = 0; i < 800; ++i) {
        std::string upper = nameOf(i);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_TRUE(FindFirstFile(base + nameOf(i), lookups)) << i;
        ASSERT_TRUE(FindFirstFile(base + upper, lookups)) << i;
        ASSERT_FALSE(FindFirstFile(base + nameOf(i) + "y", lookups)) << i;
    }
}

}  // namespace
}  // namespace drelvan
