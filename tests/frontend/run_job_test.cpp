/*
 * Checks the text chosen for a final status, then runs whole view, test and extraction jobs on
 * small ZIP files built in a temporary directory. The fixture ties one engine, one front end and
 * one fake console together: a test sets the front end's mode and archive name, runs the job, and
 * compares the whole console text. Many tests then look at what the job leaves behind, such as
 * engine flags, the listing, the open archive file or files on disk. Engine and front end persist
 * between jobs within a test, so loops reset what the next job must not inherit.
 */
#include "frontend/run_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "fake_console.h"
#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"
#include "support/text.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::Bytes;
using testing::FakeConsole;
using testing::Member;
using testing::TempDir;

// Statuses that differ by 10000 share a text: 19906 reads like 9906, and 10000 is as silent as 0.
// The blank at the end of "Disk error " belongs to the message.
TEST(FinalMessageTest, ChosenByTheRemainder) {
    const struct {
        uint16_t Status;
        std::string_view Message;
    } cases[] = {
        {0, ""},
        {10000, ""},
        {19906, "No matching files"},
        {9906, "No matching files"},
        {3, "Path not found"},
        {101, "Insufficient disk space"},
        {8, "Insufficient memory"},
        {9964, "ZIP file format error"},
        {2926, ""},
        {2, "Disk error "},
        {5, "Disk error "},
        {30, "Disk error "},
        {100, "Disk error "},
        {152, "Disk error "},
        {9966, "Disk error "},
    };
    for (const auto& c : cases) EXPECT_EQ(FinalMessage(c.Status), c.Message) << c.Status;
}

// Members are destroyed in reverse order: the console goes before the front end it is attached to,
// and the directory outlives the engine, which may still hold an archive open there.
class RunJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        console.Attach(*fe);
        EngineInit(engine);
    }
    void TearDown() override { SetHeapBudget(std::nullopt); }

    // Runs the job on the archive file named in dir; gives the output after the archive line.
    void Run(const std::string& file) {
        fe->ZipFileName = PathString(dir.File(file));
        RunJob(*fe, engine);
    }
    // The two blanks before the comment are printed even when the archive has none.
    std::string ArchiveLine(const std::string& file, const std::string& comment = "") const {
        return "Searching   " + dir.File(file) + "  " + comment + "\r\n\n";
    }

    TempDir dir;
    Engine engine;
    std::unique_ptr<FrontEnd> fe = std::make_unique<FrontEnd>();
    FakeConsole console;
};

// The expected rows pin the formats: month and hour are not zero-filled, the year has two digits,
// 15:07 becomes 3:07p and 0:01 becomes 12:01a. Names appear as stored, in their own case and with
// the slash.
TEST_F(RunJobTest, ViewListsTheMembersWithTheArchiveCommentAndKeepsFileComments) {
    Member a = testing::StoredMember("Doc/A.txt", Bytes("alpha"));
    a.Comment = "first member";
    a.ModDate = testing::DosDate(1995, 1, 5);
    a.ModTime = testing::DosTime(15, 7, 0);
    Member b = testing::StoredMember("B.TXT", Bytes("bravo!"));
    b.ModDate = testing::DosDate(2007, 12, 24);
    b.ModTime = testing::DosTime(0, 1, 0);
    dir.Write("V.ZIP", ArchiveBuilder().Add(a).Add(b).ArchiveComment("Two members.").Build());
    fe->ViewMode = true;
    Run("V.ZIP");
    EXPECT_EQ(console.Output, ArchiveLine("V.ZIP", "Two members.") +
                                  "       5   1-05-95   3:07p  Doc/A.txt\n"
                                  "       6  12-24-07  12:01a  B.TXT\n");
    EXPECT_EQ(engine.StatusCode, 0);
    EXPECT_FALSE(engine.ArchiveFile.IsOpen()) << "closed after a successful job";
    EXPECT_TRUE(TestFlags(engine, ofFileComments | ofArchiveComment));
    EXPECT_FALSE(TestFlags(engine, ofRestorePaths));
    EXPECT_FALSE(engine.OnNameCheck || engine.OnEntryStart || engine.OnEntryDone || engine.OnProgress)
        << "the view installs only the archive hook";
    ASSERT_EQ(fe->Listing.Count, 2u);
    ASSERT_NE(fe->Listing.Head->Comment, nullptr);
    // Compared by its length of 12, so the check needs no terminator after the comment.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fe->Listing.Head->Comment), 12), "first member");
    // The listing outlives the job inside the front end, so the front end must go before the
    // blocks are counted.
    fe.reset();
    EXPECT_EQ(HeapBlocksInUse(), 0u) << "the listing's blocks are released with the front end";
}

TEST_F(RunJobTest, ViewWithoutAMatchSaysSo) {
    dir.Write("V.ZIP", ArchiveBuilder().AddStored("A.TXT", "a").Build());
    ASSERT_TRUE(AddSpec(PathString("*.C"), fe->FileSpecs));
    fe->ViewMode = true;
    Run("V.ZIP");
    EXPECT_EQ(console.Output, ArchiveLine("V.ZIP") + "No matching files\n");
    EXPECT_FALSE(engine.ArchiveFile.IsOpen());
}

// The message stands alone: the "Searching" line appears only once the archive has been accepted.
TEST_F(RunJobTest, TheArchiveCannotBeOpened) {
    fe->ViewMode = true;
    Run("MISSING.ZIP");
    EXPECT_EQ(console.Output, "Cannot open ZIP file\n");
}

// The empty file is shorter than the 22 bytes of an end record; the 300 bytes have room for one
// but hold no signature. All four jobs use one engine without a new EngineInit.
TEST_F(RunJobTest, AFileWithoutEndRecordIsNoZipFile) {
    dir.Write("EMPTY.ZIP", std::vector<uint8_t>());
    dir.Write("TEXT.ZIP", std::string(300, 'x'));
    for (bool view : {true, false}) {
        for (const char* file : {"EMPTY.ZIP", "TEXT.ZIP"}) {
            console.Output.clear();
            fe->ViewMode = view;
            Run(file);
            EXPECT_EQ(console.Output, "ZIP file not valid\n") << file << (view ? " /V" : "");
        }
    }
}

TEST_F(RunJobTest, AFailedJobLeavesItsMessageAndTheArchiveOpen) {
    struct Case {
        const char* Title;
        std::vector<uint8_t> Archive;
        std::string Message;
    };
    // A central header whose name runs past the end of the file: the directory is cut off.
    std::vector<uint8_t> truncated = ArchiveBuilder().AddStored("A.TXT", "a").Build();
    // Local header of 30 bytes, the 5 bytes of "A.TXT" and 1 byte of data put the central header
    // at offset 36.
    const std::size_t centralStart = 30 + 5 + 1;
    // Offset 28 is the low byte of the name length. The name starts at 36 + 46 = 82, so a length
    // of 200 instead of 5 would take it to byte 282.
    truncated[centralStart + 28] = 200;
    // Both archives keep their end record, so the job gets as far as the "Searching" line before
    // the directory fails.
    std::vector<Case> cases = {
        {"zip64_record_in_directory",
         ArchiveBuilder().AddStored("A.TXT", "a").DirectoryTrailer({0x50, 0x4B, 0x06, 0x06, 0, 0, 0, 0}).Build(),
         "ZIP file format error"},
        {"directory_cut_off", truncated, "Disk error "},
    };
    for (bool view : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Title) + (view ? " /V" : " /T"));
            dir.Write("BAD.ZIP", c.Archive);
            console.Output.clear();
            fe->ViewMode = view;
            fe->TestMode = !view;
            EngineInit(engine);
            Run("BAD.ZIP");
            EXPECT_EQ(console.Output, ArchiveLine("BAD.ZIP") + c.Message + "\n");
            EXPECT_TRUE(engine.ArchiveFile.IsOpen());
            // A failed job leaves this to its caller; the next case writes BAD.ZIP again and needs
            // an empty listing.
            CloseArchive(engine);
            FreeEntryList(fe->Listing);
        }
    }
}

TEST_F(RunJobTest, NoMemoryForTheListIsInsufficientMemory) {
    dir.Write("V.ZIP", ArchiveBuilder().AddStored("A.TXT", "a").AddStored("B.TXT", "b").Build());
    fe->ViewMode = true;
    SetHeapRequestLimit(1);  // the first node fits, the second does not
    Run("V.ZIP");
    // Cleared here because TearDown lifts only the budget, not the request limit.
    SetHeapRequestLimit(std::nullopt);
    EXPECT_EQ(console.Output, ArchiveLine("V.ZIP") + "Insufficient memory\n");
}

TEST_F(RunJobTest, TestModeInstallsEveryHookAndWritesNoFile) {
    dir.Write("T.ZIP", ArchiveBuilder()
                           .AddStored("Doc/A.TXT", "alpha")
                           .AddStored("B.TXT", std::string(20000, 'b'))
                           .ArchiveComment("hello")
                           .Build());
    fe->TestMode = true;
    testing::ScopedWorkingDirectory cwd(dir.Path());
    // Written as T.ZIP but asked for in lower case: the open must succeed regardless of case, and
    // the output repeats the name as given.
    fe->ZipFileName = PathString("t.zip");
    RunJob(*fe, engine);
    EXPECT_EQ(console.Output,
              "Searching   t.zip  hello\r\n\n"
              "Testing     DOC\\A.TXT  .\n"
              "Testing     B.TXT  .....\n");
    // Paths are restored in test mode too, which is why the output shows DOC\A.TXT, yet the checks
    // below find neither directory nor file.
    EXPECT_TRUE(TestFlags(engine, ofRestorePaths | ofArchiveComment));
    EXPECT_FALSE(TestFlags(engine, ofFileComments));
    EXPECT_FALSE(testing::DirectoryExists(dir.File("DOC")));
    EXPECT_FALSE(testing::FileExists(dir.File("B.TXT")));
    EXPECT_FALSE(engine.ArchiveFile.IsOpen());
}

// With neither view nor test mode set, the job extracts. The target path is put before the
// converted member name, and the job itself must create OUT and DOC.
TEST_F(RunJobTest, ExtractionGoesBelowTheTargetPath) {
    dir.Write("X.ZIP", ArchiveBuilder().AddStored("Doc/A.TXT", "alpha").Build());
    testing::ScopedWorkingDirectory cwd(dir.Path());
    fe->ZipFileName = PathString("X.ZIP");
    fe->TargetPath = PathString("OUT\\");
    RunJob(*fe, engine);
    EXPECT_EQ(console.Output, "Searching   X.ZIP  \r\n\nExtracting  OUT\\DOC\\A.TXT  .\n");
    EXPECT_EQ(testing::ReadFileBytes(dir.File("OUT/DOC/A.TXT")), Bytes("alpha"));
}

}  // namespace
}  // namespace drelvan
