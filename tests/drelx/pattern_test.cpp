#include "drelx/pattern.h"

#include <gtest/gtest.h>

namespace drelx {
namespace {

struct PatternCase {
    const char* Pattern;
    const char* Name;
    bool CaseBlind;
    bool Matches;
};

TEST(DrelxPattern, ShellWildcardsOnTheWholeStoredPath) {
    const PatternCase cases[] = {
        {"*.TXT", "README.TXT", false, true},
        {"*.TXT", "DOCS/USAGE.TXT", false, true},  // * crosses /
        {"DOCS?USAGE.TXT", "DOCS/USAGE.TXT", false, true},  // ? matches /
        {"*.TXT", "README.TXT.BAK", false, false},
        {"README.TXT", "readme.txt", false, false},
        {"README.TXT", "readme.txt", true, true},
        {"[A-C]*", "BETA.DAT", false, true},
        {"[A-C]*", "DELTA.DAT", false, false},
        {"[!A-C]*", "DELTA.DAT", false, true},
        {"[^A-C]*", "ALPHA", false, false},
        {"[a-c]*", "BETA", true, true},
        {"[]]x", "]x", false, true},
        {"[abc", "[abc", false, true},  // an unclosed set is itself
        {"DOCS\\*", "DOCS/USAGE.TXT", false, true},  // \ in the pattern is /
        {"DOCS/*", "DOCS\\USAGE.TXT", false, true},  // and in the name
        {"*", "", false, true},
        {"?", "", false, false},
        {"a*b*c", "aXXbYYc", false, true},
        {"a*b*c", "aXXbYY", false, false},
        {"?.TXT", "\xc3\xa9.TXT", false, true},       // ? is one UTF-8 character
        {"\xc3\xa9*", "\xc3\x89T\xc3\x89", true, true},  // Latin-1 letters fold
        {"?", "\xff", false, true},                     // a byte that is no UTF-8 is one
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(MatchPattern(c.Pattern, c.Name, c.CaseBlind), c.Matches) << c.Pattern << " / " << c.Name;
    }
}

TEST(DrelxPattern, ManyStarsStayFast) {
    const std::string name(4000, 'a');
    EXPECT_FALSE(MatchPattern("*a*a*a*a*a*a*a*a*a*b", name, false));
}

}  // namespace
}  // namespace drelx
