#include "select/file_specs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/heap.h"
#include "support/text.h"

namespace drelvan {
namespace {

TEST(SplitPath, CutsEachPartNotTheSplitPositions) {
    struct Case {
        std::string Path, Dir, Name, Ext;
    };
    const std::vector<Case> cases = {
        {"ARCHIVE.TAR.GZ", "", "ARCHIVE", ".TAR"},
        {"LONGFILENAME.TXT", "", "LONGFILE", ".TXT"},
        {".PROFILE", "", "", ".PRO"},
        {"README", "", "README", ""},
        {"README.", "", "README", "."},
        {"DOC\\SUB\\A.B", "DOC\\SUB\\", "A", ".B"},
        {"C:X.Y", "C:", "X", ".Y"},
        {"C:\\DIR\\", "C:\\DIR\\", "", ""},
        {"DIR.X\\NAME", "DIR.X\\", "NAME", ""},
        {"DOC/A.TXT", "", "DOC/A", ".TXT"},  // `/` is converted by the callers, not here
        {std::string(70, 'D') + "\\F.E", std::string(67, 'D'), "F", ".E"},
    };
    for (const auto& c : cases) {
        SplitName parts = SplitPath(ShortString(c.Path));
        EXPECT_EQ(parts.Dir.Str(), c.Dir) << c.Path;
        EXPECT_EQ(parts.Name.Str(), c.Name) << c.Path;
        EXPECT_EQ(parts.Ext.Str(), c.Ext) << c.Path;
    }
}

class SpecTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSpecList(list_);
        blocksBefore_ = HeapBlocksInUse();
    }
    void TearDown() override {
        SetHeapBudget(std::nullopt);
        SetHeapRequestLimit(std::nullopt);
        FreeSpecList(list_);
        EXPECT_EQ(HeapBlocksInUse(), blocksBefore_);
    }
    SpecList list_;
    std::size_t blocksBefore_ = 0;
};

TEST_F(SpecTest, AddSpecBuildsThePatterns) {
    struct Case {
        std::string Spec, Dir, Name, Ext;
    };
    const std::vector<Case> cases = {
        {"*", "", "????????", "???"},
        {"*.*", "", "????????", "???"},
        {"README", "", "README", "???"},
        {"README.", "", "README", ""},
        {"r*me.txt", "", "R???????", "TXT"},
        {"doc/*.txt", "DOC\\", "????????", "TXT"},
        {"DOC\\", "DOC\\", "????????", "???"},
        {"A?.T*", "", "A?", "T??"},
        {".TXT", "", "????????", "TXT"},
        {"VERYLONGNAME.TEXT", "", "VERYLONG", "TEX"},
        {"c:*.zip", "C:", "????????", "ZIP"},
        {"AB*CD.*X", "", "AB??????", "???"},
    };
    for (const auto& c : cases) {
        SpecList one;
        InitSpecList(one);
        ASSERT_TRUE(AddSpec(PathString(c.Spec), one)) << c.Spec;
        ASSERT_NE(one.Head, nullptr);
        EXPECT_EQ(one.Head, one.Tail);
        EXPECT_EQ(one.Head->Next, nullptr);
        ASSERT_NE(one.Head->Dir, nullptr) << c.Spec;  // also for an empty directory part
        EXPECT_EQ(HeapText(one.Head->Dir), c.Dir) << c.Spec;
        EXPECT_EQ(one.Head->NamePattern.Str(), c.Name) << c.Spec;
        EXPECT_EQ(one.Head->ExtPattern.Str(), c.Ext) << c.Spec;
        FreeSpecList(one);
        EXPECT_EQ(one.Head, nullptr);
    }
}

TEST_F(SpecTest, NodesKeepTheCommandLineOrder) {
    ASSERT_TRUE(AddSpec("A.*", list_));
    ASSERT_TRUE(AddSpec("B.*", list_));
    ASSERT_TRUE(AddSpec("C.*", list_));
    std::string order;
    for (SpecNode* node = list_.Head; node != nullptr; node = node->Next) order += node->NamePattern.Str();
    EXPECT_EQ(order, "ABC");
    EXPECT_EQ(list_.Tail->NamePattern.Str(), "C");
}

TEST_F(SpecTest, AddSpecFailsSoftlyWithoutMemory) {
    SetHeapBudget(HeapBytesInUse());  // not even the directory text
    EXPECT_FALSE(AddSpec("*.TXT", list_));
    EXPECT_EQ(list_.Head, nullptr);
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_);

    SetHeapBudget(std::nullopt);
    SetHeapRequestLimit(1);  // the directory text, but no node
    EXPECT_FALSE(AddSpec("DOC\\*.TXT", list_));
    EXPECT_EQ(list_.Head, nullptr);
    EXPECT_EQ(list_.Tail, nullptr);
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_);  // the directory text went back too

    // A list that holds nodes already stays as it was.
    SetHeapRequestLimit(std::nullopt);
    ASSERT_TRUE(AddSpec("A", list_));
    SetHeapRequestLimit(1);
    EXPECT_FALSE(AddSpec("B", list_));
    EXPECT_EQ(list_.Head, list_.Tail);
    EXPECT_EQ(list_.Head->Next, nullptr);
}

struct SelectionCase {
    std::vector<std::string> Specs;
    std::string Name;
    bool Selected;
};

// The selection rules, one row per specification list and stored member name (ASCII,
// so that they hold alike for bytes, code page 437 and UTF-8).
const std::vector<SelectionCase>& WildcardRules() {
    static const std::vector<SelectionCase> cases = {
        // No specifications select every member.
        {{}, "ANYTHING.AT", true},
        {{}, "DIR/SUB/X", true},
        // `?` stands for one character or none.
        {{"A?"}, "A", true},
        {{"A?"}, "AB", true},
        {{"A?"}, "ABC", false},
        {{"A?"}, "A.TXT", true},
        // Without wildcards only the same text matches.
        {{"ABC.TXT"}, "ABC.TXT", true},
        {{"ABC.TXT"}, "ABCD.TXT", false},
        {{"ABC.TXT"}, "AB.TXT", false},
        {{"ABC.TXT"}, "ABC.TX", false},
        {{"ABC.TXT"}, "ABC.TXTX", true},  // only the first 3 characters of an extension count
        // No dot: every extension; a final dot: none.
        {{"README"}, "README", true},
        {{"README"}, "README.TXT", true},
        {{"README"}, "README.1ST", true},
        {{"README"}, "READMEX", false},
        {{"README."}, "README", true},
        {{"README."}, "README.TXT", false},
        // A lone `*` and `*.*` select everything.
        {{"*"}, "X", true},
        {{"*"}, "DIR/X.Y", true},
        {{"*"}, ".Z", true},
        {{"*.*"}, "LONGFILENAME.TEXT", true},
        {{"*.*"}, "NOEXT", true},
        // A directory alone selects every member of exactly that directory.
        {{"DOC\\"}, "DOC/A.TXT", true},
        {{"DOC\\"}, "DOC/B", true},
        {{"DOC\\"}, "A.TXT", false},
        {{"DOC\\"}, "X/DOC/A.TXT", false},
        {{"DOC\\"}, "DOC/SUB/A.TXT", false},
        // Characters after `*` are lost.
        {{"R*ME.TXT"}, "README.TXT", true},
        {{"R*ME.TXT"}, "RANDOM.TXT", true},
        {{"R*ME.TXT"}, "README.DOC", false},
        // *.TXT selects in any directory; a directory part must match exactly.
        {{"*.TXT"}, "README.TXT", true},
        {{"*.TXT"}, "DOC/README.TXT", true},
        {{"*.TXT"}, "README.DOC", false},
        {{"*.TXT"}, "README", false},
        {{"DOC\\*.TXT"}, "DOC/README.TXT", true},
        {{"doc/*.txt"}, "DOC/README.TXT", true},
        {{"doc/*.txt"}, "doc\\readme.txt", true},
        {{"DOC\\*.TXT"}, "README.TXT", false},
        {{"doc/*.txt"}, "X/DOC/README.TXT", false},
        // Letter case does not matter either way.
        {{"readme.txt"}, "README.TXT", true},
        {{"README.TXT"}, "readme.txt", true},
        // Member names are compared after the cuts: 8 and 3 characters.
        {{"VERYLONG.TEX"}, "VERYLONGNAME.TEXT", true},
        {{"VERYLONG.TEX"}, "VERYLONG.TXT", false},
        // Short extension patterns.
        {{"*.T"}, "A.T", true},
        {{"*.T"}, "A.TXT", false},
        {{"*.T"}, "A", false},
        {{"A.?"}, "A", true},
        {{"A.?"}, "A.B", true},
        {{"A.?"}, "A.BC", false},
        {{".TXT"}, "X.TXT", true},
        // Several specifications: selected if any matches.
        {{"*.DOC", "*.TXT"}, "A.TXT", true},
        {{"*.DOC", "*.TXT"}, "A.DOC", true},
        {{"*.DOC", "*.TXT"}, "A.EXE", false},
        {{"ONE", "TWO", "THREE"}, "THREE", true},
    };
    return cases;
}

TEST_F(SpecTest, MatchesAnySpecFollowsTheWildcardRules) {
    for (const auto& c : WildcardRules()) {
        SpecList specs;
        InitSpecList(specs);
        for (const auto& spec : c.Specs) ASSERT_TRUE(AddSpec(PathString(spec), specs));
        std::string label = c.Name + " against";
        for (const auto& spec : c.Specs) label += " " + spec;
        EXPECT_EQ(MatchesAnySpec(PathString(c.Name), specs), c.Selected) << label;
        FreeSpecList(specs);
    }
}

// Typed on a UTF-8 host, a specification matches in characters; for ASCII the rules
// are the same whether the member's name is UTF-8 or code page 437.
TEST_F(SpecTest, TypedOnAUtf8HostTheWildcardRulesHoldForBothKindsOfNames) {
    for (const auto& c : WildcardRules()) {
        for (bool utf8Name : {false, true}) {
            SpecList specs;
            InitSpecList(specs);
            for (const auto& spec : c.Specs) ASSERT_TRUE(AddTypedSpec(spec, HostCharset::Utf8, specs));
            std::string label = c.Name + (utf8Name ? " (UTF-8 name)" : " (code page name)") + " against";
            for (const auto& spec : c.Specs) label += " " + spec;
            EXPECT_EQ(MatchesAnySpec(PathString(c.Name), specs, utf8Name), c.Selected) << label;
            FreeSpecList(specs);
        }
    }
}

TEST_F(SpecTest, TypedOnAUtf8HostASpecificationMatchesEachNameInItsOwnCharacters) {
    struct Case {
        std::string Spec;
        std::string Name;
        bool Utf8Name;
        bool Selected;
    };
    const std::string cafeTyped = "CAF\xC3\x89.TXT";  // CAFÉ.TXT as typed
    const std::vector<Case> cases = {
        // A code page name is matched in code page 437, a flagged name in UTF-8.
        {cafeTyped, "CAF\x90.TXT", false, true},
        {cafeTyped, "CAF\xC3\x89.TXT", true, true},
        {cafeTyped, "CAF\xC3\x89.TXT", false, false},  // UTF-8 bytes in a code page name are other letters
        {cafeTyped, "CAF\x90.TXT", true, false},
        {"caf\xC3\xA9.txt", "CAF\x90.TXT", false, false},  // only a to z are upper-cased: é is not É
        {"caf\xC3\xA9.txt", "CAF\x82.TXT", false, true},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", true, true},
        // `?` stands for one character, not one byte.
        {"CAF?.TXT", "CAF\xC3\x89.TXT", true, true},
        {"CA?.TXT", "CAF\xC3\x89.TXT", true, false},
        {"\xE2\x82\xAC?.*", "\xE2\x82\xAC" "1.TXT", true, true},
        // A character the code page lacks matches no code page name, even past a `*`.
        {"\xE2\x82\xAC*.*", "\xE2\x82\xAC_FOR.TXT", true, true},
        {"\xE2\x82\xAC*.*", "X.TXT", false, false},
        {"R*\xE2\x82\xAC.TXT", "README.TXT", false, false},
        {"R*\xE2\x82\xAC.TXT", "README.TXT", true, true},
        {"*.*", "\xE2\x82\xAC.TXT", true, true},
        // The 8.3 cuts count characters: eight Ä (16 bytes) are a whole name part.
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84.TXT",
         "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84Z.TXT", true, true},
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84.TXT", "\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8EZ.TXT", false, true},
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84.TXT", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84.TXT", true, false},
        {"*.\xC3\x84\xC3\x84\xC3\x84", "A.\xC3\x84\xC3\x84\xC3\x84\xC3\x84", true, true},
        {"*.\xC3\x84\xC3\x84", "A.\xC3\x84\xC3\x84\xC3\x84", true, false},
        // Directory parts compare in characters too.
        {"\xC3\x9C\\*.*", "\xC3\x9C/A.TXT", true, true},
        {"\xC3\x9C\\*.*", "\x9A/A.TXT", false, true},
        {"\xC3\x9C\\*.*", "U/A.TXT", true, false},
        // Bytes that are no UTF-8 are characters of their own and compare as themselves.
        {"A\x90.TXT", "A\x90.TXT", true, true},
        {"A\x90.TXT", "A\x91.TXT", true, false},
        {"A\x90.TXT", "A\x90.TXT", false, false},  // and are no code page text
        {"A?.TXT", "A\x90.TXT", true, true},
    };
    for (const Case& c : cases) {
        SpecList specs;
        InitSpecList(specs);
        ASSERT_TRUE(AddTypedSpec(c.Spec, HostCharset::Utf8, specs));
        EXPECT_EQ(MatchesAnySpec(PathString(c.Name), specs, c.Utf8Name), c.Selected)
            << c.Spec << " against " << c.Name << (c.Utf8Name ? " (UTF-8 name)" : " (code page name)");
        FreeSpecList(specs);
    }
}

TEST_F(SpecTest, TypedOnAUtf8HostTheCodePageFormIsKeptAndEveryOtherHostTypesBytes) {
    ASSERT_TRUE(AddTypedSpec("DOK\xC3\x9C\\CAF\xC3\x89*.T\xC3\x9CT", HostCharset::Utf8, list_));
    const SpecNode& node = *list_.Head;
    EXPECT_TRUE(node.TypedInUtf8);
    EXPECT_TRUE(node.InCodePage);
    EXPECT_EQ(HeapText(node.Dir), "DOK\x9A\\");
    EXPECT_EQ(node.NamePattern.Str(), "CAF\x90????");
    EXPECT_EQ(node.ExtPattern.Str(), "T\x9AT");
    EXPECT_EQ(node.Chars.DirLength, 5);  // D O K Ü and the backslash
    EXPECT_EQ(node.Chars.NameLength, 8);
    EXPECT_EQ(node.Chars.Name[3], U'\u00C9');
    EXPECT_EQ(node.Chars.ExtLength, 3);

    ASSERT_TRUE(AddTypedSpec("\xE2\x82\xAC.TXT", HostCharset::Utf8, list_));
    EXPECT_FALSE(list_.Tail->InCodePage);
    // Any other host: the bytes as typed, as AddSpec takes them.
    ASSERT_TRUE(AddTypedSpec("CAF\xC3\x89.TXT", HostCharset::Bytes, list_));
    EXPECT_FALSE(list_.Tail->TypedInUtf8);
    EXPECT_EQ(list_.Tail->NamePattern.Str(), "CAF\xC3\x89");
    EXPECT_TRUE(MatchesAnySpec(PathString("CAF\xC3\x89.TXT"), list_, false));
    EXPECT_TRUE(MatchesAnySpec(PathString("CAF\xC3\x89.TXT"), list_, true));
}

TEST_F(SpecTest, TypedOnAUtf8HostAtMost79CharactersCount) {
    // 79 characters of two bytes each: more than a path's 79 bytes, all of it counts.
    std::string spec;
    for (int i = 0; i < 77; ++i) spec += "\xC3\x9C";  // Ü
    spec += "\\A";                                  // the 78th and the 79th character
    ASSERT_TRUE(AddTypedSpec(spec + "BCDEF", HostCharset::Utf8, list_));
    EXPECT_EQ(list_.Head->Chars.DirLength, 67);  // the directory part keeps its 67 characters
    EXPECT_EQ(list_.Head->Chars.NameLength, 1);  // only the A is left of the name
    EXPECT_EQ(list_.Head->NamePattern.Str(), "A");
}

TEST_F(SpecTest, MatchSpecTakesTheNameAsConvertedAlready) {
    ASSERT_TRUE(AddSpec("DOC\\*.TXT", list_));
    EXPECT_TRUE(MatchSpec("DOC\\A.TXT", *list_.Head));
    EXPECT_FALSE(MatchSpec("DOC/A.TXT", *list_.Head));  // not converted: no directory part
    EXPECT_FALSE(MatchSpec("doc\\a.txt", *list_.Head));  // not upper-cased
}

}  // namespace
}  // namespace drelvan
