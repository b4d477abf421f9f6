// The engine as a caller sees it: everything here comes from engine/engine.h alone,
// and the checks follow what that header promises a caller (the order of the hook
// calls, what their answers do, the status left behind, who frees what).
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::Bytes;
using testing::Member;
using testing::TempDir;

// A stored member of 10,000 bytes (three blocks of output), one with a wrong CRC,
// one with method 7 and one encrypted, in that central-directory order.
std::vector<uint8_t> MixedArchive() {
    std::vector<uint8_t> big(10000);
    // The cast keeps the low eight bits, so byte 37 is 259 - 256 = 3 and the pattern repeats every
    // 256 bytes.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    Member badCrc = testing::StoredMember("DOC/BAD.TXT", Bytes("damaged"));
    // The data itself stays intact, so the member decodes to its end and fails only at the CRC
    // comparison.
    badCrc.Crc = 0x12345678;
    badCrc.Comment = "a file comment";
    Member method7 = testing::StoredMember("TOKEN.DAT", Bytes("x"));
    method7.Method = 7;
    Member encrypted = testing::StoredMember("SECRET.TXT", Bytes("y"));
    // Bit 0 of the flags marks a ZIP member as encrypted. The stored byte is not really encrypted,
    // as the test needs only the mark.
    encrypted.Flags = 1;
    return ArchiveBuilder()
        .AddStored("BIG.BIN", big)
        .Add(badCrc)
        .Add(method7)
        .Add(encrypted)
        .ArchiveComment("archive comment")
        .Build();
}

// The destructor body runs before the members are destroyed, and dir, declared first, goes last.
// The archive is therefore closed before its folder is removed.
struct Job {
    TempDir dir;
    Engine engine;
    SpecList specs;

    // The result of opening is left in engine.StatusCode and not checked here; a test that depends
    // on it asserts it first.
    explicit Job(const std::vector<uint8_t>& archive) {
        InstallHeapFailurePolicy();
        dir.Write("ARC.ZIP", archive);
        EngineInit(engine);
        InitSpecList(specs);
        OpenArchive(engine, PathString(dir.File("ARC.ZIP")));
    }
    ~Job() {
        CloseArchive(engine);
        FreeSpecList(specs);
    }
};

TEST(EnginePublicApi, ListingScanKeepsTheSelectedMembersWithCommentsForTheCaller) {
    Job job(MixedArchive());
    ASSERT_EQ(job.engine.StatusCode, 0);
    ASSERT_TRUE(AddSpec("*.TXT", job.specs));
    // ofArchiveComment is what brings the comment to the opened hook. The next test leaves it out
    // and gets a null pointer with length 0.
    SetFlags(job.engine, ofArchiveComment | ofFileComments);
    std::vector<std::string> opened;
    SetOnArchiveOpened(job.engine, [&](const PathString& name, const uint8_t* comment, uint16_t length) {
        // The text is built from pointer and length, so nothing here relies on a terminating zero.
        opened.push_back(name.Str() + "|" + std::string(reinterpret_cast<const char*>(comment), length));
    });

    EntryList list;
    InitEntryList(list);
    ScanCentralDirectory(job.engine, list, job.specs);
    EXPECT_EQ(job.engine.StatusCode, 0);
    EXPECT_EQ(opened, std::vector<std::string>{job.dir.File("ARC.ZIP") + "|archive comment"});
    // Two of the four members match *.TXT. DOC/BAD.TXT counts although it lies in a folder, and
    // the list keeps directory order, so it is the head and SECRET.TXT the tail.
    ASSERT_EQ(list.Count, 2u);
    EXPECT_EQ(list.Head->Name, "DOC/BAD.TXT");  // as stored: `/` and case kept
    // This has to be an assertion, because the next line reads through the pointer.
    ASSERT_NE(list.Head->Comment, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.Head->Comment), list.Head->Header.CommentLength),
              "a file comment");
    EXPECT_EQ(list.Tail->Name, "SECRET.TXT");
    // An encrypted member is listed like the others; encryption makes a member fail only when it
    // is extracted.
    EXPECT_EQ(list.Tail->Header.Flags & 1, 1);
    // The list is freed before the heap count, so that its entries and comments are not among the
    // blocks counted.
    FreeEntryList(list);
    EXPECT_EQ(list.Head, nullptr);
    EXPECT_EQ(HeapBlocksInUse(), 2u);  // the specification's node and directory text, owned by job.specs

    // A selection that matches nothing.
    SpecList none;
    // A second list is needed because job.specs still holds *.TXT, which would match.
    InitSpecList(none);
    ASSERT_TRUE(AddSpec("*.XYZ", none));
    InitEntryList(list);
    ScanCentralDirectory(job.engine, list, none);
    EXPECT_EQ(job.engine.StatusCode, ecNoMatchingFiles + EntryClass);
    // The remainder gives back the bare code because the code is smaller than EntryClass, so a
    // caller can remove the class this way.
    EXPECT_EQ(job.engine.StatusCode % EntryClass, ecNoMatchingFiles);
    FreeEntryList(list);
    FreeSpecList(none);
}

TEST(EnginePublicApi, TestingRunsTheHooksInTheDocumentedOrderAndWritesNothing) {
    Job job(MixedArchive());
    ASSERT_EQ(job.engine.StatusCode, 0);
    SetFlags(job.engine, ofRestorePaths | ofFileComments);
    SetOutputBasePath(job.engine, "OUT");
    std::vector<std::string> trace;
    SetOnArchiveOpened(job.engine, [&](const PathString&, const uint8_t* comment, uint16_t length) {
        trace.push_back("opened " + std::to_string(comment == nullptr) + " " + std::to_string(length));
    });
    SetOnNameCheck(job.engine, [&](const CentralHeader&, PathString& name) {
        trace.push_back("check " + name.Str());
        // The hook changes the name in place, and the later hooks get the new one. NUL is the DOS
        // null device, so the output is discarded. The trace line above is taken first and so
        // shows the original path.
        name = "NUL";
        return true;
    });
    SetOnEntryStart(job.engine, [&](uint8_t method, const PathString& name) {
        trace.push_back("start " + std::to_string(method) + " " + name.Str());
    });
    SetOnProgress(job.engine, [&](uint32_t done, uint32_t total) {
        trace.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
        return true;
    });
    SetOnEntryDone(job.engine, [&](const CentralHeader&, const PathString& name, uint16_t status) {
        trace.push_back("done " + name.Str() + " " + std::to_string(status));
        return true;  // go on past every failure
    });

    // No specification was added to job.specs, and an empty list selects every member, as the
    // trace shows.
    ExtractAll(job.engine, job.specs);

    EXPECT_EQ(job.engine.StatusCode, 0);  // each member's failure was cleared by OnEntryDone
    // The stored member reports after each block of 4096 bytes, so 10000 bytes give 4096, 8192 and
    // 10000, the last block being 1808 bytes. The wrong CRC shows only after the data, hence 7/7
    // before its failure. The unknown method and the encrypted member fail with no progress call,
    // yet still get their start and done calls.
    const std::vector<std::string> expected = {
        "opened 1 0",  // ofArchiveComment is clear
        "check OUT\\BIG.BIN",
        "start 0 NUL",
        "progress 4096/10000",
        "progress 8192/10000",
        "progress 10000/10000",
        "done NUL 0",
        "check OUT\\DOC\\BAD.TXT",
        "start 0 NUL",
        "progress 7/7",
        "done NUL 19962",
        "check OUT\\TOKEN.DAT",
        "start 7 NUL",
        "done NUL 19960",
        "check OUT\\SECRET.TXT",
        "start 0 NUL",
        "done NUL 19961",
    };
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(TestFlags(job.engine, ofFileComments));  // restored after the scan
    // ofRestorePaths is set, yet no folder may appear, since the hook replaced the path that named
    // it.
    EXPECT_FALSE(testing::DirectoryExists(job.dir.File("OUT")));
    // The count is 0 while the job still lives, because its specification list is empty.
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

TEST(EnginePublicApi, HookAnswersDecideWhatHappensToAMember) {
    std::vector<uint8_t> archive = ArchiveBuilder()
                                       .AddStored("ONE.TXT", "first")
                                       .AddStored("TWO.TXT", "second")
                                       .AddStored("THREE.TXT", "third")
                                       .Build();
    {  // OnNameCheck false: no other hook for that member, nothing written, status stays 0.
        // Each case has its own Job, so hooks and extracted files from one case cannot affect the
        // next.
        Job job(archive);
        SetOutputBasePath(job.engine, PathString(job.dir.Path()));
        std::vector<std::string> done;
        SetOnNameCheck(job.engine, [](const CentralHeader&, PathString& name) {
            // The name arrives with the base path in front, so the hook searches for a part of it
            // and does not compare the whole.
            return name.View().find("TWO") == std::string_view::npos;
        });
        SetOnEntryStart(job.engine, [&](uint8_t, const PathString& name) { done.push_back("start " + name.Str()); });
        ExtractAll(job.engine, job.specs);
        EXPECT_EQ(job.engine.StatusCode, 0);
        EXPECT_EQ(done.size(), 2u);
        EXPECT_TRUE(testing::FileExists(job.dir.File("ONE.TXT")));
        EXPECT_FALSE(testing::FileExists(job.dir.File("TWO.TXT")));
        EXPECT_TRUE(testing::FileExists(job.dir.File("THREE.TXT")));
    }
    {  // OnProgress false: the member is aborted and its file deleted; OnEntryDone sees 2926.
        Job job(archive);
        SetOutputBasePath(job.engine, PathString(job.dir.Path()));
        std::vector<uint16_t> statuses;
        // The total tells the members apart: "first" and "third" have 5 bytes, "second" has 6.
        SetOnProgress(job.engine, [](uint32_t, uint32_t total) { return total != 6; });  // TWO.TXT
        SetOnEntryDone(job.engine, [&](const CentralHeader&, const PathString&, uint16_t status) {
            statuses.push_back(status);
            return true;
        });
        ExtractAll(job.engine, job.specs);
        EXPECT_EQ(job.engine.StatusCode, 0);
        // The final 0 shows that the abort of one member does not carry over to the next.
        EXPECT_EQ(statuses, (std::vector<uint16_t>{0, ecUserAbort, 0}));
        EXPECT_FALSE(testing::FileExists(job.dir.File("TWO.TXT")));
        EXPECT_TRUE(testing::FileExists(job.dir.File("THREE.TXT")));
    }
    {  // OnEntryDone false stops the run with that member's status, also 0.
        Job job(archive);
        SetOutputBasePath(job.engine, PathString(job.dir.Path()));
        SetOnEntryDone(job.engine, [](const CentralHeader&, const PathString&, uint16_t) { return false; });
        ExtractAll(job.engine, job.specs);
        // A run stopped after a good member ends with 0, just like a complete run, so the status
        // alone does not tell a caller that members were left out.
        EXPECT_EQ(job.engine.StatusCode, 0);
        EXPECT_TRUE(testing::FileExists(job.dir.File("ONE.TXT")));
        EXPECT_FALSE(testing::FileExists(job.dir.File("TWO.TXT")));
    }
    {  // Without OnEntryDone the first failing member ends the run with its status.
        // The failing member stands in the middle, so one file shows that work before it is kept
        // and the other that nothing after it is reached.
        std::vector<uint8_t> withBad = ArchiveBuilder()
                                           .AddStored("ONE.TXT", "first")
                                           .Add([] {
                                               Member m = testing::StoredMember("BAD.TXT", Bytes("bad"));
                                               m.Method = 9;
                                               return m;
                                           }())
                                           .AddStored("THREE.TXT", "third")
                                           .Build();
        Job job(withBad);
        SetOutputBasePath(job.engine, PathString(job.dir.Path()));
        ExtractAll(job.engine, job.specs);
        EXPECT_EQ(job.engine.StatusCode, ecUnknownMethod + EntryClass);
        EXPECT_TRUE(testing::FileExists(job.dir.File("ONE.TXT")));
        EXPECT_FALSE(testing::FileExists(job.dir.File("THREE.TXT")));
    }
    // The count comes after the blocks above, whose Job destructors have closed the archives and
    // freed the lists.
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

TEST(EnginePublicApi, OpenArchiveReportsWhatACallerMustTellApart) {
    TempDir dir;
    // The file exists and can be opened, so only its content can be the reason for the failure.
    // Its 15 bytes are fewer than the 22 of the smallest ZIP end record.
    dir.Write("TEXT.ZIP", std::string("no archive here"));
    Engine engine;
    EngineInit(engine);
    OpenArchive(engine, PathString(dir.File("TEXT.ZIP")));
    EXPECT_EQ(engine.StatusCode, ecNotZipFile);
    // The same engine is used again without a close in between; each failed open replaces the
    // status of the one before.
    OpenArchive(engine, PathString(dir.File("MISSING.ZIP")));
    EXPECT_EQ(engine.StatusCode, dos::kFileNotFound);
    OpenArchive(engine, "C:\\ARC.ZIP");
    EXPECT_EQ(engine.StatusCode, dos::kInvalidDrive);
    CloseArchive(engine);  // harmless when nothing is open
    // Closing leaves the status as it was, so a caller can clean up first and still read why the
    // open failed.
    EXPECT_EQ(engine.StatusCode, dos::kInvalidDrive);
}

}  // namespace
}  // namespace drelvan
