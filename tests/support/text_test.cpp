#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/heap.h"

namespace drelvan {
namespace {

using namespace std::string_literals;

ShortString Text(const std::string& s) { return ShortString(std::string_view(s)); }

struct TextCase {
    std::string In;
    std::string Out;
};

TEST(UpperCaseCopy, ChangesOnlyLowerCaseAsciiLetters) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"abcxyz", "ABCXYZ"},
        {"MiXeD.txt", "MIXED.TXT"},
        {"0123456789 !\"#$%&'()*+,-./:;<=>?", "0123456789 !\"#$%&'()*+,-./:;<=>?"},
        {"`{@[", "`{@["},  // the neighbours of the two letter ranges
        {"\xE4\xF6\xFC\x81\xFF" "a", "\xE4\xF6\xFC\x81\xFF" "A"},
        {"a\0b"s, "A\0B"s},
    };
    for (const auto& c : cases) {
        ShortString out = UpperCaseCopy(Text(c.In));
        EXPECT_EQ(out.Str(), c.Out) << "input " << c.In;
        EXPECT_EQ(out.Length(), c.In.size());
    }
}

TEST(PadToWidth, PadsWithTheFillAndNeverShortens) {
    EXPECT_EQ(PadToWidth(Text("ABC"), '\0', 8).Str(), "ABC\0\0\0\0\0"s);
    EXPECT_EQ(PadToWidth(Text("ABCDEFGHI"), '\0', 8).Str(), "ABCDEFGHI");
    EXPECT_EQ(PadToWidth(Text("ABCDEFGH"), '\0', 8).Str(), "ABCDEFGH");
    EXPECT_EQ(PadToWidth(Text(""), '.', 3).Str(), "...");
    EXPECT_EQ(PadToWidth(Text("AB"), ' ', 0).Str(), "AB");
    EXPECT_EQ(PadToWidth(Text("AB"), ' ', 255).Length(), 255u);
}

TEST(EnsureTrailingSeparator, AppendsABackslashUnlessEmptyOrEndingInASeparator) {
    const std::vector<TextCase> cases = {
        {"", ""},
        {"C:", "C:"},
        {"OUT\\", "OUT\\"},
        {"A\0"s, "A\0"s},
        {"DIR", "DIR\\"},
        {"C:\\DIR", "C:\\DIR\\"},
        {"DIR/", "DIR/\\"},  // the forward slash is no separator here
    };
    for (const auto& c : cases) EXPECT_EQ(EnsureTrailingSeparator(Text(c.In)).Str(), c.Out) << c.In;
    // A full text stays full: the backslash does not fit.
    EXPECT_EQ(EnsureTrailingSeparator(Text(std::string(255, 'X'))).Length(), 255u);
}

TEST(LocateExtension, FindsTheLastDotUnlessABackslashFollowsIt) {
    struct Case {
        std::string Text;
        bool Result;
        uint16_t Dot;
    };
    const std::vector<Case> cases = {
        {"A.B\\C", false, 2},
        {"A\\B.C", true, 4},
        {"NAME", false, 0},
        {"NAME.", true, 5},
        {"", false, 0},
        {"A.B.C", true, 4},
        {"DIR.X/ARC", true, 4},  // `/` is no separator for this routine
        {"." + std::string(64, 'x'), true, 1},
        {"." + std::string(63, 'x') + "\\", false, 1},  // backslash is the 64th character after the dot
        {"." + std::string(64, 'x') + "\\", true, 1},   // the 65th is not looked at
    };
    for (const auto& c : cases) {
        uint16_t dot = 999;
        EXPECT_EQ(LocateExtension(Text(c.Text), dot), c.Result) << c.Text;
        EXPECT_EQ(dot, c.Dot) << c.Text;
    }
}

TEST(AddMissingExtension, AddsTheDefaultOnlyWhereNoExtensionIsPresent) {
    struct Case {
        std::string Name;
        std::string Ext;
        std::string Out;
    };
    const std::vector<Case> cases = {
        {"ARC", "ZIP", "ARC.ZIP"},
        {"ARC.", "ZIP", "ARC."},
        {"", "ZIP", ""},
        {"DIR.X\\ARC", "ZIP", "DIR.X\\ARC.ZIP"},
        {"DIR.X/ARC", "ZIP", "DIR.X/ARC"},
        {"ARC.EXE", "ZIP", "ARC.EXE"},
        {"ARC", "ABCDEFG", "ARC.ABCD"},  // the extension is cut to 4 characters
    };
    for (const auto& c : cases) EXPECT_EQ(AddMissingExtension(Text(c.Name), Text(c.Ext)).Str(), c.Out) << c.Name;
}

// The buffer lives in a block of exactly n bytes, so that a read past it trips the sanitizer.
uint16_t FindIn(const std::vector<uint8_t>& buffer, const std::vector<uint8_t>& pattern) {
    std::vector<uint8_t> exact(buffer);
    std::vector<uint8_t> pat(pattern);
    return FindByteSequence(exact.empty() ? nullptr : exact.data(), static_cast<uint16_t>(exact.size()),
                            pat.empty() ? nullptr : pat.data(), static_cast<uint16_t>(pat.size()));
}

TEST(FindByteSequence, FindsTheLowestOffsetWithinTheBounds) {
    const std::vector<uint8_t> sig = {0x50, 0x4B, 0x05, 0x06};
    EXPECT_EQ(FindIn({1, 2, 0x50, 0x4B, 0x05, 0x06}, sig), 2);  // ends at the last byte
    EXPECT_EQ(FindIn({0x50, 0x4B, 0x05, 0x06}, sig), 0);        // buffer equals pattern
    EXPECT_EQ(FindIn({0x50, 0x4B, 0x05}, sig), kNotFound);      // pattern longer than the buffer
    EXPECT_EQ(FindIn({1, 2, 3}, {}), kNotFound);                // pattern of length 0
    EXPECT_EQ(FindIn({}, {}), kNotFound);
    EXPECT_EQ(FindIn({9, 0x50, 0x4B, 0x05, 0x06, 0x50, 0x4B, 0x05, 0x06}, sig), 1);  // twice: the lower
    EXPECT_EQ(FindIn({0x50, 0x4B, 0x05, 0x07, 0x50, 0x4B, 0x05}, sig), kNotFound);  // begins at the end only
    EXPECT_EQ(FindIn({0x50, 0x50, 0x4B, 0x05, 0x06}, sig), 1);  // a false start just before
    EXPECT_EQ(FindIn({7, 7, 7}, {7}), 0);
    EXPECT_EQ(FindIn({1, 2, 7}, {7}), 2);
}

TEST(FindByteSequence, ReadsNoBytePastTheGivenLengths) {
    // The buffer holds the whole signature, but only its first three bytes are inside n.
    const uint8_t buffer[] = {0x00, 0x50, 0x4B, 0x05, 0x06};
    const uint8_t signature[] = {0x50, 0x4B, 0x05, 0x06};
    EXPECT_EQ(FindByteSequence(buffer, 4, signature, 4), kNotFound);
    EXPECT_EQ(FindByteSequence(buffer, 5, signature, 4), 1);
    // Only the first two pattern bytes count when m is 2.
    const uint8_t pattern[] = {0x4B, 0x05, 0xEE};
    EXPECT_EQ(FindByteSequence(buffer, 5, pattern, 2), 2);
}

TEST(NamePartOfPath, TakesWhatFollowsTheLastSeparator) {
    const std::vector<TextCase> cases = {
        {"C:\\DIR\\FILE.TXT", "FILE.TXT"},
        {"C:FILE", "FILE"},
        {"DIR\\", ""},
        {"", ""},
        {"FILE.TXT", "FILE.TXT"},
        {"A\0B"s, "B"},
        {"DIR/FILE", "DIR/FILE"},  // `/` is no separator here
        {std::string(70, 'N'), std::string(64, 'N')},
        {"D\\" + std::string(70, 'N'), std::string(64, 'N')},
    };
    for (const auto& c : cases) EXPECT_EQ(NamePartOfPath(Text(c.In)).Str(), c.Out) << c.In;
}

class CopyTextToHeapTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetHeapBudget(std::nullopt);
        SetHeapRequestLimit(std::nullopt);
    }
};

TEST_F(CopyTextToHeapTest, HoldsTheTextAsLengthByteAndCharacters) {
    std::size_t bytesBefore = HeapBytesInUse();
    uint8_t* empty = CopyTextToHeap(Text(""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(HeapBytesInUse() - bytesBefore, 1u);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(HeapText(empty), "");

    uint8_t* dir = CopyTextToHeap(Text("SRC\\"));
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(HeapBytesInUse() - bytesBefore, 1u + 5u);
    EXPECT_EQ(dir[0], 4);
    EXPECT_EQ(HeapText(dir), "SRC\\");

    ReleaseBlock(empty, 1);
    ReleaseBlock(dir, 5);
    EXPECT_EQ(HeapBytesInUse(), bytesBefore);
}

TEST_F(CopyTextToHeapTest, GivesNullAndAllocatesNothingWhenTheLargestBlockIsTooSmall) {
    std::size_t blocksBefore = HeapBlocksInUse();
    SetHeapBudget(HeapBytesInUse() + 4);
    EXPECT_EQ(CopyTextToHeap(Text("ABCD")), nullptr);  // needs 5
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore);
    uint8_t* fits = CopyTextToHeap(Text("ABC"));  // needs exactly 4
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(HeapText(fits), "ABC");
    ReleaseBlock(fits, 4);
    SetHeapRequestLimit(0);
    EXPECT_EQ(CopyTextToHeap(Text("")), nullptr);
}

}  // namespace
}  // namespace drelvan
