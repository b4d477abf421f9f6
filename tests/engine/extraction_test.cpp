/*
 * Runs the extraction driver on archives built by the tests and checks the statuses, the hook
 * calls and the files left on disk. The fixture writes a built archive as A.ZIP and opens it; its
 * recording hooks then log to events_ and done_ while ExtractAll works through the members. The
 * usual order is Open, RecordingHooks, Extract, with CloseArchive before another Open. A test
 * steers the run through nameCheck_, entryDone_ and progressAnswer_, which the hooks read at each
 * call. The tests of OutputName need only an Engine, and the last group compares ExtractAll with a
 * single scan over many members.
 */
#include "engine/extraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/method_table.h"
#include "fixtures/archive_builder.h"
#include "fixtures/child_process.h"
#include "fixtures/temp_dir.h"
#include "fixtures/unprivileged_user.h"
#include "fixtures/zlib_deflate.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::Bytes;
using testing::DirectoryExists;
using testing::FileExists;
using testing::Member;
using testing::ReadFileBytes;
using testing::StoredMember;
using testing::TempDir;

// Gives -1 when the file cannot be examined, so a missing file does not match an expected stamp.
time_t MtimeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

struct Done {
    std::string Name;
    uint16_t Status;
};

// Runs the driver in a fresh directory that is also the working directory; the
// archive is A.ZIP there and the output names are relative to it.
class ExtractTest : public ::testing::Test {
protected:
    // dir_ is declared before cwd_, so the directory exists when cwd_ enters it and outlives cwd_
    // at the end. Changing the order of the two fields would break this.
    ExtractTest() : cwd_(dir_.Path()) {}
    void SetUp() override {
        EngineInit(e_);
        InitSpecList(specs_);
        // The baseline is taken after both inits, and TearDown compares with it after closing and
        // freeing everything the fixture owns.
        blocksBefore_ = HeapBlocksInUse();
    }
    void TearDown() override {
        // The limits are lifted first, so a test that ends early with a heap budget in force does
        // not carry it into the next test.
        SetHeapBudget(std::nullopt);
        SetHeapRequestLimit(std::nullopt);
        CloseArchive(e_);
        FreeSpecList(specs_);
        EXPECT_EQ(HeapBlocksInUse(), blocksBefore_) << "a block was left behind";
    }

    // Replaces A.ZIP on disk and opens it. The ASSERT leaves only this helper, not the calling
    // test, so a failed open is reported but the test's later lines still run.
    void Open(const ArchiveBuilder& builder) {
        dir_.Write("A.ZIP", builder.Build());
        OpenArchive(e_, "A.ZIP");
        ASSERT_EQ(e_.StatusCode, 0);
    }
    // The hooks of a front end that records what it is told and goes on.
    void RecordingHooks() {
        e_.OnArchiveOpened = [this](const PathString& name, const uint8_t*, uint16_t) {
            events_.push_back("opened " + name.Str());
        };
        e_.OnNameCheck = [this](const CentralHeader&, PathString& name) {
            // The name is logged before nameCheck_ can change it, so a check event shows the
            // proposed output name, while start and done show the one really used.
            events_.push_back("check " + name.Str());
            return nameCheck_ ? nameCheck_(name) : true;
        };
        e_.OnEntryStart = [this](uint8_t method, const PathString& name) {
            events_.push_back("start " + std::to_string(method) + " " + name.Str());
        };
        e_.OnProgress = [this](uint32_t done, uint32_t total) {
            events_.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
            return progressAnswer_;
        };
        e_.OnEntryDone = [this](const CentralHeader&, const PathString& name, uint16_t status) {
            events_.push_back("done " + name.Str() + " " + std::to_string(status));
            done_.push_back({name.Str(), status});
            // An unset entryDone_ answers true, which tells the driver to go on even after a
            // failed member. This differs from having no done hook at all, where the first failure
            // ends the run.
            return entryDone_ ? entryDone_(status) : true;
        };
    }
    void Extract(bool restorePaths = true, const std::string& base = "") {
        // The flag is only ever set here: passing false leaves a flag from an earlier call
        // standing, so a test that switches to bare names on the same engine has to clear it
        // itself.
        if (restorePaths) SetFlags(e_, ofRestorePaths);
        SetOutputBasePath(e_, PathString(base));
        ExtractAll(e_, specs_);
    }
    std::vector<uint16_t> Statuses() const {
        std::vector<uint16_t> s;
        for (const auto& d : done_) s.push_back(d.Status);
        return s;
    }
    bool Exists(const std::string& p) const { return FileExists(dir_.File(p)); }

    TempDir dir_;
    testing::ScopedWorkingDirectory cwd_;
    Engine e_;
    SpecList specs_;
    std::size_t blocksBefore_ = 0;
    std::vector<std::string> events_;
    std::vector<Done> done_;
    // Both functions are optional and are looked up when the hook runs, so they may be set after
    // RecordingHooks and changed between runs.
    std::function<bool(PathString&)> nameCheck_;
    std::function<bool(uint16_t)> entryDone_;
    bool progressAnswer_ = true;
};

TEST_F(ExtractTest, StoredMembersAreWrittenWithTheirBytesAndStamps) {
    Member one = StoredMember("ONE.TXT", Bytes("first"));
    one.ModDate = testing::DosDate(1995, 1, 5);
    // DOS times count in steps of two seconds, so the stamps use even seconds (30 and 58) and can
    // be compared exactly.
    one.ModTime = testing::DosTime(15, 7, 30);
    Member empty = StoredMember("EMPTY.TXT", {});
    empty.ModDate = testing::DosDate(2007, 7, 15);
    empty.ModTime = testing::DosTime(23, 59, 58);
    Open(ArchiveBuilder().Add(one).Add(empty));
    RecordingHooks();
    Extract();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(ReadFileBytes(dir_.File("ONE.TXT")), Bytes("first"));
    EXPECT_EQ(MtimeOf(dir_.File("ONE.TXT")), testing::DosStampTime(one.ModDate, one.ModTime));
    // The empty member: created empty and stamped; its CRC of 0 matches.
    ASSERT_TRUE(Exists("EMPTY.TXT"));
    EXPECT_TRUE(ReadFileBytes(dir_.File("EMPTY.TXT")).empty());
    EXPECT_EQ(MtimeOf(dir_.File("EMPTY.TXT")), testing::DosStampTime(empty.ModDate, empty.ModTime));
}

TEST_F(ExtractTest, TheHooksComeInTheirOrder) {
    Open(ArchiveBuilder().AddStored("A.TXT", std::vector<uint8_t>(5000, 'a')).AddStored("B.TXT", "b"));
    RecordingHooks();
    Extract(true, "OUT");
    EXPECT_EQ(e_.StatusCode, 0);
    // 5000 bytes are read through a buffer of 4096, hence progress at 4096 and again at 5000,
    // while the single byte of B.TXT gives one call. The names already carry the base and
    // backslashes when the check hook sees them.
    const std::vector<std::string> expected = {
        "opened A.ZIP",       "check OUT\\A.TXT",      "start 0 OUT\\A.TXT", "progress 4096/5000",
        "progress 5000/5000", "done OUT\\A.TXT 0",     "check OUT\\B.TXT",   "start 0 OUT\\B.TXT",
        "progress 1/1",       "done OUT\\B.TXT 0",
    };
    EXPECT_EQ(events_, expected);
    EXPECT_EQ(ReadFileBytes(dir_.File("OUT/A.TXT")).size(), 5000u);
}

TEST_F(ExtractTest, RefusedMembersCreateNoFileAndStillEndTheirLine) {
    struct Case {
        std::string Label;
        uint16_t Method, Version, Flags, Status;
    };
    // Only the low byte of the version counts and 20 is the highest accepted: 0x0319 has low byte
    // 0x19, which is 25 and refused, while 0x0B14 has 0x14, which is 20 and passes. Method and
    // version are judged before encryption, so an encrypted member with method 9 is reported as an
    // unknown method.
    const std::vector<Case> cases = {
        {"method 7", 7, 10, 0, ecUnknownMethod + EntryClass},
        {"method 9", 9, 10, 0, ecUnknownMethod + EntryClass},
        {"method 99", 99, 10, 0, ecUnknownMethod + EntryClass},
        {"version 21", 0, 21, 0, ecUnknownMethod + EntryClass},
        {"version 2.5, made-by byte set", 0, 0x0319, 0, ecUnknownMethod + EntryClass},
        {"version 20, high byte ignored", 0, 0x0B14, 0, 0},
        {"encrypted", 0, 10, 1, ecEncrypted + EntryClass},
        {"encrypted, method 9", 9, 10, 1, ecUnknownMethod + EntryClass},
        {"encrypted, version 30", 0, 30, 1, ecUnknownMethod + EntryClass},
        {"explode variant flags only", 0, 10, 6, 0},
    };
    for (const auto& c : cases) {
        // Files of the case before would make the Exists checks below meaningless, since an
        // accepted case leaves M.TXT behind.
        std::filesystem::remove(dir_.File("M.TXT"));
        std::filesystem::remove(dir_.File("NEXT.TXT"));
        done_.clear();
        Member m = StoredMember("M.TXT", Bytes("abc"));
        m.Method = c.Method;
        m.VersionNeeded = c.Version;
        m.Flags = c.Flags;
        Open(ArchiveBuilder().Add(m).AddStored("NEXT.TXT", "next"));
        RecordingHooks();
        Extract();
        EXPECT_EQ(e_.StatusCode, 0) << c.Label;
        // The second member must end with 0 in every case: a refusal costs only the member it
        // concerns.
        EXPECT_EQ(Statuses(), (std::vector<uint16_t>{c.Status, 0})) << c.Label;
        EXPECT_EQ(Exists("M.TXT"), c.Status == 0) << c.Label;
        EXPECT_TRUE(Exists("NEXT.TXT")) << c.Label;
        CloseArchive(e_);
    }
}

TEST_F(ExtractTest, EntryStartGetsTheLowByteOfTheMethod) {
    Member m = StoredMember("M.TXT", Bytes("abc"));
    // The hook gets 0x0108 cut to its low byte, 8, but the decoder is chosen by the whole value.
    // The member is therefore announced as method 8 and still refused as unknown. Event 2 is the
    // start, after opened and check.
    m.Method = 0x0108;
    Open(ArchiveBuilder().Add(m));
    RecordingHooks();
    Extract();
    EXPECT_EQ(events_[2], "start 8 M.TXT");
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{ecUnknownMethod + EntryClass}));
}

TEST_F(ExtractTest, VersionTwentyWithMethodEightIsAccepted) {
    // Both conditions skip the test and do not fail it: without a decoder for method 8 the member
    // would be refused, and without zlib there is no compressed data to feed it.
    if (DecoderFor(8) == nullptr) GTEST_SKIP() << "the Inflate decoder has not landed in the method table";
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib: no deflate stream to test with";
    std::vector<uint8_t> text = Bytes(std::string(3000, 'q') + "deflated member");
    Member m;
    m.Name = "D.TXT";
    m.Method = 8;
    m.VersionNeeded = 20;
    m.Data = testing::ZlibDeflate(text, 9);
    m.Uncompressed = text;
    Open(ArchiveBuilder().Add(m));
    RecordingHooks();
    Extract();
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0}));
    EXPECT_EQ(ReadFileBytes(dir_.File("D.TXT")), text);
}

TEST_F(ExtractTest, WrongDataKeepsTheStampedFileWithBadCrc) {
    Member m = StoredMember("BAD.TXT", Bytes("not what the crc says"));
    // The bytes are sound and only the recorded CRC is wrong, so the whole file is written before
    // the mismatch is found. It is kept and still gets its time stamp.
    m.Crc = 0x12345678;
    m.ModDate = testing::DosDate(2000, 2, 29);
    m.ModTime = testing::DosTime(12, 0, 0);
    Open(ArchiveBuilder().Add(m).AddStored("NEXT.TXT", "n"));
    RecordingHooks();
    Extract();
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{ecBadCrc + EntryClass, 0}));
    EXPECT_EQ(ReadFileBytes(dir_.File("BAD.TXT")), Bytes("not what the crc says"));
    EXPECT_EQ(MtimeOf(dir_.File("BAD.TXT")), testing::DosStampTime(m.ModDate, m.ModTime));
}

TEST_F(ExtractTest, ACompressedSizeRunningPastTheArchiveEndsWithBadCrc) {
    Member m = StoredMember("LONG.TXT", Bytes("short data"));
    // The member has ten bytes of data but claims a million, far more than the whole archive.
    // Running out of input inside the data is left to the CRC to judge; it does not give the short
    // read status that a missing local header gets.
    m.CompressedSize = 1000000;
    Open(ArchiveBuilder().Add(m));
    RecordingHooks();
    Extract();
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{ecBadCrc + EntryClass}));
    EXPECT_TRUE(Exists("LONG.TXT"));
}

TEST_F(ExtractTest, TestModeWritesToTheNullDeviceAndCreatesNothing) {
    Member bad = StoredMember("BAD.TXT", Bytes("bad"));
    bad.Crc = 1;
    Open(ArchiveBuilder().AddStored("GOOD.TXT", "good").Add(bad).AddStored("DOC/", "").AddStored("DOC/A.TXT", "a"));
    RecordingHooks();
    // Every output name becomes the null device, the directory entry's too, so decoding and CRC
    // checks run in full while the directory listing below still shows nothing but the archive.
    nameCheck_ = [](PathString& name) {
        name = "NUL";
        return true;
    };
    Extract();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0, ecBadCrc + EntryClass, 0, 0}));
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"A.ZIP"});
}

TEST_F(ExtractTest, ADirectoryEntryMakesItsDirectoryAndNoFile) {
    // The directory entry stands before the file inside it, and the last entry asks for a
    // directory one level deeper.
    Open(ArchiveBuilder().AddStored("DOC/", "").AddStored("DOC/A.TXT", "a").AddStored("DOC/SUB/", ""));
    RecordingHooks();
    Extract(true, "OUT");
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_TRUE(DirectoryExists(dir_.File("OUT/DOC")));
    EXPECT_TRUE(DirectoryExists(dir_.File("OUT/DOC/SUB")));
    EXPECT_EQ(ReadFileBytes(dir_.File("OUT/DOC/A.TXT")), Bytes("a"));
    EXPECT_EQ(events_[1], "check OUT\\DOC\\");
    EXPECT_EQ(events_[2], "start 0 OUT\\DOC\\");

    // Again, with everything there already: an existing directory counts as made.
    done_.clear();
    // ExtractAll can be run again on the archive that is still open; done_ was emptied so that
    // only the second run's statuses are compared.
    Extract(true, "OUT");
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0, 0, 0}));
}

TEST_F(ExtractTest, WithoutRestoredPathsADirectoryEntryDoesNothing) {
    Open(ArchiveBuilder().AddStored("DOC/", "").AddStored("DOC/A.TXT", "a"));
    RecordingHooks();
    // Without restored paths the entry DOC/ still reports status 0, but makes no directory, and
    // DOC/A.TXT is written under its bare name.
    Extract(false, "");
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0, 0}));
    EXPECT_FALSE(DirectoryExists(dir_.File("DOC")));
    EXPECT_EQ(ReadFileBytes(dir_.File("A.TXT")), Bytes("a"));
}

TEST_F(ExtractTest, OnNameCheckFalseSkipsTheMemberQuietly) {
    Open(ArchiveBuilder().AddStored("SKIP.TXT", "s").AddStored("KEEP.TXT", "k"));
    RecordingHooks();
    nameCheck_ = [](PathString& name) { return name.Str() != "SKIP.TXT"; };
    Extract();
    EXPECT_EQ(e_.StatusCode, 0);
    // The skipped member leaves its check event and nothing more: no start, no progress and no
    // done, so a front end that refuses a name gets no result for it.
    const std::vector<std::string> expected = {"opened A.ZIP", "check SKIP.TXT", "check KEEP.TXT",
                                               "start 0 KEEP.TXT", "progress 1/1", "done KEEP.TXT 0"};
    EXPECT_EQ(events_, expected);
    EXPECT_FALSE(Exists("SKIP.TXT"));
    EXPECT_TRUE(Exists("KEEP.TXT"));
}

TEST_F(ExtractTest, OnNameCheckMayRenameTheOutput) {
    Open(ArchiveBuilder().AddStored("OLD.TXT", "renamed"));
    RecordingHooks();
    nameCheck_ = [](PathString& name) {
        name = "NEW.TXT";
        return true;
    };
    Extract();
    EXPECT_EQ(ReadFileBytes(dir_.File("NEW.TXT")), Bytes("renamed"));
    EXPECT_FALSE(Exists("OLD.TXT"));
    // The done hook is given the changed name, not the one built from the archive.
    EXPECT_EQ(done_[0].Name, "NEW.TXT");
}

TEST_F(ExtractTest, OnEntryDoneDecidesWhetherTheRunGoesOn) {
    Member bad = StoredMember("BAD.TXT", Bytes("bad"));
    bad.Crc = 1;
    // The same three members serve all three runs below, so the outcome changes only with the
    // answer of the done hook. The failing one stands in the middle to show what happens to the
    // member after it.
    auto builder = ArchiveBuilder().AddStored("FIRST.TXT", "1").Add(bad).AddStored("LAST.TXT", "3");

    // False after a success: the run ends with status 0, the rest untouched.
    Open(builder);
    RecordingHooks();
    entryDone_ = [](uint16_t) { return false; };
    Extract();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0}));
    EXPECT_FALSE(Exists("BAD.TXT"));
    EXPECT_FALSE(Exists("LAST.TXT"));
    CloseArchive(e_);

    // False after a failure: the run ends with that status.
    done_.clear();
    Open(builder);
    RecordingHooks();
    // The first member passes and lets the run continue; the second fails, is answered with false,
    // and so its status becomes that of the whole job.
    entryDone_ = [](uint16_t status) { return status == 0; };
    Extract();
    EXPECT_EQ(e_.StatusCode, ecBadCrc + EntryClass);
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0, ecBadCrc + EntryClass}));
    EXPECT_FALSE(Exists("LAST.TXT"));
    CloseArchive(e_);

    // True after a failure: the status is cleared and the run ends with 0.
    done_.clear();
    Open(builder);
    RecordingHooks();
    entryDone_ = nullptr;
    Extract();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0, ecBadCrc + EntryClass, 0}));
    EXPECT_TRUE(Exists("LAST.TXT"));
}

TEST_F(ExtractTest, WithoutHooksTheRunStopsAtTheFirstFailedMember) {
    Member bad = StoredMember("BAD.TXT", Bytes("bad"));
    bad.Crc = 1;
    Open(ArchiveBuilder().AddStored("FIRST.TXT", "1").Add(bad).AddStored("LAST.TXT", "3"));
    // RecordingHooks is not called, so all hooks are empty. The failing member then decides by its
    // status alone: its file stays, as after any bad CRC, but LAST.TXT is never reached.
    Extract();
    EXPECT_EQ(e_.StatusCode, ecBadCrc + EntryClass);
    EXPECT_TRUE(Exists("FIRST.TXT"));
    EXPECT_TRUE(Exists("BAD.TXT"));
    EXPECT_FALSE(Exists("LAST.TXT"));

    CloseArchive(e_);
    // The second archive shows the other side: with status 0 after each member the run goes on
    // without hooks, and directories are still made.
    Open(ArchiveBuilder().AddStored("X/ONE.TXT", "1").AddStored("X/TWO.TXT", "2"));
    Extract();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_TRUE(Exists("X/ONE.TXT"));
    EXPECT_TRUE(Exists("X/TWO.TXT"));
}

TEST_F(ExtractTest, MembersThatCannotBeCreatedKeepOrClassifyTheirStatus) {
    std::filesystem::create_directories(dir_.File("ISDIR.TXT"));
    dir_.Write("AFILE", "in the way");
    Open(ArchiveBuilder()
             .AddStored("ISDIR.TXT", "x")     // a directory stands there: access denied
             .AddStored("AFILE/B.TXT", "x")   // a file where a directory should be: 3
             .AddStored("OK.TXT", "fine"));
    RecordingHooks();
    Extract();
    // Access denied is turned into the member status ecCannotCreate + EntryClass, whereas a path
    // not found keeps its DOS code unchanged. A front end can tell the two apart by the size of
    // the number.
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{ecCannotCreate + EntryClass, dos::kPathNotFound, 0}));
    EXPECT_EQ(ReadFileBytes(dir_.File("OK.TXT")), Bytes("fine"));  // the archive position was restored
    EXPECT_EQ(ReadFileBytes(dir_.File("AFILE")), Bytes("in the way"));
}

TEST_F(ExtractTest, ADriveOrAMissingTargetWithoutRestoredPathsKeepTheirStatus) {
    Open(ArchiveBuilder().AddStored("SUB/F.TXT", "x"));
    RecordingHooks();
    Extract(true, "C:");
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{dos::kInvalidDrive}));
    done_.clear();
    // Extract would not take the flag away, and with it set the missing target directory might be
    // made and the second half would test nothing.
    ClearFlags(e_, ofRestorePaths);
    // Without restored paths the target itself is not created either, so the file cannot be opened
    // and path not found comes back.
    Extract(false, "MISSING");
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{dos::kPathNotFound}));
    EXPECT_FALSE(DirectoryExists(dir_.File("MISSING")));
}

// As a user to whom permissions apply: every member below a target that may not be
// written is "Cannot create file", in a subdirectory or a directory entry as well.
TEST_F(ExtractTest, AnUnwritableTargetIsCannotCreate) {
    // The superuser can write to a directory whatever its mode, so the check needs an ordinary
    // user and is skipped where none can be used.
    testing::UnprivilegedUser user = testing::FindUnprivilegedUser();
    if (!user.SkipReason.empty()) GTEST_SKIP() << user.SkipReason;
    std::string closed = testing::OpenUpForUser(user, dir_.Path());
    if (!closed.empty()) GTEST_SKIP() << closed;
    std::filesystem::create_directories(dir_.File("LOCKED"));
    // Mode 0555 allows listing and entering but no writing, so neither files nor subdirectories
    // can be made in LOCKED.
    ASSERT_EQ(chmod(dir_.File("LOCKED").c_str(), 0555), 0);
    // The archive is written and opened before the switch of user. Its four members cover a plain
    // file, a file in a new subdirectory, a directory entry and one more file.
    Open(ArchiveBuilder().AddStored("F.TXT", "x").AddStored("SUB/G.TXT", "g").AddStored("D/", "").AddStored("H", "h"));
    int firstWrong = testing::RunAsUnprivileged(user, [&] {
        RecordingHooks();
        Extract(true, "LOCKED");
        const std::vector<uint16_t> expected(4, ecCannotCreate + EntryClass);
        if (Statuses() != expected) return 1;
        // The answer tells which check failed: 1 for a wrong list of statuses, 2 for a run that
        // did not end with 0.
        return e_.StatusCode == 0 ? 0 : 2;
    });
    EXPECT_EQ(firstWrong, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.File("LOCKED")));
}

TEST_F(ExtractTest, AFullDiskDeletesThePartialFileWith101) {
    std::vector<uint8_t> big(20000, 'f');
    Open(ArchiveBuilder().AddStored("BIG.BIN", big).AddStored("AFTER.TXT", "a"));
    // The limit on file size is set inside the child, so it does not hinder what this process
    // writes later. What the hooks record there stays in the child, which is why only the status
    // comes back, with 200 meaning that the limit could not be set.
    int status = testing::RunInChild([&] {
        if (!testing::LimitFileSize(5000)) return 200;
        RecordingHooks();
        // This front end goes on after success and after the four member statuses 19960 to 19963.
        // A short write is not among them, so the run stops and AFTER.TXT is never made.
        entryDone_ = [](uint16_t s) { return s == 0 || (s >= 19960 && s <= 19963); };
        Extract();
        return static_cast<int>(e_.StatusCode);
    });
    EXPECT_EQ(status, dos::kShortWrite);
    EXPECT_FALSE(Exists("BIG.BIN"));
    EXPECT_FALSE(Exists("AFTER.TXT"));
}

// The member replaces an existing file: a full disk, or an abort, leaves the old file
// exactly as it was, where a new file would have been deleted.
TEST_F(ExtractTest, AFailedOverwriteLeavesTheOldFile) {
    dir_.Write("BIG.BIN", "old big");
    dir_.Write("ABORTED.BIN", "old aborted");
    Open(ArchiveBuilder().AddStored("BIG.BIN", std::vector<uint8_t>(20000, 'f')).AddStored("ABORTED.BIN", "new"));
    int status = testing::RunInChild([&] {
        if (!testing::LimitFileSize(5000)) return 200;
        RecordingHooks();
        entryDone_ = [](uint16_t s) { return s == 0 || (s >= 19960 && s <= 19963); };
        Extract();
        return static_cast<int>(e_.StatusCode);
    });
    EXPECT_EQ(status, dos::kShortWrite);
    CloseArchive(e_);
    // The first run ended at BIG.BIN and never came to ABORTED.BIN, so that member gets an archive
    // of its own, now with a progress hook that refuses.
    Open(ArchiveBuilder().AddStored("ABORTED.BIN", "new"));
    RecordingHooks();
    progressAnswer_ = false;
    Extract();
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{ecUserAbort}));
    EXPECT_EQ(ReadFileBytes(dir_.File("BIG.BIN")), Bytes("old big"));
    EXPECT_EQ(ReadFileBytes(dir_.File("ABORTED.BIN")), Bytes("old aborted"));
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) entries += entry.exists();
    // Any temporary file left from either failed overwrite would raise the count above 3.
    EXPECT_EQ(entries, 3u) << "A.ZIP and the two old files, nothing beside them";
}

TEST_F(ExtractTest, AnAbortFromOnProgressDeletesTheFileWith2926) {
    Open(ArchiveBuilder().AddStored("ABORTED.BIN", std::vector<uint8_t>(10000, 'z')));
    RecordingHooks();
    // The refusal comes with 10000 bytes to extract, so the run is stopped in the middle of the
    // member. The file did not exist before and is therefore removed.
    progressAnswer_ = false;
    Extract();
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{ecUserAbort}));
    EXPECT_FALSE(Exists("ABORTED.BIN"));
}

TEST_F(ExtractTest, ALocalHeaderOutsideTheArchiveIs100AndCreatesNothing) {
    Member far = StoredMember("FAR.TXT", Bytes("x"));
    // Only the offset in the central directory is wrong, so opening and scanning succeed and the
    // error first shows when the member's local header is read.
    far.LocalHeaderOffset = 5000000;
    Open(ArchiveBuilder().Add(far));
    RecordingHooks();
    Extract();
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{dos::kShortRead}));
    EXPECT_FALSE(Exists("FAR.TXT"));
}

TEST_F(ExtractTest, NoMemoryForTheBuffersIs8AndCreatesNothing) {
    Open(ArchiveBuilder().AddStored("M.TXT", "m"));
    EntryList list;
    InitEntryList(list);
    // The scan is done before any budget is set, so its list is not charged to the room measured
    // below.
    ScanCentralDirectory(e_, list, specs_);
    ASSERT_EQ(e_.StatusCode, 0);
    std::size_t blocks = HeapBlocksInUse();
    // The two buffers take 8193 and 4096 bytes. The rooms tried allow neither, then one of them,
    // then all but the last byte of both. Where one was obtained and the other not, the block
    // count shows that it was given back.
    for (std::size_t room : {std::size_t{0}, std::size_t{8193}, std::size_t{8193 + 4095}}) {
        SetHeapBudget(HeapBytesInUse() + room);
        ExtractEntry(e_, list.Head->Header, "M.TXT");
        EXPECT_EQ(e_.StatusCode, dos::kInsufficientMemory) << room;
        EXPECT_EQ(HeapBlocksInUse(), blocks) << room;
        EXPECT_FALSE(Exists("M.TXT"));
    }
    SetHeapBudget(HeapBytesInUse() + 8193 + 4096);
    // With room for exactly both buffers the same call succeeds, and the status of 8 left by the
    // last failure is replaced by 0.
    ExtractEntry(e_, list.Head->Header, "M.TXT");
    EXPECT_EQ(e_.StatusCode, 0);
    SetHeapBudget(std::nullopt);
    FreeEntryList(list);
}

TEST_F(ExtractTest, ExtractEntriesPassesOverNodesThatAreNotSelected) {
    Open(ArchiveBuilder().AddStored("ONE.TXT", "1").AddStored("TWO.TXT", "2").AddStored("THREE.TXT", "3"));
    EntryList list;
    InitEntryList(list);
    ScanCentralDirectory(e_, list, specs_);
    ASSERT_EQ(e_.StatusCode, 0);
    // The middle node is switched off by hand, as a front end could do between scanning and
    // extracting; its neighbours must not be affected.
    list.Head->Next->Selected = false;
    RecordingHooks();
    e_.StatusCode = 99;  // ExtractEntries starts from 0 whatever stood before
    ExtractEntries(e_, list);
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Statuses(), (std::vector<uint16_t>{0, 0}));
    EXPECT_TRUE(Exists("ONE.TXT"));
    EXPECT_FALSE(Exists("TWO.TXT"));
    EXPECT_TRUE(Exists("THREE.TXT"));
    FreeEntryList(list);
}

TEST_F(ExtractTest, ExtractEntryRestoresTheArchivePosition) {
    Open(ArchiveBuilder().AddStored("M.TXT", std::vector<uint8_t>(7000, 'm')));
    EntryList list;
    InitEntryList(list);
    ScanCentralDirectory(e_, list, specs_);
    ASSERT_EQ(e_.StatusCode, 0);
    // 123 stands for any position a caller may have been reading at. ExtractEntry has to move to
    // the member's data and must come back to it.
    ASSERT_EQ(SeekTo(e_.ArchiveFile, 123), 0);
    ExtractEntry(e_, list.Head->Header, "M.TXT");
    EXPECT_EQ(e_.StatusCode, 0);
    int64_t position = 0;
    ASSERT_EQ(FilePosition(e_.ArchiveFile, position), 0);
    EXPECT_EQ(position, 123);
    // The buffers belong to the engine only while a member is being extracted; both pointers are
    // null again afterwards.
    EXPECT_EQ(e_.OutWindow, nullptr);
    EXPECT_EQ(e_.InBuffer, nullptr);
    FreeEntryList(list);
}

TEST_F(ExtractTest, ExtractAllReadsNoFileCommentsAndRestoresTheFlags) {
    Member m = StoredMember("M.TXT", Bytes("m"));
    m.Comment = std::string(1000, 'c');
    Open(ArchiveBuilder().Add(m));
    // The flag for file comments is on, so ExtractAll has to switch it off for its own scan and
    // put it back. A scan that did read the 1000 bytes would use up room the buffers need.
    SetFlags(e_, ofFileComments | ofArchiveComment);
    // Room for the scan's node and the two buffers, but not for the file comment.
    SetHeapBudget(HeapBytesInUse() + 8193 + 4096 + 600);
    Extract();
    EXPECT_EQ(e_.StatusCode, 0);
    // ofRestorePaths is in the expected value because Extract sets it before the run.
    EXPECT_EQ(e_.OptionFlags, ofFileComments | ofArchiveComment | ofRestorePaths);
    EXPECT_TRUE(Exists("M.TXT"));
}

TEST_F(ExtractTest, AScanThatFindsNothingEndsTheJobBeforeAnyMember) {
    ASSERT_TRUE(AddSpec("*.EXE", specs_));
    Open(ArchiveBuilder().AddStored("A.TXT", "a"));
    RecordingHooks();
    Extract();
    EXPECT_EQ(e_.StatusCode, ecNoMatchingFiles + EntryClass);
    // The opened hook comes before the selection is known, so it is called even when no member
    // matches. No check event may follow it.
    EXPECT_EQ(events_, std::vector<std::string>{"opened A.ZIP"});
}

TEST_F(ExtractTest, RestoredPathsAreMadeBelowTheTarget) {
    std::filesystem::create_directories(dir_.File("out"));
    Open(ArchiveBuilder().AddStored("DIR/SUB/FILE.TXT", "deep"));
    RecordingHooks();
    Extract(true, "OUT");  // the lower-case target is found case-blind
    EXPECT_EQ(done_[0].Name, "OUT\\DIR\\SUB\\FILE.TXT");
    EXPECT_EQ(ReadFileBytes(dir_.File("out/DIR/SUB/FILE.TXT")), Bytes("deep"));
    // The test counts on a file system that tells case apart: a second directory OUT beside out
    // would mean that the existing one was missed.
    EXPECT_FALSE(DirectoryExists(dir_.File("OUT")));
}

// On a UTF-8 host the code page names of members are created in UTF-8 below a target
// path that stays as typed; UTF-8 names are created as they are.
TEST_F(ExtractTest, OnAUtf8HostCodePageNamesAreCreatedInUtf8BelowTheTargetAsTyped) {
    Member flagged = StoredMember("\xE2\x82\xAC_for.txt", Bytes("euro"));
    // Bit 0x0800 marks the stored name as UTF-8, so this name must not go through the code page
    // conversion the other two need.
    flagged.Flags = 0x0800;
    Open(ArchiveBuilder()
             .Add(StoredMember("D\x9A/CAF\x90.TXT", Bytes("cafe")))
             .Add(StoredMember("D\x9A/", {}))
             .Add(flagged));
    RecordingHooks();
    SetHostNames(e_, HostCharset::Utf8);
    // The target is already UTF-8. Converting it together with the member names would spoil its
    // last letter, so only the part below the base is translated: 0x9A becomes C3 9C and 0x90
    // becomes C3 89.
    Extract(true, "ZIEL-\xC3\xA4");
    EXPECT_EQ(e_.StatusCode, 0);
    ASSERT_EQ(done_.size(), 3u);
    // The engine keeps its names in the archive's terms.
    EXPECT_EQ(done_[0].Name, "ZIEL-\xC3\xA4\\D\x9A\\CAF\x90.TXT");
    EXPECT_EQ(ReadFileBytes(dir_.File("ZIEL-\xC3\xA4/D\xC3\x9C/CAF\xC3\x89.TXT")), Bytes("cafe"));
    EXPECT_TRUE(DirectoryExists(dir_.File("ZIEL-\xC3\xA4/D\xC3\x9C")));
    EXPECT_EQ(ReadFileBytes(dir_.File("ZIEL-\xC3\xA4/\xE2\x82\xAC_for.txt")), Bytes("euro"));
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) top.push_back(entry.path().filename());
    std::sort(top.begin(), top.end());
    // A target converted by mistake would appear here as an extra directory.
    EXPECT_EQ(top, (std::vector<std::string>{"A.ZIP", "ZIEL-\xC3\xA4"}));
}

TEST_F(ExtractTest, HostileNamesNeverWriteOutsideTheTarget) {
    std::filesystem::create_directories(dir_.File("T/IN"));
    // The names try to climb with .., start at the root, name a drive or a network path, climb
    // from inside a directory, or are far too long.
    const std::vector<std::string> names = {
        "../../X1", "/ETC/X2", "C:\\X3", "A/../../X4", "\\\\X5", "C:X6", "..\\X7", "IN/../../X8",
        std::string(300, 'L'),
    };
    ArchiveBuilder builder;
    for (const auto& n : names) builder.AddStored(n, "hostile");
    Open(builder);
    RecordingHooks();
    {
        // The working directory is T/IN only inside this block, with an empty base, so every name
        // is resolved from there. The archive was opened earlier and is not looked up by name
        // again.
        testing::ScopedWorkingDirectory inside(dir_.File("T/IN"));
        SetFlags(e_, ofRestorePaths);
        SetOutputBasePath(e_, "");
        ExtractAll(e_, specs_);
    }
    EXPECT_EQ(e_.StatusCode, 0);
    for (const auto& d : done_) EXPECT_EQ(d.Status, 0) << d.Name;
    // Everything landed below T/IN; nothing beside the archive outside it.
    std::size_t outside = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
        std::string p = entry.path().string();
        // Counts regular files that are neither below T/IN nor the archive itself. The two spare
        // levels above T/IN lie within dir_, so a file that climbed one or two steps would be
        // seen.
        if (entry.is_regular_file() && p.find("/T/IN/") == std::string::npos && !p.ends_with("/A.ZIP")) ++outside;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_TRUE(FileExists(dir_.File("T/IN/X1")));
    EXPECT_TRUE(FileExists(dir_.File("T/IN/ETC/X2")));
    EXPECT_TRUE(FileExists(dir_.File("T/IN/X3")));
    EXPECT_TRUE(FileExists(dir_.File("T/IN/A/X4")));
    EXPECT_TRUE(FileExists(dir_.File("T/IN/" + std::string(79, 'L'))));
}

TEST(OutputName, BuildsTheNameBelowTheBase) {
    struct Case {
        std::string Base;
        bool Restore;
        std::string Stored, Expected;
    };
    // 69 letters and the added separator make 70, so the 12 characters of DIR/NAME.TXT would reach
    // 82. The cut at 79 leaves DIR\NAME. behind the base.
    const std::string base70(69, 'B');
    // Parts that are exactly .. are dropped without removing the part before them, so A/../../X
    // becomes A\X. A single dot and names that merely contain dots stay. A colon ends a drive
    // part, which is why A\B:C gives C as a bare name. Bare names are cut to 64 characters and the
    // whole path to 79.
    const std::vector<Case> cases = {
        {"OUT", true, "DIR/SUB/FILE.TXT", "OUT\\DIR\\SUB\\FILE.TXT"},
        {"OUT", false, "DIR/SUB/FILE.TXT", "OUT\\FILE.TXT"},
        {"OUT\\", true, "FILE.TXT", "OUT\\FILE.TXT"},
        {"", true, "/ETC/PASSWD", "ETC\\PASSWD"},
        {"", false, "/ETC/PASSWD", "PASSWD"},
        {"OUT", true, "../../X", "OUT\\X"},
        {"OUT", true, "A/../../X", "OUT\\A\\X"},
        {"OUT", true, "C:\\X", "OUT\\X"},
        {"OUT", true, "c:/X", "OUT\\X"},
        {"OUT", true, "C:X", "OUT\\X"},
        {"OUT", false, "C:X", "OUT\\X"},
        {"OUT", false, "A\\B:C", "OUT\\C"},
        {"C:", true, "X.TXT", "C:X.TXT"},
        {"OUT", true, "DOC/", "OUT\\DOC\\"},
        {"OUT", true, "A/./B", "OUT\\A\\.\\B"},
        {"OUT", true, "A..B/..C", "OUT\\A..B\\..C"},
        {base70, true, "DIR/NAME.TXT", (base70 + "\\DIR/NAME.TXT").substr(0, 79)},
        {"", false, std::string(70, 'N'), std::string(64, 'N')},
        {"", true, std::string(300, 'N'), std::string(79, 'N')},
    };
    for (const auto& c : cases) {
        Engine e;
        if (c.Restore) SetFlags(e, ofRestorePaths);
        SetOutputBasePath(e, PathString(c.Base));
        std::string expected = c.Expected;
        // Expected names may be written with either slash, because they are turned into
        // backslashes before the comparison.
        for (char& ch : expected) {
            if (ch == '/') ch = '\\';
        }
        EXPECT_EQ(OutputName(e, PathString(c.Stored)).Str(), expected)
            << "base " << c.Base << " stored " << c.Stored << (c.Restore ? " restored" : " bare");
    }
}

TEST(OutputName, TheCutsOfAUtf8NameFallBetweenCharacters) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        bool Restore;
        std::string Stored;
        bool Utf8;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {true, std::string(74, 'N') + euro + "X", true, "OUT\\" + std::string(74, 'N')},
        {true, std::string(74, 'N') + euro + "X", false, ("OUT\\" + std::string(74, 'N') + euro).substr(0, 79)},
        {true, std::string(72, 'N') + euro + "X", true, "OUT\\" + std::string(72, 'N') + euro},
        {false, std::string(62, 'N') + euro + "X", true, "OUT\\" + std::string(62, 'N')},  // the 64 bytes of a bare name
        {false, std::string(62, 'N') + euro + "X", false, ("OUT\\" + std::string(62, 'N') + euro).substr(0, 68)},
        {true, "A\xE2\x82", true, "OUT\\A\xE2\x82"},  // not cut: an invalid end stays
    };
    for (const Case& c : cases) {
        Engine e;
        if (c.Restore) SetFlags(e, ofRestorePaths);
        SetOutputBasePath(e, "OUT");
        EXPECT_EQ(OutputName(e, PathString(c.Stored), c.Utf8).Str(), c.Expected) << c.Stored << " utf8 " << c.Utf8;
    }
}

TEST(OutputName, SetOutputBasePathEndsTheBaseInASeparator) {
    Engine e;
    SetOutputBasePath(e, "");
    EXPECT_EQ(e.OutputBasePath.Str(), "");
    SetOutputBasePath(e, "C:");
    EXPECT_EQ(e.OutputBasePath.Str(), "C:");
    SetOutputBasePath(e, "OUT");
    EXPECT_EQ(e.OutputBasePath.Str(), "OUT\\");
}

}  // namespace
}  // namespace drelvan

namespace drelvan {
namespace {

// More members than ExtractAll reads back at a time (512), with every third one left
// out by the pattern, so that batches end on selected and on unselected members.
ArchiveBuilder ManyMembers(int count) {
    ArchiveBuilder builder;
    for (int i = 0; i < count; ++i) {
        std::string name = "M" + std::to_string(i) + (i % 3 == 2 ? ".DAT" : ".TXT");
        builder.AddStored(name, "member " + std::to_string(i));
    }
    return builder;
}

// The position of the central header of member index in bytes.
std::size_t CentralHeaderAt(const std::vector<uint8_t>& bytes, int index) {
    const uint8_t signature[4] = {0x50, 0x4B, 0x01, 0x02};
    auto at = bytes.begin();
    for (int i = 0; i <= index; ++i) {
        at = std::search(i == 0 ? bytes.begin() : at + 4, bytes.end(), signature, signature + 4);
    }
    return static_cast<std::size_t>(at - bytes.begin());
}

// Adds two ways to run the same job on the fixture's engine and open archive. Each empties the
// records first and returns copies, so the results of both can be held side by side.
class ManyMembersTest : public ExtractTest {
protected:
    // Runs the job the way ExtractAll is defined by: one scan into a list, then
    // ExtractEntries over it; returns its events and status.
    std::pair<std::vector<std::string>, uint16_t> ScanThenExtract() {
        events_.clear();
        done_.clear();
        SetFlags(e_, ofRestorePaths);
        // A directory of its own keeps the reference files apart from those of ExtractAll, so
        // neither run overwrites the other's output.
        SetOutputBasePath(e_, PathString("REF"));
        EntryList list;
        InitEntryList(list);
        ScanCentralDirectory(e_, list, specs_);
        if (e_.StatusCode == 0) ExtractEntries(e_, list);
        FreeEntryList(list);
        return {events_, e_.StatusCode};
    }
    std::pair<std::vector<std::string>, uint16_t> ExtractAllInto(const std::string& base) {
        events_.clear();
        done_.clear();
        Extract(true, base);
        return {events_, e_.StatusCode};
    }
    // The events of one run with the base directory's name taken out.
    static std::vector<std::string> WithoutBase(std::vector<std::string> events, const std::string& base) {
        for (auto& event : events) {
            for (std::size_t at; (at = event.find(base + "\\")) != std::string::npos;) event.erase(at, base.size() + 1);
        }
        return events;
    }
};

TEST_F(ManyMembersTest, ExtractAllGivesTheHooksFilesAndStatusOfOneScanAndItsList) {
    ASSERT_TRUE(AddSpec("*.TXT", specs_));
    Open(ManyMembers(1300));
    RecordingHooks();
    auto [reference, referenceStatus] = ScanThenExtract();
    auto [events, status] = ExtractAllInto("OUT");
    EXPECT_EQ(status, referenceStatus);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(events.size(), reference.size());
    EXPECT_EQ(WithoutBase(events, "OUT"), WithoutBase(reference, "REF"));
    // The members are read back in several batches, but the front end must hear of the archive
    // only once.
    EXPECT_EQ(std::count(events.begin(), events.end(), "opened A.ZIP"), 1);
    // None of these numbers leaves 2 when divided by 3, so all of them are .TXT members that the
    // pattern selects. 511 and 513 lie on either side of the first 512 directory entries.
    for (int i : {0, 511, 513, 769, 1299}) {
        std::string name = "M" + std::to_string(i) + ".TXT";
        EXPECT_EQ(ReadFileBytes(dir_.File("OUT/" + name)), Bytes("member " + std::to_string(i))) << name;
    }
    EXPECT_FALSE(Exists("OUT/M2.DAT"));
}

TEST_F(ManyMembersTest, ADamagedHeaderLateInTheDirectoryStopsTheJobBeforeAnyMember) {
    std::vector<uint8_t> bytes = ManyMembers(1300).Build();
    // Member 1000 lies beyond the first 512, so a driver that extracted each batch as soon as it
    // was read would already have written files. The single event expected below shows that the
    // whole directory is scanned first.
    std::size_t at = CentralHeaderAt(bytes, 1000);
    bytes[at + 2] = 0x06;  // a ZIP64 end record's signature where member 1000's header starts
    bytes[at + 3] = 0x06;
    dir_.Write("A.ZIP", bytes);
    OpenArchive(e_, "A.ZIP");
    ASSERT_EQ(e_.StatusCode, 0);
    RecordingHooks();
    auto [events, status] = ExtractAllInto("OUT");
    EXPECT_EQ(status, ecFormatError);
    EXPECT_EQ(events, std::vector<std::string>{"opened A.ZIP"});
    EXPECT_FALSE(DirectoryExists(dir_.File("OUT")));
}

TEST_F(ManyMembersTest, AStopAtTheEndOfABatchEndsTheJob) {
    Open(ManyMembers(1100));
    RecordingHooks();
    // The front end stops after the 512th member, whose status is 0.
    int seen = 0;
    // The answer turns false at the 512th call, for member 511. The stop falls on the last member
    // of a batch with status 0, so the status alone cannot tell the driver to end; it has to
    // remember the answer.
    entryDone_ = [&seen](uint16_t) { return ++seen < 512; };
    auto [events, status] = ExtractAllInto("OUT");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, 512);
    EXPECT_TRUE(Exists("OUT/M511.TXT"));
    EXPECT_FALSE(Exists("OUT/M512.TXT"));
}

TEST_F(ManyMembersTest, WithoutTheDoneHookAFailedLastMemberOfABatchEndsTheJobWithItsStatus) {
    ArchiveBuilder builder;
    for (int i = 0; i < 700; ++i) {
        Member m = StoredMember("M" + std::to_string(i) + ".TXT", Bytes("m"));
        // Index 511 is the 512th member, the last of the first batch. Its failure must still count
        // when the next batch would begin.
        if (i == 511) m.Method = 7;  // tokenized: not decoded
        builder.Add(m);
    }
    Open(builder);
    SetFlags(e_, ofRestorePaths);
    SetOutputBasePath(e_, PathString("OUT"));
    // No hooks are set, so the failed member has to end the job by its status alone, and that
    // status must not be reset on the way out.
    ExtractAll(e_, specs_);
    EXPECT_EQ(e_.StatusCode, ecUnknownMethod + EntryClass);
    EXPECT_TRUE(Exists("OUT/M510.TXT"));
    EXPECT_FALSE(Exists("OUT/M512.TXT"));
}

}  // namespace
}  // namespace drelvan
