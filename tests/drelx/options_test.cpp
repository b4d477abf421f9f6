/*
 * Checks the step from an argument list to parsed settings. Each test hands a whole argument
 * vector, without the program name, to ParseOptions and reads the result: an empty Error means
 * Parsed holds the settings, anything else is a usage error. The wording of the errors is left
 * open, as the tests ask only whether there is one.
 */
#include "drelx/options.h"

#include <gtest/gtest.h>

namespace drelx {
namespace {

struct ModeCase {
    std::vector<std::string> Args;
    Mode Expected;
};

TEST(DrelxOptions, EachModeLetterChoosesItsMode) {
    // -lv gives Verbose although it holds two mode letters, while -t with -p is a usage error
    // further down. The last row puts the option after the archive name.
    const ModeCase cases[] = {
        {{"a.zip"}, Mode::Extract},        {{"-l", "a.zip"}, Mode::List},  {{"-v", "a.zip"}, Mode::Verbose},
        {{"-t", "a.zip"}, Mode::Test},     {{"-p", "a.zip"}, Mode::Pipe},  {{"-z", "a.zip"}, Mode::Comment},
        {{"-lv", "a.zip"}, Mode::Verbose}, {{"a.zip", "-t"}, Mode::Test},
    };
    for (const ModeCase& c : cases) {
        const ParseResult r = ParseOptions(c.Args);
        EXPECT_EQ(r.Error, "") << c.Args[0];
        EXPECT_EQ(r.Parsed.RunMode, c.Expected) << c.Args[0];
    }
}

TEST(DrelxOptions, ExtractionLettersBundleAndDTakesItsDirectory) {
    // -d takes just the next argument, so B is a member pattern again, whereas -x takes both
    // patterns that follow it. The first plain argument is the archive, and each q adds one to
    // Quiet.
    const ParseResult r = ParseOptions({"-ojLCqq", "/abs/x.zip", "A*", "-d", "out dir", "B", "-x", "*.TMP", "C?"});
    ASSERT_EQ(r.Error, "");
    const Options& o = r.Parsed;
    EXPECT_EQ(o.Replace, Overwrite::Always);
    EXPECT_TRUE(o.JunkPaths);
    EXPECT_TRUE(o.LowerCase);
    EXPECT_TRUE(o.CaseBlind);
    EXPECT_EQ(o.Quiet, 2);
    EXPECT_EQ(o.Archive, "/abs/x.zip");
    EXPECT_EQ(o.TargetDir, "out dir");
    EXPECT_EQ(o.Members, (std::vector<std::string>{"A*", "B"}));
    EXPECT_EQ(o.Excluded, (std::vector<std::string>{"*.TMP", "C?"}));

    EXPECT_EQ(ParseOptions({"-n", "-dtarget", "a"}).Parsed.TargetDir, "target");
    EXPECT_EQ(ParseOptions({"-n", "a"}).Parsed.Replace, Overwrite::Never);
}

TEST(DrelxOptions, DoubleDashEndsOptions) {
    const ParseResult r = ParseOptions({"-l", "--", "-odd.zip", "-x", "--json"});
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Parsed.Archive, "-odd.zip");
    // After the double dash, -x no longer starts the exclusions and --json no longer sets Json;
    // both are plain member patterns.
    EXPECT_EQ(r.Parsed.Members, (std::vector<std::string>{"-x", "--json"}));
    EXPECT_FALSE(r.Parsed.Json);
}

TEST(DrelxOptions, LongOptions) {
    EXPECT_TRUE(ParseOptions({"--help"}).Parsed.Help);
    EXPECT_EQ(ParseOptions({"--help"}).Error, "");
    EXPECT_TRUE(ParseOptions({"--version"}).Parsed.Version);
    const ParseResult json = ParseOptions({"-v", "--json", "a"});
    EXPECT_EQ(json.Error, "");
    EXPECT_TRUE(json.Parsed.Json);
}

TEST(DrelxOptions, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},                       // no archive
        {"-l"},                   // still none
        {"-k", "a.zip"},          // unknown letter
        {"--frobnicate", "a"},    // unknown long option
        {"-t", "-p", "a.zip"},    // two modes
        {"-l", "-z", "a.zip"},
        {"--json", "a.zip"},      // JSON without a listing
        {"--json", "-t", "a"},
        {"a.zip", "-d"},          // -d without its directory
        {"-d", "", "a.zip"},
        {""},                     // an empty archive name
    };
    for (const auto& args : cases) {
        const ParseResult r = ParseOptions(args);
        // The first case is an empty vector, so args[0] may be read only after the empty check.
        EXPECT_NE(r.Error, "") << (args.empty() ? std::string("(none)") : args[0]);
    }
}

}  // namespace
}  // namespace drelx
