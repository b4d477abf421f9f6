// The man page of drelx documents every option that --help offers and every exit
// status.

#include <fstream>
#include <set>
#include <sstream>

#include "e2e/drelx_e2e_support.h"

namespace drelvan::testing {
namespace {

std::string ManPage() {
    // This file lives in tests/e2e/ of the source tree.
    const std::filesystem::path source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(source / "man" / "drelx.1");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DrelxManPage, DocumentsEveryOptionOfHelpAndEveryExitStatus) {
    const std::string page = ManPage();
    ASSERT_FALSE(page.empty()) << "man/drelx.1 not found";
    TempDir dir;
    const RunResult help = RunDrelx(dir, {"--help"});
    // Every option letter --help shows: "  -l ", "  -d DIR", "-q, -qq", "-x MEMBER".
    std::set<std::string> options;
    for (const std::string& line : OutputLines(help.Output)) {
        for (std::size_t at = line.find(" -"); at != std::string::npos; at = line.find(" -", at + 1)) {
            std::size_t end = at + 2;
            while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
            const std::string option = line.substr(at + 1, end - at - 1);
            if (option.size() < 2) continue;
            // The man page writes a minus as \-.
            std::string escaped;
            for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_TRUE(page.find(".B " + escaped) != std::string::npos || page.find(".BI " + escaped) != std::string::npos)
                << option;
            options.insert(option);
        }
    }
    for (const char* expected : {"-l", "-v", "-t", "-p", "-z", "--json", "-d", "-o", "-n", "-j", "-L", "-q", "-qq",
                                 "-x", "-C", "--help", "--version"}) {
        EXPECT_EQ(options.count(expected), 1u) << expected << " not read from --help:\n" << help.Output;
    }
    for (const char* status : {"0", "1", "2", "9", "10", "11", "50", "80", "81"}) {
        EXPECT_NE(page.find(".B " + std::string(status) + "\n"), std::string::npos) << status;
    }
}

}  // namespace
}  // namespace drelvan::testing
