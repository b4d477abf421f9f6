// drelx's modes on real archives: -l, -v, --json, -t, -p, -z, member patterns with
// -x and -C, and the statuses 2, 11 and 81 they end with. Data goes to standard
// output and nothing else does.

#include "e2e/drelx_e2e_support.h"

namespace drelvan::testing {
namespace {

// Checks the exact output, messages and exit status of drelx runs on small archives built in
// memory. Most tests share one four-member archive, stamped with fixed dates so that listings can
// be compared character for character; each writes it into a fresh temporary directory and runs
// the program there. A run gives back its exit status and two separate texts, so a line sent to
// the wrong stream fails a test. The tests for piping, skipped members and an empty archive build
// their own input.
Member Dated(Member m, uint16_t date, uint16_t time) {
    m.ModDate = date;
    m.ModTime = time;
    return m;
}

// The sizes 8, 0, 11 and 10 add up to the 29 in the listing's total, so a change to a member here
// changes expected text in several tests. The mixed case of Src/Main.c serves the pattern cases;
// the CR, LF and escape bytes in the comment serve the JSON and -z tests.
std::vector<uint8_t> Collection() {
    ArchiveBuilder b;
    b.Add(Dated(StoredMember("README.TXT", Bytes("read me\n")), DosDate(1995, 1, 5), DosTime(15, 7, 0)));
    b.Add(Dated(StoredMember("DOCS/", {}), DosDate(1995, 1, 6), DosTime(9, 30, 0)));
    b.Add(Dated(StoredMember("DOCS/USAGE.TXT", Bytes("usage text\n")), DosDate(1995, 1, 6), DosTime(9, 30, 0)));
    b.Add(Dated(StoredMember("Src/Main.c", Bytes("int main;\n")), DosDate(1996, 2, 29), DosTime(23, 59, 58)));
    b.ArchiveComment("Collection 1995\r\nANSI \x1b[1mbold\x1b[0m");
    return b.Build();
}

TEST(DrelxModes, ListLengthDateTimeNameAndTotals) {
    TempDir dir;
    dir.Write("c.zip", Collection());
    const RunResult r = RunDrelx(dir, {"-l", "c.zip"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(r.Output,
              "Archive:  c.zip\n"
              "  Length      Date    Time    Name\n"
              "---------  ---------- -----   ----\n"
              "        8  1995-01-05 15:07   README.TXT\n"
              "        0  1995-01-06 09:30   DOCS/\n"
              "       11  1995-01-06 09:30   DOCS/USAGE.TXT\n"
              "       10  1996-02-29 23:59   Src/Main.c\n"
              "---------                     -------\n"
              "       29                     4 files\n");
    // With q the heading and the totals go and only the rows stay. The pattern also shows that *
    // matches across a slash, since DOCS/USAGE.TXT is listed.
    const RunResult quiet = RunDrelx(dir, {"-lq", "c.zip", "*.TXT"});
    EXPECT_EQ(quiet.Output,
              "        8  1995-01-05 15:07   README.TXT\n"
              "       11  1995-01-06 09:30   DOCS/USAGE.TXT\n");
}

TEST(DrelxModes, VerboseListWithMethodSizesRatioAndCrc) {
    TempDir dir;
    dir.Write("c.zip", Collection());
    const RunResult r = RunDrelx(dir, {"-v", "c.zip", "README.TXT"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    // Eight hexadecimal digits and the terminating zero.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc32Of(Bytes("read me\n")));
    EXPECT_EQ(r.Output, std::string("Archive:  c.zip\n"
                                    " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
                                    "--------  ------  ------- ---- ---------- ----- --------  ----\n"
                                    "       8  Stored        8   0% 1995-01-05 15:07 ") +
                            crc +
                            "  README.TXT\n"
                            "--------          -------  ---                            -------\n"
                            "       8               8   0%                            1 file\n");
}

TEST(DrelxModes, JsonLinesForEveryMemberAndTheArchive) {
    TempDir dir;
    dir.Write("c.zip", Collection());
    const RunResult r = RunDrelx(dir, {"-l", "--json", "c.zip", "DOCS*"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    const std::vector<std::string> lines = OutputLines(r.Output);
    // Two lines for the selected members, then one for the archive, whose "members" counts the
    // selection (2) and not all four. ASSERT stops here on any other count, because the checks
    // below index the lines.
    ASSERT_EQ(lines.size(), 3u) << r.Output;
    EXPECT_EQ(lines[0],
              "{\"name\":\"DOCS/\",\"method\":0,\"method_name\":\"Stored\",\"size\":0,\"compressed_size\":0,"
              "\"crc32\":\"00000000\",\"modified\":\"1995-01-06T09:30:00\",\"encrypted\":false,\"directory\":true}");
    EXPECT_NE(lines[1].find("\"name\":\"DOCS/USAGE.TXT\""), std::string::npos);
    EXPECT_EQ(lines[2],
              "{\"archive\":\"c.zip\",\"comment\":\"Collection 1995\\u000d\\u000aANSI \\u001b[1mbold\\u001b[0m\","
              "\"members\":2,\"problems\":[]}");
}

TEST(DrelxModes, TestReportsEachMemberOnStandardError) {
    TempDir dir;
    dir.Write("c.zip", Collection());
    const RunResult r = RunDrelx(dir, {"-t", "c.zip"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Output, "");
    // The directory DOCS/ gets no line of its own and is not counted, hence 3 members out of 4
    // entries.
    EXPECT_EQ(r.Errors,
              "drelx: c.zip: README.TXT: OK\n"
              "drelx: c.zip: DOCS/USAGE.TXT: OK\n"
              "drelx: c.zip: Src/Main.c: OK\n"
              "drelx: c.zip: no errors in 3 members\n");
    EXPECT_EQ(RunDrelx(dir, {"-tq", "c.zip"}).Errors, "");
    EXPECT_TRUE(TreeOf(dir.Path()) == std::vector<std::string>{"c.zip"});  // nothing written
}

TEST(DrelxModes, PipeWritesTheDataAndNothingElseUnfiltered) {
    TempDir dir;
    ArchiveBuilder b;
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal; as a plain C string it would end at the \x00
    // and the last two bytes would never be tested.
    const std::string art = "\x1b[31mred\x1b]0;title\x07\x00\xff\n"s;
    b.AddStored("ART.ANS", art).AddStored("B.TXT", "second\n");
    dir.Write("p.zip", b.Build());
    const RunResult r = RunDrelx(dir, {"-p", "p.zip"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Errors, "");
    // Members follow each other in archive order with no name or separator between them.
    EXPECT_EQ(r.Output, art + "second\n");
    EXPECT_EQ(RunDrelx(dir, {"-p", "p.zip", "B*"}).Output, "second\n");
}

TEST(DrelxModes, CommentAlone) {
    TempDir dir;
    dir.Write("c.zip", Collection());
    // The stored comment has no line end of its own, so the final \n expected below is added by
    // the program.
    const RunResult r = RunDrelx(dir, {"-z", "c.zip"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    // Not a terminal: nothing filtered.
    EXPECT_EQ(r.Output, "Collection 1995\r\nANSI \x1b[1mbold\x1b[0m\n");
    EXPECT_EQ(r.Errors, "");
}

// Args go behind "-lq c.zip" and must not be empty, because Args[0] also labels failures. Listed
// is in archive order.
struct SelectionCase {
    std::vector<std::string> Args;
    std::vector<std::string> Listed;
    int Status;
};

TEST(DrelxModes, PatternsExclusionsAndCaseBlindMatching) {
    TempDir dir;
    dir.Write("c.zip", Collection());
    // Matching minds case unless -C is given, a backslash in a pattern matches a slash, and -x
    // takes every pattern after it: "*.TXT" and "DOCS/" together leave only Src/Main.c. In the
    // last case one pattern matches and one does not, so the match is still listed but the status
    // is 11.
    const SelectionCase cases[] = {
        {{"*.TXT"}, {"README.TXT", "DOCS/USAGE.TXT"}, 0},
        {{"DOCS/*"}, {"DOCS/", "DOCS/USAGE.TXT"}, 0},
        {{"DOCS\\USAGE.TXT"}, {"DOCS/USAGE.TXT"}, 0},
        {{"*", "-x", "*.TXT", "DOCS/"}, {"Src/Main.c"}, 0},
        {{"src/main.C"}, {}, 11},
        {{"-C", "src/main.C"}, {"Src/Main.c"}, 0},
        {{"[RS]*"}, {"README.TXT", "Src/Main.c"}, 0},
        {{"README.TXT", "NOTHERE*"}, {"README.TXT"}, 11},
    };
    for (const SelectionCase& c : cases) {
        std::vector<std::string> args = {"-lq", "c.zip"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const RunResult r = RunDrelx(dir, args);
        EXPECT_EQ(r.ExitCode, c.Status) << c.Args[0] << ": " << Describe(r);
        std::vector<std::string> listed;
        // The name starts at column 30: 9 for the length, 2 spaces, 10 for the date, 1 space, 5
        // for the time, 3 spaces. A shorter line makes substr throw, which fails the test.
        for (const std::string& line : OutputLines(r.Output)) listed.push_back(line.substr(30));
        EXPECT_EQ(listed, c.Listed) << c.Args[0];
        if (c.Status == 11) {
            EXPECT_NE(r.Errors.find("no member matches"), std::string::npos) << Describe(r);
        }
    }
}

TEST(DrelxModes, UnsupportedMethodsAndEncryptionAreSkippedWith81AndBadDataWins) {
    TempDir dir;
    Member unknown = StoredMember("FUTURE.DAT", Bytes("xxxx"));
    // Only the method number changes; the data stays as it was, so the program has to skip the
    // member on its header alone.
    unknown.Method = 14;
    Member encrypted = StoredMember("SECRET.DAT", Bytes("yyyy"));
    // Bit 0 of the flags marks a member as encrypted.
    encrypted.Flags = 1;
    Member bad = StoredMember("BAD.DAT", Bytes("zzzz"));
    bad.Crc = 0x12345678;
    ArchiveBuilder b;
    b.Add(unknown).Add(encrypted).AddStored("GOOD.DAT", "good");
    dir.Write("u.zip", b.Build());
    // A copy of the builder, so b.zip holds the two skipped members as well as the bad one. The
    // status 2 expected for it therefore shows that an error outranks the 81 of skipped members.
    ArchiveBuilder withBad = b;
    withBad.Add(bad);
    dir.Write("b.zip", withBad.Build());
    // The file checks after the loop rest on the -o pass, the one that extracts.
    for (const char* mode : {"-t", "-p", "-o"}) {
        const RunResult r = RunDrelx(dir, {mode, "u.zip"});
        EXPECT_EQ(r.ExitCode, 81) << mode << ": " << Describe(r);
        EXPECT_NE(r.Errors.find("u.zip: FUTURE.DAT: warning: method Unk:14 is not supported"), std::string::npos)
            << Describe(r);
        EXPECT_NE(r.Errors.find("u.zip: SECRET.DAT: warning: encrypted"), std::string::npos) << Describe(r);
    }
    EXPECT_EQ(TextOf(dir.File("GOOD.DAT")), "good");
    EXPECT_FALSE(FileExists(dir.File("FUTURE.DAT")));
    const RunResult r = RunDrelx(dir, {"-t", "b.zip"});
    EXPECT_EQ(r.ExitCode, 2) << Describe(r);
    EXPECT_NE(r.Errors.find("b.zip: BAD.DAT: error: bad CRC"), std::string::npos) << Describe(r);
    EXPECT_NE(r.Errors.find("(should be 12345678)"), std::string::npos) << Describe(r);
}

TEST(DrelxModes, AnEmptyArchiveIsAWarning) {
    TempDir dir;
    dir.Write("e.zip", ArchiveBuilder().Build());
    const RunResult r = RunDrelx(dir, {"-t", "e.zip"});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_NE(r.Errors.find("e.zip: warning: the archive holds no members"), std::string::npos);
}

}  // namespace
}  // namespace drelvan::testing
