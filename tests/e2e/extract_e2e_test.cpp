// Extraction end to end: files, dates, paths below the target, hostile names, member
// failures the run goes on after, and the failures that end it.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

// Runs the program in temporary directories on archives that are either linked from the corpus or
// put together by ArchiveBuilder, then compares the text after the banner and the files left
// behind with exact expectations. ReadDirectory supplies the corpus expectations, so sizes,
// checksums, dates and bytes come from the archive itself. An existing file brings up the
// overwrite question, so a test that runs the program several times clears the earlier files, uses
// another target, or answers the question on purpose. Output and disk are mostly checked together,
// because a member can be reported and still leave a file, or be refused and leave none. The
// helper here takes a fixed seed, so its data is the same on every run.
std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(n);
    // Each step of the generator yields 32 bits, of which the cast keeps the lowest eight.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

TEST(ExtractE2e, StoredCorpusIsWrittenByteIdenticalWithItsDatesAndTimes) {
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    ASSERT_TRUE(LinkCorpusArchive(dir, "STORED.ZIP"));
    std::vector<DirectoryEntry> entries = ReadDirectory(dir.File("STORED.ZIP"));
    // ASSERT rather than EXPECT: the loop below indexes the output by entry number, so a wrong
    // count must stop the test before it reads past the end.
    ASSERT_EQ(entries.size(), 15u);
    RunResult r = RunDrelvan(dir.Path(), {"STORED"}, "", StdinKind::DevNull);
    EXPECT_CLEAN_EXIT(r);
    std::vector<std::string> lines = OutputLines(AfterBanner(r));
    // 17 is the Searching line, the empty line after it and one line for each of the 15 members,
    // which is why member i is found at lines[2 + i].
    ASSERT_EQ(lines.size(), 17u) << r.Output;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DirectoryEntry& e = entries[i];
        SCOPED_TRACE(e.Name);
        // "Extracting  " has 12 characters and "  ." has 3, so A.TXT would compare the first 12 +
        // 5 + 3 = 20. Whatever follows the first dot is left out, since larger members print more
        // dots.
        EXPECT_EQ(lines[2 + i].substr(0, 12 + e.Name.size() + 3), "Extracting  " + e.Name + "  .");
        ASSERT_TRUE(FileExists(dir.File(e.Name)));
        std::vector<uint8_t> bytes = ReadFileBytes(dir.File(e.Name));
        EXPECT_EQ(bytes.size(), e.UncompressedSize);
        // This works because the members are stored: the data in the archive is the file content
        // itself. EXPECT_TRUE on the comparison keeps the vectors out of the failure message.
        EXPECT_TRUE(bytes == e.Data) << "not byte-identical";
        EXPECT_EQ(Crc32Of(bytes), e.Crc);
        EXPECT_EQ(ModificationTime(dir.File(e.Name)), DosStampTime(e.ModDate, e.ModTime));
    }
}

// The archives hold the same files packed by different methods, so STORED.ZIP serves as the
// reference for the content, while sizes and dates are read from the archive under test.
TEST(ExtractE2e, EveryCorpusArchiveExtractsToTheStoredBytes) {
    SKIP_WITHOUT_CORPUS();
    std::map<std::string, std::vector<uint8_t>> reference;
    // The loop keeps the returned vector alive until it ends, so the data can be moved out of its
    // entries instead of copied.
    for (DirectoryEntry& e : ReadDirectory(CorpusDir() + "/STORED.ZIP")) reference[e.Name] = std::move(e.Data);
    // The map would merge members of the same name, so a size of 15 also shows that the names
    // differ.
    ASSERT_EQ(reference.size(), 15u);
    for (const char* name : {"SHRUNK.ZIP", "REDUCE1.ZIP", "REDUCE2.ZIP", "REDUCE3.ZIP", "REDUCE4.ZIP", "IMPLODE1.ZIP",
                             "IMPLODE2.ZIP", "MIXED.ZIP", "DEFLATE.ZIP", "DEFLATEX.ZIP", "DEFLATES.ZIP"}) {
        SCOPED_TRACE(name);
        // A new directory for each archive, because the names repeat and a file left by the
        // previous one would bring up the overwrite question.
        TempDir dir;
        ASSERT_TRUE(LinkCorpusArchive(dir, name));
        std::vector<DirectoryEntry> entries = ReadDirectory(dir.File(name));
        RunResult r = RunDrelvan(dir.Path(), {name}, "", StdinKind::DevNull);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(OutputLines(AfterBanner(r)).size(), 2u + entries.size()) << r.Output;
        for (const DirectoryEntry& e : entries) {
            ASSERT_TRUE(FileExists(dir.File(e.Name))) << e.Name;
            // at() throws for a name the reference lacks, which fails the test; operator[] would
            // silently compare with an empty vector.
            EXPECT_TRUE(ReadFileBytes(dir.File(e.Name)) == reference.at(e.Name)) << e.Name << " differs";
            EXPECT_EQ(ModificationTime(dir.File(e.Name)), DosStampTime(e.ModDate, e.ModTime)) << e.Name;
        }
    }
}

// The stamps cover the first day the DOS format can express, a leap day and the last even second
// of a day. Every value has even seconds, since the format counts in steps of two and an odd
// second could not come back unchanged.
TEST(ExtractE2e, DatesAndTimesAreTheStoredOnes) {
    TempDir dir;
    const struct {
        const char* Name;
        int Y, Mo, D, H, Mi, S;
    } stamps[] = {{"OLD.TXT", 1980, 1, 1, 0, 0, 0}, {"MID.TXT", 1995, 1, 5, 15, 7, 44},
                  {"Y2K.TXT", 2000, 2, 29, 23, 59, 58}, {"NEW.TXT", 2030, 12, 31, 12, 0, 2}};
    ArchiveBuilder builder;
    for (const auto& s : stamps) {
        Member m = StoredMember(s.Name, Bytes(s.Name));
        m.ModDate = DosDate(s.Y, s.Mo, s.D);
        m.ModTime = DosTime(s.H, s.Mi, s.S);
        builder.Add(m);
    }
    dir.Write("S.ZIP", builder.Build());
    RunResult r = RunDrelvan(dir.Path(), {"s"});
    EXPECT_CLEAN_EXIT(r);
    for (const auto& s : stamps) {
        // The expected time is worked out with mktime, apart from the helpers that pack the stamp.
        // tm counts years from 1900 and months from 0, so January 1995 becomes 95 and 0.
        struct tm t = {};
        t.tm_year = s.Y - 1900;
        t.tm_mon = s.Mo - 1;
        t.tm_mday = s.D;
        t.tm_hour = s.H;
        t.tm_min = s.Mi;
        t.tm_sec = s.S;
        // -1 lets mktime find out whether daylight saving time applies on that date; a fixed 0
        // would put summer dates an hour off in zones that have it.
        t.tm_isdst = -1;
        EXPECT_EQ(ModificationTime(dir.File(s.Name)), mktime(&t)) << s.Name;
    }
}

TEST(ExtractE2e, StoredDirectoriesAreMadeBelowTheTargetPath) {
    TempDir dir;
    dir.Write("P.ZIP", ArchiveBuilder().AddStored("DIR/SUB/FILE.TXT", "deep").AddStored("TOP.TXT", "top").Build());
    // The target is attached to the switch: /P followed by OUT. The directory does not exist yet,
    // so the run has to make it as well as the two levels stored in the name.
    RunResult r = RunDrelvan(dir.Path(), {"P", "/POUT"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   P.ZIP  \r\n\n"
              "Extracting  OUT\\DIR\\SUB\\FILE.TXT  .\n"
              "Extracting  OUT\\TOP.TXT  .\n");
    // The tree lists directories with a trailing slash and includes the archive, so a stray file
    // or directory of any kind fails the comparison.
    EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"OUT/", "OUT/DIR/", "OUT/DIR/SUB/", "OUT/DIR/SUB/FILE.TXT",
                                                            "OUT/TOP.TXT", "P.ZIP"}));
    EXPECT_EQ(ReadFileBytes(dir.File("OUT/DIR/SUB/FILE.TXT")), Bytes("deep"));
}

// The directories on disk are in mixed case, the arguments and member names in lower case and the
// output in upper case. The files must land in the existing Dest/Inner; a second tree called DEST
// would show up in TreeOf.
TEST(ExtractE2e, ALowerCaseTargetPathFindsTheExistingDirectory) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("Dest/Inner"));
    dir.Write("P.ZIP", ArchiveBuilder().AddStored("inner/a.txt", "a").AddStored("b.txt", "b").Build());
    // Both ways to give the target: attached to /p, and as the argument after -P. The trailing
    // backslash of the second must not appear doubled in the output.
    for (std::vector<std::string> args : {std::vector<std::string>{"p", "/pdest"}, {"p", "-P", "dest\\"}}) {
        // Clears what the previous pass extracted, so that no overwrite question comes up. On the
        // first pass there is no B.TXT, and remove() simply returns false.
        std::filesystem::remove_all(dir.File("Dest/Inner"));
        std::filesystem::create_directories(dir.File("Dest/Inner"));
        std::filesystem::remove(dir.File("Dest/B.TXT"));
        RunResult r = RunDrelvan(dir.Path(), args);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r), "Searching   P.ZIP  \r\n\nExtracting  DEST\\INNER\\A.TXT  .\nExtracting  DEST\\B.TXT  .\n");
        EXPECT_EQ(TreeOf(dir.Path()),
                  (std::vector<std::string>{"Dest/", "Dest/B.TXT", "Dest/Inner/", "Dest/Inner/A.TXT", "P.ZIP"}));
    }
}

TEST(ExtractE2e, HostileNamesNeverWriteOutsideTheTarget) {
    TempDir top;
    // The working directory lies three levels below the temporary one, so an escape can be seen:
    // ../../X1 followed literally would create o1/X1, and A/../../X4 would create o1/o2/X4, both
    // inside the tree that is listed afterwards.
    const std::string work = top.File("o1/o2/work");
    std::filesystem::create_directories(work);
    ArchiveBuilder builder;
    // Parent steps with both kinds of slash, absolute paths, drive letters, a name far longer than
    // a path may be, and one made of nothing but parent steps.
    const std::vector<std::string> names = {"../../X1",         "/ETC/X2", "C:\\X3", "A/../../X4", "\\\\X5",
                                            "d:/../../X6",      "..\\..\\X7",
                                            std::string(300, 'L'),
                                            [] { std::string s; for (int i = 0; i < 100; ++i) s += "../"; return s; }()};
    for (std::size_t i = 0; i < names.size(); ++i) builder.AddStored(names[i], "hostile " + std::to_string(i));
    const std::string archive = work + "/H.ZIP";
    {
        std::vector<uint8_t> bytes = builder.Build();
        std::FILE* f = std::fopen(archive.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing writes out the buffered bytes; the program must find the whole archive when it
        // starts.
        std::fclose(f);
    }
    // The second run extracts the same names below a target, so it meets none of the files of the
    // first.
    for (std::vector<std::string> args : {std::vector<std::string>{"H"}, {"H", "/Ptarget"}}) {
        RunResult r = RunDrelvan(work, args, "", StdinKind::DevNull);
        EXPECT_CLEAN_EXIT(r);
        for (const std::string& entry : TreeOf(top.Path())) {
            EXPECT_TRUE(entry == "o1/" || entry == "o1/o2/" || entry.starts_with("o1/o2/work/"))
                << entry << " lies outside the working directory\n" << r.Output;
        }
    }
    // Where they went instead: made relative, below the current directory or the target.
    for (const char* base : {"", "TARGET/"}) {
        // Drive letters, leading slashes and parent steps are dropped, not resolved: A/../../X4
        // becomes A/X4, although resolving it would remove the A.
        for (const char* expected : {"X1", "ETC/X2", "X3", "A/X4", "X5", "X6", "X7"}) {
            EXPECT_TRUE(FileExists(work + "/" + base + expected)) << base << expected;
        }
        // The path is cut to 79 characters with the target counted in: 79 letters without one, and
        // 79 - 7 = 72 below TARGET/.
        EXPECT_TRUE(FileExists(work + "/" + base + std::string(79 - std::string(base).size(), 'L')));
    }
}

// The content of each refused member is intact; only one header field is changed, so the refusal
// must come from that field. An unknown method is reported without an Extracting line, whereas the
// version and the encryption flag are reported after that line has begun.
TEST(ExtractE2e, RefusedMembersAreReportedAndTheRunGoesOn) {
    TempDir dir;
    Member m7 = StoredMember("SEVEN.BIN", Bytes("x"));
    m7.Method = 7;
    Member m9 = StoredMember("NINE.BIN", Bytes("x"));
    m9.Method = 9;
    Member v21 = StoredMember("V21.TXT", Bytes("x"));
    v21.VersionNeeded = 21;
    Member secret = StoredMember("SECRET.TXT", Bytes("x"));
    secret.Flags = 1;
    dir.Write("R.ZIP", ArchiveBuilder().Add(m7).Add(m9).Add(v21).Add(secret).AddStored("OK.TXT", "fine").Build());
    RunResult r = RunDrelvan(dir.Path(), {"R"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   R.ZIP  \r\n\n"
              "Unknown compression method\n"
              "Unknown compression method\n"
              "Extracting  V21.TXT  Unknown compression method\n"
              "Extracting  SECRET.TXT  Cannot extract encrypted file\n"
              "Extracting  OK.TXT  .\n");
    // A refused member leaves no empty file behind.
    EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"OK.TXT", "R.ZIP"}));
}

TEST(ExtractE2e, ABadCrcWaitsForEnterAndKeepsTheFile) {
    TempDir dir;
    Member bad = StoredMember("BAD.TXT", Bytes("these bytes do not match"));
    // Replaces the checksum of the data with one that does not match. The mismatch shows only
    // after the data has been written, so the file already exists when the message appears.
    bad.Crc = 0x12345678;
    dir.Write("C.ZIP", ArchiveBuilder().Add(bad).AddStored("NEXT.TXT", "next").Build());
    // The old file makes the next member ask its question, which shows where the key after Enter
    // goes. Of "yxY\ny" the wait takes y, x, Y and the line feed, leaving the last y as the
    // answer.
    dir.Write("NEXT.TXT", "old");
    // Keys before Enter are ignored by the wait; the key after it answers the next question.
    RunResult r = RunDrelvan(dir.Path(), {"C"}, "yxY\ny");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   C.ZIP  \r\n\n"
              "Extracting  BAD.TXT  . Corrupted file - Enter to continue\n"
              "Overwrite   NEXT.TXT (Y/N/R)? Y\n"
              "Extracting  NEXT.TXT  .\n");
    EXPECT_EQ(ReadFileBytes(dir.File("BAD.TXT")), Bytes("these bytes do not match"));
    EXPECT_EQ(ReadFileBytes(dir.File("NEXT.TXT")), Bytes("next"));
}

// Two bad members in a row: if the wait did not accept the end of input as its end, the run would
// hang at the first. An empty pipe, the null device and a closed descriptor are tried separately.
TEST(ExtractE2e, EndOfInputEndsTheBadCrcWait) {
    TempDir dir;
    Member bad = StoredMember("BAD.TXT", Bytes("data"));
    bad.Crc = 1;
    dir.Write("C.ZIP", ArchiveBuilder().Add(bad).Add(bad).Build());
    for (StdinKind kind : {StdinKind::Pipe, StdinKind::DevNull, StdinKind::Closed}) {
        std::filesystem::remove(dir.File("BAD.TXT"));
        RunResult r = RunDrelvan(dir.Path(), {"C", "/T"}, "", kind);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r),
                  "Searching   C.ZIP  \r\n\n"
                  "Testing     BAD.TXT  . Corrupted file - Enter to continue\n"
                  "Testing     BAD.TXT  . Corrupted file - Enter to continue\n")
            << "every member failed, so no final message";
    }
}

TEST(ExtractE2e, AStoredMemberRunningPastTheEndOfTheFileIsCorrupted) {
    TempDir dir;
    Member longer = StoredMember("LONG.TXT", Bytes("only this much is there"));
    // Only the sizes in the headers change; the data stays at 23 bytes. What follows it in the
    // archive is far shorter than the million bytes announced, so reading meets the end of the
    // file.
    longer.CompressedSize = 1000000;
    longer.UncompressedSize = 1000000;
    dir.Write("L.ZIP", ArchiveBuilder().Add(longer).Build());
    RunResult r = RunDrelvan(dir.Path(), {"L"}, "", StdinKind::DevNull);
    EXPECT_CLEAN_EXIT(r);
    std::string out = AfterBanner(r);
    // Only the start and the end of the output are compared, which leaves the number of dots
    // between them open.
    EXPECT_TRUE(out.starts_with("Searching   L.ZIP  \r\n\nExtracting  LONG.TXT  .")) << out;
    EXPECT_TRUE(out.ends_with(". Corrupted file - Enter to continue\n")) << out;
}

// Unlike a missing path, which ends the run in the next test, a file that cannot be created costs
// only its own member.
TEST(ExtractE2e, AnUncreatableFileIsReportedAndTheRunGoesOn) {
    TempDir dir;
    dir.Write("U.ZIP", ArchiveBuilder().AddStored("BUSY.TXT", "busy").AddStored("FREE.TXT", "free").Build());
    // A directory stands where the file would be created.
    std::filesystem::create_directory(dir.File("BUSY.TXT"));
    RunResult r = RunDrelvan(dir.Path(), {"U"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r),
              "Searching   U.ZIP  \r\n\n"
              "Extracting  BUSY.TXT  Cannot create file\n"
              "Extracting  FREE.TXT  .\n");
    EXPECT_TRUE(DirectoryExists(dir.File("BUSY.TXT")));
    EXPECT_EQ(ReadFileBytes(dir.File("FREE.TXT")), Bytes("free"));
}

TEST(ExtractE2e, AFileWhereADirectoryShouldBeEndsTheRunWithPathNotFound) {
    TempDir dir;
    dir.Write("F.ZIP", ArchiveBuilder().AddStored("A/B/FILE.TXT", "x").AddStored("LATER.TXT", "y").Build());
    dir.Write("A", "a plain file");
    RunResult r = RunDrelvan(dir.Path(), {"F"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   F.ZIP  \r\n\nExtracting  A\\B\\FILE.TXT  \nPath not found\n");
    // LATER.TXT needs no directory and could have been extracted, so its absence shows that the
    // run stopped at the failure.
    EXPECT_FALSE(FileExists(dir.File("LATER.TXT")));
}

TEST(ExtractE2e, ADirectoryEntryMakesTheDirectory) {
    TempDir dir;
    // The trailing slash marks the directory; its member has no data, and its output line has no
    // dot.
    dir.Write("D.ZIP", ArchiveBuilder().AddStored("DOC/", "").AddStored("DOC/A.TXT", "alpha").Build());
    RunResult r = RunDrelvan(dir.Path(), {"D"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   D.ZIP  \r\n\nExtracting  DOC\\  \nExtracting  DOC\\A.TXT  .\n");
    EXPECT_TRUE(DirectoryExists(dir.File("DOC")));
    EXPECT_EQ(ReadFileBytes(dir.File("DOC/A.TXT")), Bytes("alpha"));

    // Again: the directory exists already (no question for it), the file is asked for.
    r = RunDrelvan(dir.Path(), {"D"}, "n");
    EXPECT_CLEAN_EXIT(r);
    // Only one key is supplied. Since the file's question shows the N, the directory did not use
    // it up.
    EXPECT_EQ(AfterBanner(r), "Searching   D.ZIP  \r\n\nExtracting  DOC\\  \nOverwrite   DOC\\A.TXT (Y/N/R)? N\n");
}

TEST(ExtractE2e, AFullDiskEndsTheRunAndRemovesThePartialFile) {
    TempDir dir;
    dir.Write("F.ZIP", ArchiveBuilder()
                           .AddStored("SMALL.TXT", "fits")
                           .AddStored("BIG.BIN", RandomBytes(300000, 7))
                           .AddStored("AFTER.TXT", "never reached")
                           .Build());
    RunOptions options;
    options.Directory = dir.Path();
    options.Args = {"F"};
    options.Stdin = StdinKind::DevNull;
    // The limit on file size stands in for a full disk: writing fails part of the way through
    // BIG.BIN.
    options.FileSizeLimit = 64 * 1024;
    RunResult r = RunProgram(options);
    EXPECT_CLEAN_EXIT(r);
    std::string out = AfterBanner(r);
    EXPECT_TRUE(out.starts_with("Searching   F.ZIP  \r\n\nExtracting  SMALL.TXT  .\nExtracting  BIG.BIN  .")) << out;
    EXPECT_TRUE(out.ends_with(".\nInsufficient disk space\n")) << out;
    // The missing BIG.BIN shows that the partial file was deleted, the missing AFTER.TXT that the
    // run ended there.
    EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"F.ZIP", "SMALL.TXT"}));
}

}  // namespace
}  // namespace drelvan::testing
