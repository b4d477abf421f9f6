// The host's character set comes from the locale variables as the C library reads
// them; each case runs in a child process with its own environment.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/program_run.h"
#include "support/platform.h"

namespace drelvan {
namespace {

struct LocaleCase {
    std::vector<std::pair<const char*, const char*>> Variables;
    HostCharset Expected;
};

// 1 for Utf8, 2 for Bytes, 3 when the program's own LC_CTYPE was not left at "C".
int CharsetIn(const LocaleCase& c) {
    return testing::RunInChild([&c] {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) unsetenv(name);
        for (const auto& [name, value] : c.Variables) setenv(name, value, 1);
        HostCharset charset = ReadHostCharset();
        const char* now = std::setlocale(LC_CTYPE, nullptr);
        if (now == nullptr || std::strcmp(now, "C") != 0) return 3;
        return charset == HostCharset::Utf8 ? 1 : 2;
    });
}

TEST(ReadHostCharset, Utf8OnlyWhenTheLocaleTheCLibraryChoosesIsUtf8) {
    const bool haveUtf8 = testing::LocaleAvailable(testing::kUtf8Locale);
    const std::vector<LocaleCase> cases = {
        {{}, HostCharset::Bytes},
        {{{"LC_ALL", "C"}}, HostCharset::Bytes},
        {{{"LC_ALL", "POSIX"}}, HostCharset::Bytes},
        {{{"LC_ALL", "xx_NOWHERE.UTF-8"}}, HostCharset::Bytes},  // no such locale: the C locale
        {{{"LC_ALL", "C.UTF-8"}}, HostCharset::Utf8},
        {{{"LC_ALL", "C.utf8"}}, HostCharset::Utf8},
        {{{"LANG", "C.UTF-8"}}, HostCharset::Utf8},
        {{{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, HostCharset::Utf8},
        {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, HostCharset::Bytes},      // LC_ALL wins
        {{{"LC_CTYPE", "C"}, {"LANG", "C.UTF-8"}}, HostCharset::Bytes},    // so does LC_CTYPE over LANG
        {{{"LC_MESSAGES", "C.UTF-8"}}, HostCharset::Bytes},                // another category counts not
    };
    int checked = 0;
    for (const LocaleCase& c : cases) {
        if (c.Expected == HostCharset::Utf8 && !haveUtf8) continue;
        std::string label;
        for (const auto& [name, value] : c.Variables) label += std::string(name) + "=" + value + " ";
        EXPECT_EQ(CharsetIn(c), c.Expected == HostCharset::Utf8 ? 1 : 2) << label;
        ++checked;
    }
    if (!haveUtf8) GTEST_SKIP() << "no UTF-8 locale (C.UTF-8) on this host; " << checked << " cases checked";
}

}  // namespace
}  // namespace drelvan
