/*
 * Checks how stored member names turn into readable UTF-8 names and into relative paths below a
 * target directory. Named builds an entry with just a name and flags, which goes to Utf8NameOf or
 * IsDirectory, while the other helpers take plain strings. SplitTargetPath fills a path and a
 * reason, and JoinPath turns the path back into text, so one string comparison covers all its
 * parts.
 */
#include "drelx/member_names.h"

#include <gtest/gtest.h>

namespace drelx {
namespace {

MemberEntry Named(const std::string& stored, uint16_t flags = 0) {
    MemberEntry m;
    m.StoredName = stored;
    m.Flags = flags;
    return m;
}

TEST(DrelxNames, Cp437NamesBecomeUtf8AndFlaggedNamesStay) {
    EXPECT_EQ(Utf8NameOf(Named("CAF\x82.TXT")), "CAF\xc3\xa9.TXT");       // 0x82 is e acute
    // The literal is split because a hex escape swallows every hex digit after it, and B and E are
    // hex digits.
    EXPECT_EQ(Utf8NameOf(Named("\x81" "BER", 0)), "\xc3\xbc" "BER");        // u diaeresis
    EXPECT_EQ(Utf8NameOf(Named("caf\xc3\xa9", 0x0800)), "caf\xc3\xa9");    // flag bit 11: as stored
    EXPECT_EQ(Utf8NameOf(Named("Mixed Case/long name.text")), "Mixed Case/long name.text");
    const std::string longName(200, 'N');
    EXPECT_EQ(Utf8NameOf(Named(longName)), longName);  // whole, no cut
}

TEST(DrelxNames, LowerCaseOnlyForNamesWithoutSmallLetters) {
    EXPECT_EQ(LowerIfAllUpper("DOCS/README.TXT"), "docs/readme.txt");
    EXPECT_EQ(LowerIfAllUpper("Docs/README.TXT"), "Docs/README.TXT");
    EXPECT_EQ(LowerIfAllUpper("1234.567"), "1234.567");
    EXPECT_EQ(LowerIfAllUpper("CAF\xc3\x89.TXT"), "caf\xc3\x89.txt");  // only ASCII letters change
}

TEST(DrelxNames, WellFormedUtf8ReplacesStrayBytes) {
    EXPECT_EQ(WellFormedUtf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(WellFormedUtf8("\xc3\xa9"), "\xc3\xa9");
    // A lead byte with no continuation byte becomes one U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(WellFormedUtf8("\xc3"), "\xef\xbf\xbd");
}

// Joined and Stripped count only when Ok is true; a refused name is checked for a nonempty reason
// instead.
struct SplitCase {
    std::string Name;
    bool Ok;
    std::string Joined;
    bool Stripped;
};

TEST(DrelxNames, TargetPathsStayBelowTheTarget) {
    const SplitCase cases[] = {
        {"README.TXT", true, "README.TXT", false},
        {"DOCS/USAGE.TXT", true, "DOCS/USAGE.TXT", false},
        {"DOCS\\SUB\\A.TXT", true, "DOCS/SUB/A.TXT", false},
        {"./A//B/./C", true, "A/B/C", false},
        {"DIR/", true, "DIR", false},
        {"/etc/passwd", true, "etc/passwd", true},
        {"C:\\AUTOEXEC.BAT", true, "AUTOEXEC.BAT", true},
        {"c:rel.txt", true, "rel.txt", true},
        {"NUL", true, "NUL", false},
        {"...", true, "...", false},
        {"../evil", false, "", false},
        {"A/../../evil", false, "", false},
        {"A\\..\\B", false, "", false},
        {"", false, "", false},
        {"/", false, "", false},
        {std::string("A\0B", 3), false, "", false},
    };
    for (const SplitCase& c : cases) {
        TargetPath path;
        std::string why;
        EXPECT_EQ(SplitTargetPath(c.Name, path, why), c.Ok) << c.Name;
        if (c.Ok) {
            EXPECT_EQ(JoinPath(path), c.Joined) << c.Name;
            EXPECT_EQ(path.StrippedRoot, c.Stripped) << c.Name;
        } else {
            EXPECT_NE(why, "") << c.Name;
        }
    }
}

TEST(DrelxNames, DirectoryEntriesByTheWholeName) {
    EXPECT_TRUE(Named("DOCS/").IsDirectory());
    EXPECT_TRUE(Named("DOCS\\").IsDirectory());
    EXPECT_FALSE(Named("DOCS").IsDirectory());
    // The explicit length 7 keeps the NUL and the text behind it; built from the bare literal, the
    // string would end at the NUL and test just "D/".
    EXPECT_TRUE(Named(std::string("D/\0junk", 7)).IsDirectory());  // up to a NUL
}

}  // namespace
}  // namespace drelx
