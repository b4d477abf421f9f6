// The examples of the man page, read from man/drelvan.1 and run as written against the
// shipped demo archive: each does what its description says. An example without an
// expectation here fails the test, so the two cannot drift apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "e2e_support.h"

namespace drelvan::testing {
namespace {

std::filesystem::path SourceTree() {
    // This file lives in tests/e2e/ of the source tree.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// The roff escapes the examples use, turned into the characters a user types.
std::string Unescaped(std::string text) {
    const std::vector<std::pair<std::string, std::string>> escapes = {
        {"\\(aq", "'"}, {"\\e", "\\"}, {"\\-", "-"}, {"\\&", ""}};
    for (const auto& [from, to] : escapes) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// The words of a command line as a POSIX shell splits it (blanks, single quotes).
std::vector<std::string> ShellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '\'') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '\'') {
            quoted = inWord = true;
        } else if (c == ' ') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// The commands of the EXAMPLES section: the `.B` line after each `.TP`.
std::vector<std::string> ManPageExamples() {
    std::ifstream in(SourceTree() / "man" / "drelvan.1");
    std::vector<std::string> examples;
    std::string line;
    bool inExamples = false, afterTp = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) inExamples = line == ".SH EXAMPLES";
        if (!inExamples) continue;
        if (afterTp && line.rfind(".B ", 0) == 0) examples.push_back(Unescaped(line.substr(3)));
        afterTp = line == ".TP";
    }
    return examples;
}

struct Expectation {
    std::vector<std::string> Lines;  // the output after the archive line and its blank line
    std::vector<std::string> Tree;   // what the run leaves besides DEMO.ZIP
};

// What each example does to the demo archive, as its description tells.
const std::map<std::string, Expectation>& Expectations() {
    static const std::map<std::string, Expectation> expectations = {
        {"drelvan demo",
         {{"Extracting  README.TXT  .", "Extracting  DOCS\\USAGE.TXT  .", "Extracting  DOCS\\HISTORY.TXT  .",
           "Extracting  HELLO.BAT  ."},
          {"DOCS/", "DOCS/HISTORY.TXT", "DOCS/USAGE.TXT", "HELLO.BAT", "README.TXT"}}},
        {"drelvan demo /V", {{}, {}}},  // four listing lines, checked below
        {"drelvan demo /T '*.TXT'",
         {{"Testing     README.TXT  .", "Testing     DOCS\\USAGE.TXT  .", "Testing     DOCS\\HISTORY.TXT  ."}, {}}},
        {"drelvan demo /Pout 'DOCS\\*.*'",
         {{"Extracting  OUT\\DOCS\\USAGE.TXT  .", "Extracting  OUT\\DOCS\\HISTORY.TXT  ."},
          {"OUT/", "OUT/DOCS/", "OUT/DOCS/HISTORY.TXT", "OUT/DOCS/USAGE.TXT"}}},
    };
    return expectations;
}

TEST(ManPageExamplesE2e, EveryExampleDoesWhatItsDescriptionSays) {
    const std::vector<std::string> examples = ManPageExamples();
    ASSERT_FALSE(examples.empty()) << "no EXAMPLES section found in man/drelvan.1";
    const std::filesystem::path demo = SourceTree() / "demo" / "DEMO.ZIP";
    ASSERT_TRUE(FileExists(demo.string()));
    const std::vector<DirectoryEntry> members = ReadDirectory(demo.string());

    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        auto expected = Expectations().find(example);
        ASSERT_NE(expected, Expectations().end()) << "an example of the man page without an expectation here";
        std::vector<std::string> words = ShellWords(example);
        ASSERT_EQ(words.at(0), "drelvan");

        TempDir dir;
        std::filesystem::copy_file(demo, dir.File("DEMO.ZIP"));
        RunResult r = RunDrelvan(dir.Path(), std::vector<std::string>(words.begin() + 1, words.end()));
        EXPECT_CLEAN_EXIT(r);
        std::vector<std::string> lines = OutputLines(AfterBanner(r));
        ASSERT_GE(lines.size(), 2u) << Describe(r);
        EXPECT_EQ(lines[0].substr(0, 21), "Searching   DEMO.ZIP ");
        lines.erase(lines.begin(), lines.begin() + 2);
        if (words.size() > 2 && (words[2] == "/V" || words[2] == "/v")) {
            ASSERT_EQ(lines.size(), members.size());
            for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(lines[i].substr(28), members[i].Name);
        } else {
            EXPECT_EQ(lines, expected->second.Lines) << "a selection that matches nothing shows No matching files";
        }
        std::vector<std::string> tree = expected->second.Tree;
        tree.push_back("DEMO.ZIP");
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(TreeOf(dir.Path()), tree);
    }
}

}  // namespace
}  // namespace drelvan::testing
