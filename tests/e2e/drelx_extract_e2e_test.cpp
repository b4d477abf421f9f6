// drelx extracting: where files go (-d, -j), what happens to existing files (-o, -n,
// no terminal to ask), their names (whole, case kept or -L, code page 437 and UTF-8
// as UTF-8 in every locale, names that cannot be made), their dates, paths that
// would leave the target or follow a link in it, and members that must never replace
// a file (bad CRC, a full disk).

#include <sys/stat.h>

#include "e2e/drelx_e2e_support.h"

namespace drelvan::testing {
namespace {

// Archives built in memory are extracted, then the host is inspected for names, contents, dates
// and modes, along with the exit status and the messages on standard error. Tests of a refusal
// first put something in the way, such as an existing file, a link or a size limit, and check that
// it survived. In this tree README.TXT has a date of its own, DOCS/ has an entry and DOCS/DEEP/
// has none, so extraction must make that directory unasked.
std::vector<uint8_t> Tree() {
    ArchiveBuilder b;
    Member readme = StoredMember("README.TXT", Bytes("read me\n"));
    readme.ModDate = DosDate(1995, 1, 5);
    readme.ModTime = DosTime(15, 7, 30);
    b.Add(readme);
    b.AddStored("DOCS/", std::string());
    b.AddStored("DOCS/USAGE.TXT", "usage\n");
    b.AddStored("DOCS/DEEP/MORE.TXT", "more\n");
    return b.Build();
}

TEST(DrelxExtract, FilesDirectoriesAndDatesBelowTheWorkingDirectory) {
    TempDir dir;
    dir.Write("t.zip", Tree());
    const RunResult r = RunDrelx(dir, {"t.zip"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Output, "");
    // Progress goes to standard error and leaves standard output empty. The order is that of the
    // archive, and DOCS/DEEP/ gets no "created" line because no entry names it.
    EXPECT_EQ(r.Errors,
              "drelx: t.zip: README.TXT: extracted README.TXT\n"
              "drelx: t.zip: DOCS/: created DOCS/\n"
              "drelx: t.zip: DOCS/USAGE.TXT: extracted DOCS/USAGE.TXT\n"
              "drelx: t.zip: DOCS/DEEP/MORE.TXT: extracted DOCS/DEEP/MORE.TXT\n");
    EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"DOCS/", "DOCS/DEEP/", "DOCS/DEEP/MORE.TXT",
                                                            "DOCS/USAGE.TXT", "README.TXT", "t.zip"}));
    EXPECT_EQ(TextOf(dir.File("DOCS/DEEP/MORE.TXT")), "more\n");
    // DOS times count seconds in steps of two, so 30 survives the round trip exactly; an odd
    // second would not.
    EXPECT_EQ(ModificationTime(dir.File("README.TXT")), DosStampTime(DosDate(1995, 1, 5), DosTime(15, 7, 30)));
    // Tree() sets no date for USAGE.TXT, so this is the stamp that AddStored gives a member by
    // default.
    EXPECT_EQ(ModificationTime(dir.File("DOCS/USAGE.TXT")), DosStampTime(0x2821, 0x6000));
}

TEST(DrelxExtract, TargetDirectoryMadeWithItsParentsAndJunkedPaths) {
    TempDir dir;
    dir.Write("t.zip", Tree());
    const RunResult r = RunDrelx(dir, {"-q", "-d", "new/deep/target", "t.zip"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(TextOf(dir.File("new/deep/target/DOCS/USAGE.TXT")), "usage\n");

    // With -j only the last part of each name counts: DOCS/DEEP/MORE.TXT becomes MORE.TXT, and the
    // entry DOCS/ leaves no directory behind.
    const RunResult junk = RunDrelx(dir, {"-j", "-d", dir.File("flat"), "t.zip"});
    EXPECT_EQ(junk.ExitCode, 0) << Describe(junk);
    EXPECT_EQ(TreeOf(dir.File("flat")), (std::vector<std::string>{"MORE.TXT", "README.TXT", "USAGE.TXT"}));
}

// One way of meeting a README.TXT that is already there. Replaced tells whether the archive's text
// or the old "mine" must be found afterwards; SkipReported tells whether the warning must appear,
// and false means it must be absent.
struct ExistingCase {
    std::vector<std::string> Options;
    StdinKind Stdin;
    int Status;
    bool Replaced;
    bool SkipReported;
};

TEST(DrelxExtract, ExistingFilesWithoutATerminalToAsk) {
    const ExistingCase cases[] = {
        {{}, StdinKind::Pipe, 1, false, true},      // keys on a pipe are no terminal: skipped, said, 1
        {{}, StdinKind::DevNull, 1, false, true},
        {{}, StdinKind::Closed, 1, false, true},
        {{"-n"}, StdinKind::Pipe, 0, false, false},  // skipping asked for: 0
        {{"-o"}, StdinKind::Pipe, 0, true, false},
        {{"-qq"}, StdinKind::Pipe, 1, false, false},  // -qq drops the warning, not the status
    };
    for (const ExistingCase& c : cases) {
        TempDir dir;
        dir.Write("t.zip", Tree());
        dir.Write("README.TXT", "mine\n");
        DrelxRun run;
        run.Args = c.Options;
        run.Args.push_back("t.zip");
        // Naming the member limits the run to the one file in conflict, so the status and messages
        // cannot come from the rest of the tree.
        run.Args.push_back("README.TXT");
        run.Input = "y\ny\nA\n";  // never read: a pipe is no terminal
        run.Stdin = c.Stdin;
        const RunResult r = RunDrelx(dir, run);
        const std::string what = c.Options.empty() ? std::string("(none)") : c.Options[0];
        EXPECT_EQ(r.ExitCode, c.Status) << what << ": " << Describe(r);
        EXPECT_EQ(TextOf(dir.File("README.TXT")), c.Replaced ? "read me\n" : "mine\n") << what;
        // Comparing two booleans checks both directions: a missing warning fails, and so does an
        // unwanted one under -n, -o or -qq.
        EXPECT_EQ(r.Errors.find("README.TXT: warning: README.TXT exists: skipped") != std::string::npos, c.SkipReported)
            << what << ": " << Describe(r);
        EXPECT_TRUE(TemporaryFilesIn(dir.Path()).empty());
    }
}

TEST(DrelxExtract, LowerCaseForNamesStoredAllInCapitals) {
    TempDir dir;
    ArchiveBuilder b;
    // One name each for the three cases of -L: all capitals, which is lowered along with its
    // directory; mixed case, which stays; and no letters at all, where nothing changes.
    b.AddStored("DOCS/READ.ME", "1").AddStored("Mixed/Case.Txt", "2").AddStored("123.456", "3");
    dir.Write("c.zip", b.Build());
    EXPECT_EQ(RunDrelx(dir, {"-qL", "c.zip", "-d", "low"}).ExitCode, 0);
    EXPECT_EQ(TreeOf(dir.File("low")),
              (std::vector<std::string>{"123.456", "Mixed/", "Mixed/Case.Txt", "docs/", "docs/read.me"}));
    EXPECT_EQ(RunDrelx(dir, {"-q", "c.zip", "-d", "kept"}).ExitCode, 0);
    EXPECT_EQ(TreeOf(dir.File("kept")),
              (std::vector<std::string>{"123.456", "DOCS/", "DOCS/READ.ME", "Mixed/", "Mixed/Case.Txt"}));
}

TEST(DrelxExtract, NamesAreWholeUtf8AndPlainPosixNames) {
    // The last component has 155 characters, far beyond 8.3 but within the 255 that common file
    // systems allow.
    const std::string longName = "A Long Folder Name Of The Era/" + std::string(150, 'x') + ".Text";
    ArchiveBuilder b;
    // The literal is split after \x81 because a hex escape takes in every hex digit that follows,
    // and B and E are hex digits.
    b.AddStored("CAF\x82 \x81" "BER.TXT", "cp437");    // code page 437: é and ü
    Member utf8 = StoredMember("\xd0\x96\xe2\x82\xac.txt", Bytes("utf-8"));  // Ж€ flagged UTF-8
    // This general purpose flag marks the stored name as UTF-8. Without it the bytes would be
    // taken as code page 437, like those of the name above.
    utf8.Flags = 0x0800;
    b.Add(utf8);
    b.AddStored(longName, "long");
    b.AddStored("NUL", "an ordinary name");
    b.AddStored("readme.txt", "small");
    b.AddStored("README.TXT", "capital");
    for (const char* locale : {"C", "C.UTF-8"}) {
        // A host without this locale skips the round instead of failing it.
        if (!LocaleAvailable(locale)) continue;
        TempDir dir;
        dir.Write("n.zip", b.Build());
        DrelxRun run;
        run.Args = {"n.zip"};
        run.Locale = locale;
        const RunResult r = RunDrelx(dir, run);
        EXPECT_EQ(r.ExitCode, 0) << locale << ": " << Describe(r);
        EXPECT_EQ(TextOf(dir.File("CAF\xc3\xa9 \xc3\xbc" "BER.TXT")), "cp437") << locale;
        EXPECT_EQ(TextOf(dir.File("\xd0\x96\xe2\x82\xac.txt")), "utf-8") << locale;
        EXPECT_EQ(TextOf(dir.File(longName)), "long") << locale;
        EXPECT_EQ(TextOf(dir.File("NUL")), "an ordinary name") << locale;
        EXPECT_EQ(TextOf(dir.File("readme.txt")), "small") << locale;  // case-sensitive: two files
        EXPECT_EQ(TextOf(dir.File("README.TXT")), "capital") << locale;
        EXPECT_NE(r.Errors.find("n.zip: CAF\xc3\xa9 \xc3\xbc" "BER.TXT: extracted"), std::string::npos) << Describe(r);
        const RunResult list = RunDrelx(dir, {"-lq", "n.zip", "CAF*"});
        // The name starts at offset 30 of the listing line. Comparing all the rest of the output
        // also proves that CAF* matched one member and that -q left no heading or total.
        EXPECT_EQ(list.Output.substr(30), "CAF\xc3\xa9 \xc3\xbc" "BER.TXT\n") << locale;
    }
}

TEST(DrelxExtract, NamesThatCannotBeMadeAreReported) {
    TempDir dir;
    ArchiveBuilder b;
    const std::string tooLong(300, 'Z');  // longer than any host allows for one component
    // The length 8 is given because a string made from the bare literal would end at the NUL and
    // become "BAD". The three names fail in different places: the NUL byte, the file component and
    // a directory component.
    b.AddStored(std::string("BAD\0NAME", 8), "x").AddStored(tooLong, "y").AddStored("DIR" + tooLong + "/F", "z");
    b.AddStored("GOOD.TXT", "good");
    dir.Write("b.zip", b.Build());
    const RunResult r = RunDrelx(dir, {"b.zip"});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_NE(r.Errors.find("NUL byte"), std::string::npos) << Describe(r);
    EXPECT_NE(r.Errors.find("b.zip: " + tooLong + ": warning: cannot create " + tooLong), std::string::npos)
        << Describe(r);
    EXPECT_NE(r.Errors.find("b.zip: DIR" + tooLong + "/F: warning: cannot open the directory DIR"), std::string::npos)
        << Describe(r);
    // GOOD.TXT comes last in the archive, so its presence shows that the run went on after all
    // three failures.
    EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"GOOD.TXT", "b.zip"}));
}

TEST(DrelxExtract, PathsNeverLeaveTheTarget) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("target"));
    std::filesystem::create_directories(dir.File("outside"));
    dir.Write("outside/victim.txt", "untouched\n");
    // The links are asserted, not just expected, because without them the checks on "outside"
    // would pass and prove nothing.
    ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("target/LINKDIR").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("outside/victim.txt").c_str(), dir.File("target/LINKFILE").c_str()), 0);
    ArchiveBuilder b;
    // From target, both names resolve to the test directory itself: SUB/../../ESCAPE2.TXT goes
    // down one level and up two. That is where the two FileExists checks look.
    b.AddStored("../ESCAPE.TXT", "no").AddStored("SUB/../../ESCAPE2.TXT", "no");
    b.AddStored("/ROOTED.TXT", "rooted").AddStored("C:\\DRIVE.TXT", "drive");
    b.AddStored("LINKDIR/victim.txt", "through a link").AddStored("LINKDIR/NEW.TXT", "through a link");
    b.AddStored("LINKFILE", "replaces the link itself");
    dir.Write("p.zip", b.Build());
    // -o rules out the other reason for victim.txt to survive, namely that existing files are
    // skipped.
    const RunResult r = RunDrelx(dir, {"-o", "p.zip", "-d", "target"});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_EQ(TreeOf(dir.File("outside")), (std::vector<std::string>{"victim.txt"}));
    EXPECT_EQ(TextOf(dir.File("outside/victim.txt")), "untouched\n");
    EXPECT_FALSE(FileExists(dir.File("ESCAPE.TXT")));
    EXPECT_FALSE(FileExists(dir.File("ESCAPE2.TXT")));
    EXPECT_EQ(TextOf(dir.File("target/ROOTED.TXT")), "rooted");
    EXPECT_EQ(TextOf(dir.File("target/DRIVE.TXT")), "drive");
    struct stat st = {};
    // lstat looks at the entry itself; stat would follow a link that was still there and report a
    // regular file in either case.
    ASSERT_EQ(lstat(dir.File("target/LINKFILE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // the link was replaced, not followed
    EXPECT_EQ(TextOf(dir.File("target/LINKFILE")), "replaces the link itself");
    for (const char* said : {"../ESCAPE.TXT: warning: its path leads out", "SUB/../../ESCAPE2.TXT: warning: its path leads out",
                             "/ROOTED.TXT: warning: leading / or drive letter dropped",
                             "LINKDIR/NEW.TXT: warning: LINKDIR is a symbolic link"}) {
        EXPECT_NE(r.Errors.find(said), std::string::npos) << said << "\n" << Describe(r);
    }
}

TEST(DrelxExtract, ADirectoryEntryOverAFileIsAWarningAndKeepsTheFile) {
    TempDir dir;
    dir.Write("DOCS", "a file named like the directory\n");
    ArchiveBuilder b;
    // OTHER.TXT follows the entry that cannot be made, to show that the warning does not end the
    // run.
    b.AddStored("DOCS/", std::string()).AddStored("OTHER.TXT", "other");
    dir.Write("d.zip", b.Build());
    const RunResult r = RunDrelx(dir, {"d.zip"});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_EQ(TextOf(dir.File("DOCS")), "a file named like the directory\n");
    EXPECT_NE(r.Errors.find("d.zip: DOCS/: warning: a file stands where the directory DOCS would go"), std::string::npos)
        << Describe(r);
    EXPECT_EQ(TextOf(dir.File("OTHER.TXT")), "other");
}

TEST(DrelxExtract, ABadCrcNeverReplacesAFileAndLeavesNoFile) {
    TempDir dir;
    Member bad = StoredMember("DATA.BIN", std::vector<uint8_t>(100000, 'd'));
    // Neither checksum fits its data. DATA.BIN covers a member with an existing file to lose,
    // FRESH.BIN one with no file there before.
    bad.Crc = 0xDEADBEEF;
    Member fresh = StoredMember("FRESH.BIN", Bytes("fresh"));
    fresh.Crc = 0;
    ArchiveBuilder b;
    b.Add(bad).Add(fresh);
    dir.Write("c.zip", b.Build());
    dir.Write("DATA.BIN", "my precious data\n");
    const RunResult r = RunDrelx(dir, {"-o", "c.zip"});
    EXPECT_EQ(r.ExitCode, 2) << Describe(r);
    EXPECT_EQ(TextOf(dir.File("DATA.BIN")), "my precious data\n");
    EXPECT_FALSE(FileExists(dir.File("FRESH.BIN")));
    // A CRC is known only after the last byte, so data has been written by the time it fails; no
    // .drelx- file may be left from that.
    EXPECT_TRUE(TemporaryFilesIn(dir.Path()).empty());
    EXPECT_NE(r.Errors.find("c.zip: DATA.BIN: error: bad CRC"), std::string::npos) << Describe(r);
    EXPECT_NE(r.Errors.find("the file kept"), std::string::npos) << Describe(r);
}

TEST(DrelxExtract, AFullDiskExitsFiftyAndCostsNoFile) {
    TempDir dir;
    ArchiveBuilder b;
    b.AddStored("SMALL.TXT", "fits").AddStored("BIG.BIN", std::vector<uint8_t>(300000, 'b')).AddStored("AFTER", "x");
    dir.Write("f.zip", b.Build());
    dir.Write("BIG.BIN", "old big\n");
    DrelxRun run;
    run.Args = {"-o", dir.File("f.zip")};
    // The limit stands in for the full disk: SMALL.TXT with 4 bytes fits, BIG.BIN with 300000 does
    // not. f.zip is larger than the limit too, but the test wrote it beforehand and the run only
    // reads it.
    run.FileSizeLimit = 100000;
    const RunResult r = RunDrelx(dir, run);
    EXPECT_EQ(r.ExitCode, 50) << Describe(r);
    EXPECT_EQ(TextOf(dir.File("SMALL.TXT")), "fits");
    EXPECT_EQ(TextOf(dir.File("BIG.BIN")), "old big\n");
    EXPECT_FALSE(FileExists(dir.File("AFTER")));  // the run stops at a full disk
    EXPECT_TRUE(TemporaryFilesIn(dir.Path()).empty());
    EXPECT_NE(r.Errors.find("f.zip: BIG.BIN: error: cannot write BIG.BIN"), std::string::npos) << Describe(r);
}

TEST(DrelxExtract, ReplacedFilesKeepTheirPermissions) {
    TempDir dir;
    ArchiveBuilder b;
    b.AddStored("RUN.SH", "new\n");
    dir.Write("s.zip", b.Build());
    dir.Write("RUN.SH", "old\n");
    // The mode has execute bits, which a newly created data file does not normally get, so finding
    // it again means that it was carried over from the old file.
    ASSERT_EQ(chmod(dir.File("RUN.SH").c_str(), 0750), 0);
    EXPECT_EQ(RunDrelx(dir, {"-oq", "s.zip"}).ExitCode, 0);
    EXPECT_EQ(TextOf(dir.File("RUN.SH")), "new\n");
    struct stat st = {};
    ASSERT_EQ(stat(dir.File("RUN.SH").c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

}  // namespace
}  // namespace drelvan::testing
