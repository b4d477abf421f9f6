// The command line as the user meets it: the banner, the usage errors, exit code 0.

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

TEST(CommandLineE2e, NoArgumentsPrintTheBannerAndZipFileNotSpecified) {
    TempDir dir;
    // The output must be the same whatever standard input is, even closed, since this path waits
    // for no key.
    for (StdinKind kind : {StdinKind::Pipe, StdinKind::DevNull, StdinKind::Closed}) {
        RunResult r = RunDrelvan(dir.Path(), {}, "", kind);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(r.Output, kBanner + "ZIP file not specified\n");
    }
    EXPECT_EQ(TreeOf(dir.Path()), std::vector<std::string>{});
}

TEST(CommandLineE2e, UsageErrorsEndWithTheirOneLine) {
    TempDir dir;
    // A valid archive that matches the name arc, so each row naming it fails because of its
    // options and not because the file is missing.
    dir.Write("ARC.ZIP", ArchiveBuilder().AddStored("A.TXT", "a").Build());
    // The message names the argument that was refused, in upper case. In the first rows the first
    // option is accepted and the second refused: /V then /T reports /T, and a second /P is refused
    // even in another letter case. Wildcards in the archive name are reported the same way.
    const struct {
        std::vector<std::string> Args;
        std::string Line;
    } cases[] = {
        {{"arc", "/V", "/T"}, "Incorrect option: /T"},
        {{"arc", "-t", "/v"}, "Incorrect option: /V"},
        {{"arc", "/pone", "/Ptwo"}, "Incorrect option: /PTWO"},
        {{"arc", "/vx"}, "Incorrect option: /VX"},
        {{"arc", "/q"}, "Incorrect option: /Q"},
        {{"*.zip"}, "Incorrect option: *.ZIP"},
        {{"a?c", "/V"}, "Incorrect option: A?C"},
        {{"/V"}, "ZIP file not specified"},
    };
    for (const auto& c : cases) {
        RunResult r = RunDrelvan(dir.Path(), c.Args);
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(r.Output, kBanner + c.Line + "\n") << c.Line;
    }
    EXPECT_EQ(TreeOf(dir.Path()), std::vector<std::string>{"ARC.ZIP"}) << "nothing was extracted";
}

TEST(CommandLineE2e, ALowerCaseArchiveNameWithoutExtensionFindsTheFile) {
    TempDir dir;
    // The file on disk is in lower case while the program shows DEMO.ZIP, so on a case-sensitive
    // file system the lookup must ignore case and add the extension itself.
    dir.Write("demo.zip", ArchiveBuilder().AddStored("A.TXT", "a").Build());
    RunResult r = RunDrelvan(dir.Path(), {"demo", "/v"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   DEMO.ZIP  \r\n\n       1   1-01-00  12:00p  A.TXT\n");
}

}  // namespace
}  // namespace drelvan::testing
