// /V end to end: the archive line, the listing, and the messages when it cannot list.

#include <gtest/gtest.h>

#include <cstdio>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

// The listing line of a member, formatted here independently of the program.
std::string ExpectedLine(const DirectoryEntry& e) {
    // The DOS time holds the hour in bits 11 to 15 and the minute in bits 5 to 10; the DOS date
    // holds the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980 above them.
    unsigned hour = e.ModTime >> 11;
    char line[200];
    // The hour is turned to a 12-hour clock: 0 gives 11 % 12 + 1 = 12 with 'a', 12 gives 23 % 12 +
    // 1 = 12 with 'p', and 15 gives 3 with 'p'. The year keeps two digits, so 2000 is (80 + 20) %
    // 100 and prints as 00.
    std::snprintf(line, sizeof line, "%8u  %2u-%02u-%02u  %2u:%02u%c  %s", e.UncompressedSize, (e.ModDate >> 5) & 15u,
                  e.ModDate & 31u, (80u + (e.ModDate >> 9)) % 100u, (hour + 11) % 12 + 1, (e.ModTime >> 5) & 63u,
                  hour < 12 ? 'a' : 'p', e.Name.c_str());
    return line;
}

TEST(ViewE2e, CorpusArchiveWithCommentListsEveryMemberInDirectoryOrder) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    ASSERT_TRUE(LinkCorpusArchive(dir, "IMPLODE2.ZIP"));
    std::vector<DirectoryEntry> entries = ReadDirectory(dir.File("IMPLODE2.ZIP"));
    // Guards against an empty directory, for which the expected listing would shrink to the
    // archive line alone.
    ASSERT_EQ(entries.size(), 5u);

    RunResult r = RunDrelvan(dir.Path(), {"implode2", "/V"});
    EXPECT_CLEAN_EXIT(r);
    // The archive comment stands on the archive line behind two blanks; an archive without one
    // keeps the blanks and ends the line there.
    std::string expected = "Searching   IMPLODE2.ZIP  Test implode file.\r\n\n";
    for (const DirectoryEntry& e : entries) expected += ExpectedLine(e) + "\n";
    EXPECT_EQ(AfterBanner(r), expected);
}

TEST(ViewE2e, ASpecificationThatMatchesNothingSaysNoMatchingFiles) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    ASSERT_TRUE(LinkCorpusArchive(dir, "IMPLODE2.ZIP"));
    // Two specifications are given so that the message stands for the whole set failing, not for
    // each one: it is expected once. The archive line still comes first, since the archive itself
    // was opened.
    RunResult r = RunDrelvan(dir.Path(), {"IMPLODE2.ZIP", "/V", "*.xyz", "nothing"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   IMPLODE2.ZIP  Test implode file.\r\n\nNo matching files\n");
}

TEST(ViewE2e, SpecificationsSelectMembersCaseBlindInAnyDirectory) {
    TempDir dir;
    Member dirEntry = StoredMember("docs/", {});
    // A date of its own tells this entry from the others: 15:07 on 5 January 1995 must print as
    // 1-05-95 and 3:07p.
    dirEntry.ModDate = DosDate(1995, 1, 5);
    dirEntry.ModTime = DosTime(15, 7, 0);
    dir.Write("SEL.ZIP", ArchiveBuilder()
                             .AddStored("README.TXT", "top")
                             .Add(dirEntry)
                             .AddStored("docs/readme.txt", "inner")
                             .AddStored("docs/guide.doc", "guide")
                             .AddStored("x/docs/readme.txt", "deep")
                             .Build());
    // "DOCS\*.TXT" finds docs/readme.txt despite case and separator, while guide.doc can only come
    // from "docs/", which takes the directory with its contents. x/docs/readme.txt stays out,
    // because a directory in a specification counts from the start of the name. The lines follow
    // the directory, not the order of the specifications.
    RunResult r = RunDrelvan(dir.Path(), {"sel", "/v", "DOCS\\*.TXT", "docs/"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   SEL.ZIP  \r\n\n"
              "       0   1-05-95   3:07p  docs/\n"
              "       5   1-01-00  12:00p  docs/readme.txt\n"
              "       5   1-01-00  12:00p  docs/guide.doc\n");

    // Without a directory part the pattern matches at any depth: README.TXT and both readme.txt
    // files make three lines, plus the archive line and the blank one.
    r = RunDrelvan(dir.Path(), {"sel", "/v", "*.txt"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(OutputLines(AfterBanner(r)).size(), 5u) << r.Output;
}

TEST(ViewE2e, AMissingArchiveCannotBeOpened) {
    TempDir dir;
    // A missing file and a missing directory have different status codes in the engine, but the
    // user sees one text for both, without an archive line.
    for (const char* name : {"missing", "NO\\SUCH\\DIR\\ARC.ZIP"}) {
        RunResult r = RunDrelvan(dir.Path(), {name, "/V"});
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r), "Cannot open ZIP file\n") << name;
    }
}

TEST(ViewE2e, AFileWithoutEndRecordIsNotValid) {
    TempDir dir;
    // Three ways to lack the end record: no bytes at all, text much longer than one search window,
    // and an intact member and directory with nothing after them.
    dir.Write("EMPTY.ZIP", std::vector<uint8_t>());
    dir.Write("TEXT.ZIP", std::string(5000, 'x'));
    dir.Write("NOEND.ZIP", ArchiveBuilder().AddStored("A.TXT", "a").OmitEndRecord().Build());
    // The names also vary in case and extension, so each is first resolved to the file on disk;
    // otherwise the message would be the one for an archive that cannot be opened.
    for (const char* name : {"EMPTY", "text.zip", "NOEND"}) {
        for (const char* option : {"/V", "/T"}) {
            RunResult r = RunDrelvan(dir.Path(), {name, option});
            EXPECT_CLEAN_EXIT(r);
            EXPECT_EQ(AfterBanner(r), "ZIP file not valid\n") << name << " " << option;
        }
    }
}

TEST(ViewE2e, AZip64RecordInTheDirectoryIsAFormatError) {
    TempDir dir;
    // The record follows the header of A.TXT, where the scan accepts another central header or the
    // end record. A.TXT has been read by then, yet the output holds the error in place of a
    // listing.
    dir.Write("Z64.ZIP", ArchiveBuilder()
                             .AddStored("A.TXT", "a")
                             .DirectoryTrailer({0x50, 0x4B, 0x06, 0x06, 44, 0, 0, 0, 0, 0, 0, 0})
                             .Build());
    RunResult r = RunDrelvan(dir.Path(), {"Z64", "/V"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   Z64.ZIP  \r\n\nZIP file format error\n");
}

}  // namespace
}  // namespace drelvan::testing
