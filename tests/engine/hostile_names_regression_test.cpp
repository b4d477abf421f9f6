// Regressions from hardening: stored names that tried to leave the target directory,
// and names holding a NUL byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::TempDir;

struct NameCase {
    std::string Stored;
    std::string Expected;  // below an empty base (the current directory)
};

// Removing a `..` component once could uncover a separator or a drive at the start:
// `\..\\X` became `\X`, which names the root of the file system.
TEST(HostileNamesRegression, RemovingDotDotNeverUncoversARootOrADrive) {
    const std::vector<NameCase> cases = {
        {"/..//X", "X"},
        {"\\..\\\\X", "X"},
        {"/../\\X/../../Y.TXT", "X\\Y.TXT"},
        {"../C:/X.TXT", "X.TXT"},
        {"..\\..\\D:\\..\\\\E.TXT", "E.TXT"},
        {"C:/../C:X.TXT", "X.TXT"},
        {"../../ESCAPE.TXT", "ESCAPE.TXT"},
        {"C:DRIVE.TXT", "DRIVE.TXT"},
        {"\\\\SERVER\\SHARE\\F.TXT", "SERVER\\SHARE\\F.TXT"},
        {"A/../B.TXT", "A\\B.TXT"},
        {"../", ""},
        {"..", ""},
    };
    Engine e;
    EngineInit(e);
    SetFlags(e, ofRestorePaths);
    for (const NameCase& c : cases) {
        SetOutputBasePath(e, PathString());
        EXPECT_EQ(OutputName(e, PathString(c.Stored)).Str(), c.Expected) << "stored name " << c.Stored;
        SetOutputBasePath(e, PathString("OUT"));
        EXPECT_EQ(OutputName(e, PathString(c.Stored)).Str(), "OUT\\" + c.Expected) << "stored name " << c.Stored;
    }
}

// End to end in the engine: the member named `/..//ROOTED.TXT` is written inside the
// current directory, never at the root.
TEST(HostileNamesRegression, AMemberNamedThroughDotDotToTheRootLandsInTheTarget) {
    TempDir dir;
    dir.Write("A.ZIP", ArchiveBuilder().AddStored("/..//DRELVAN-ROOTED.TXT", "inside").Build());
    testing::ScopedWorkingDirectory here(dir.Path());
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString("A.ZIP"));
    ASSERT_EQ(e.StatusCode, 0);
    SetFlags(e, ofRestorePaths);
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    CloseArchive(e);
    EXPECT_EQ(e.StatusCode, 0);
    EXPECT_EQ(testing::ReadFileBytes(dir.File("DRELVAN-ROOTED.TXT")), testing::Bytes("inside"));
    EXPECT_FALSE(testing::FileExists("/DRELVAN-ROOTED.TXT"));
}

// A NUL byte ends a stored name, as it would end a DOS name: the entry, its output
// file and everything after the name in the directory stay as they should.
TEST(HostileNamesRegression, ANulByteEndsTheStoredName) {
    TempDir dir;
    testing::Member cut = testing::StoredMember(std::string("ABC\0DEF.TXT", 11), testing::Bytes("cut"));
    cut.Comment = "comment after the name";
    testing::Member lead = testing::StoredMember(std::string("\0LEAD.TXT", 9), testing::Bytes("lead"));
    dir.Write("A.ZIP", ArchiveBuilder().Add(cut).Add(lead).AddStored("NEXT.TXT", "next").Build());

    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(dir.File("A.ZIP")));
    ASSERT_EQ(e.StatusCode, 0);
    SetFlags(e, ofFileComments);
    EntryList list;
    InitEntryList(list);
    SpecList specs;
    InitSpecList(specs);
    ScanCentralDirectory(e, list, specs);
    ASSERT_EQ(e.StatusCode, 0);
    ASSERT_EQ(list.Count, 3u);
    EXPECT_EQ(list.Head->Name.Str(), "ABC");
    ASSERT_NE(list.Head->Comment, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.Head->Comment), list.Head->Header.CommentLength),
              "comment after the name");
    EXPECT_TRUE(list.Head->Next->Name.Empty());
    EXPECT_EQ(list.Tail->Name.Str(), "NEXT.TXT");
    FreeEntryList(list);

    // Extracted: ABC holds the first member; the member whose name is empty can be no
    // file, and says so, and the run goes on.
    ClearFlags(e, ofFileComments);
    SetFlags(e, ofRestorePaths);
    SetOutputBasePath(e, PathString(dir.Path()));
    std::vector<uint16_t> statuses;
    SetOnEntryDone(e, [&statuses](const CentralHeader&, const PathString&, uint16_t status) {
        statuses.push_back(status);
        return true;
    });
    ExtractAll(e, specs);
    CloseArchive(e);
    EXPECT_EQ(e.StatusCode, 0);
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0, ecCannotCreate + EntryClass, 0}));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("ABC")), testing::Bytes("cut"));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("NEXT.TXT")), testing::Bytes("next"));
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

}  // namespace
}  // namespace drelvan
