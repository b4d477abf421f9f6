// drelx's command line as scripts use it: help and version, usage errors, archive
// names as host paths (absolute, relative, any extension or none, .zip tried),
// wildcards over several archives and the worst status of them, no banner.

#include "e2e/drelx_e2e_support.h"

namespace drelvan::testing {
namespace {

// The tests run the drelx binary in a TempDir of their own and check exit status, standard output
// and standard error apart from each other. Most archives come from this builder, so HELLO.TXT in
// a listing shows that an archive was really opened. The statuses expected are 0 for success, 2
// for a bad CRC, 9 where no archive can be read and 10 for a wrong command line.
std::vector<uint8_t> SmallArchive() {
    ArchiveBuilder b;
    b.AddStored("HELLO.TXT", "hello\n").AddStored("DOCS/A.TXT", "a text\n");
    return b.Build();
}

TEST(DrelxCommandLine, HelpAndVersionGoToStandardOutputWithStatusZero) {
    TempDir dir;
    for (const char* option : {"--help", "--version"}) {
        const RunResult r = RunDrelx(dir, {option});
        EXPECT_EQ(r.ExitCode, 0) << Describe(r);
        EXPECT_EQ(r.Errors, "") << option;
        EXPECT_NE(r.Output.find("drelx"), std::string::npos) << option;
    }
    const RunResult help = RunDrelx(dir, {"--help"});
    // -d is looked for together with DIR, so the help must also show that it takes an operand.
    for (const char* letter : {"-l", "-v", "-t", "-p", "-z", "-d DIR", "-o", "-n", "-j", "-L", "-q", "-x", "-C", "--json"}) {
        EXPECT_NE(help.Output.find(letter), std::string::npos) << letter;
    }
}

TEST(DrelxCommandLine, UsageErrorsExitTenWithTheReasonOnStandardError) {
    TempDir dir;
    dir.Write("a.zip", SmallArchive());
    // a.zip exists and is sound, so status 10 can come only from the arguments: none at all,
    // unknown options, -t and -p together, --json with no other option, and -d without its
    // directory.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-k", "a.zip"},
        {"--frobnicate", "a.zip"},
        {"-t", "-p", "a.zip"},
        {"--json", "a.zip"},
        {"a.zip", "-d"},
    };
    for (const auto& args : cases) {
        const RunResult r = RunDrelx(dir, args);
        EXPECT_EQ(r.ExitCode, 10) << Describe(r);
        EXPECT_EQ(r.Output, "") << Describe(r);
        EXPECT_NE(r.Errors.find("usage: drelx"), std::string::npos) << Describe(r);
    }
}

TEST(DrelxCommandLine, ArchiveNamesAreHostPaths) {
    TempDir dir;
    dir.Write("plain.zip", SmallArchive());
    dir.Write("UPPER.ZIP", SmallArchive());
    dir.Write("noextension", SmallArchive());
    dir.Write("-dash.zip", SmallArchive());
    std::filesystem::create_directories(dir.File("sub dir"));
    dir.Write("sub dir/x.arc", SmallArchive());
    // Each case ends with the archive name, which is why args.back() labels the failures. The --
    // ends the options; without it -dash.zip would be read as one.
    const std::vector<std::vector<std::string>> cases = {
        {"-l", "plain.zip"},
        {"-l", "plain"},         // .zip tried when the name does not exist
        {"-l", "UPPER"},         // .ZIP too
        {"-l", "noextension"},   // no extension at all
        {"-l", dir.File("plain.zip")},  // absolute
        {"-l", "sub dir/x.arc"},
        {"-l", "--", "-dash.zip"},
    };
    for (const auto& args : cases) {
        const RunResult r = RunDrelx(dir, args);
        EXPECT_EQ(r.ExitCode, 0) << args.back() << ": " << Describe(r);
        EXPECT_NE(r.Output.find("HELLO.TXT"), std::string::npos) << args.back();
        EXPECT_EQ(r.Errors, "") << args.back();
    }
}

TEST(DrelxCommandLine, AMissingArchiveOrOneThatIsNoArchiveExitsNine) {
    TempDir dir;
    dir.Write("text.zip", "this is no archive at all, only text\n");
    for (const char* name : {"missing.zip", "missing", "text.zip"}) {
        const RunResult r = RunDrelx(dir, {"-t", name});
        EXPECT_EQ(r.ExitCode, 9) << Describe(r);
        EXPECT_EQ(r.Output, "");
        // The message has to contain the name as typed, so "missing" must be reported even though
        // .zip is tried as well.
        EXPECT_NE(r.Errors.find(name), std::string::npos) << Describe(r);
    }
}

TEST(DrelxCommandLine, AQuotedWildcardRunsEveryArchiveAndTheWorstStatusWins) {
    TempDir dir;
    dir.Write("a1.zip", SmallArchive());
    dir.Write("a2.zip", SmallArchive());
    {
        const RunResult r = RunDrelx(dir, {"-l", "a*.zip"});
        EXPECT_EQ(r.ExitCode, 0) << Describe(r);
        EXPECT_NE(r.Output.find("Archive:  a1.zip"), std::string::npos);
        EXPECT_NE(r.Output.find("Archive:  a2.zip"), std::string::npos);
    }
    dir.Write("a3.zip", "no archive");
    {
        // a1.zip and a2.zip must still report "no errors": an unreadable archive among the matches
        // sets the status but does not keep the others from being tested.
        const RunResult r = RunDrelx(dir, {"-t", "a?.zip"});
        EXPECT_EQ(r.ExitCode, 9) << Describe(r);
        EXPECT_NE(r.Errors.find("a1.zip: no errors"), std::string::npos) << Describe(r);
        EXPECT_NE(r.Errors.find("a2.zip: no errors"), std::string::npos) << Describe(r);
    }
    // A bad CRC (2) is worse than no archive (9).
    Member bad = StoredMember("BAD.TXT", Bytes("data"));
    // Replaces the checksum with one that does not match "data", while the archive's structure
    // stays readable.
    bad.Crc = 1;
    ArchiveBuilder damaged;
    damaged.Add(bad);
    dir.Write("a4.zip", damaged.Build());
    {
        // The four matches give 0, 0, 9 and 2, and the run ends with 2, so the worst status is not
        // simply the highest number.
        const RunResult r = RunDrelx(dir, {"-t", "a[0-9].zip"});
        EXPECT_EQ(r.ExitCode, 2) << Describe(r);
        EXPECT_NE(r.Errors.find("a4.zip: BAD.TXT: error: bad CRC"), std::string::npos) << Describe(r);
    }
    // A pattern that matches nothing ends like a missing archive, with 9.
    const RunResult none = RunDrelx(dir, {"-t", "z*.zip"});
    EXPECT_EQ(none.ExitCode, 9) << Describe(none);
}

TEST(DrelxCommandLine, OptionsAfterTheArchiveAsScriptsWriteThem) {
    TempDir dir;
    dir.Write("a.zip", SmallArchive());
    const RunResult r = RunDrelx(dir, {"a.zip", "-d", "out", "-q"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Output, "");
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(TextOf(dir.File("out/HELLO.TXT")), "hello\n");
}

}  // namespace
}  // namespace drelvan::testing
