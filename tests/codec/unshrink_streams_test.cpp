// Unshrink on hand-built code streams: each stream is written code by code at the
// width the decoder is expected to read, so a wrong width, a wrong definition or a
// wrong partial clear shows up as different output. Every stream is decoded by the
// quick and the plain path, whole and in pieces of input and room.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "codec/bit_input.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "codec/sink.h"
#include "codec/source.h"
#include "fixtures/archive_builder.h"
#include "fixtures/bit_writer.h"
#include "fixtures/codec_run.h"
#include "support/heap.h"

namespace drelvan::codec {
namespace {

using testing::BitWriter;
using testing::CodecRunOptions;
using testing::CodecRunResult;

// Codes at the current width; Control(1) widens what follows, as the decoder does.
class CodeStream {
public:
    CodeStream& Code(uint16_t code) {
        bits_.Put(code, width_);
        return *this;
    }
    CodeStream& Codes(std::initializer_list<uint16_t> codes) {
        for (uint16_t c : codes) Code(c);
        return *this;
    }
    CodeStream& Literals(const std::string& text) {
        for (unsigned char c : text) Code(c);
        return *this;
    }
    CodeStream& Control(uint16_t subCode) {
        Code(256).Code(subCode);
        if (subCode == 1) ++width_;
        return *this;
    }
    CodeStream& Widen() { return Control(1); }
    CodeStream& Clear() { return Control(2); }
    unsigned Width() const { return width_; }
    std::vector<uint8_t> Bytes() const { return bits_.Bytes(); }

private:
    BitWriter bits_;
    unsigned width_ = 9;
};

MemberParams Shrunk(uint64_t uncompressedSize = 0) { return MemberParams{kMethodShrunk, 0, uncompressedSize}; }

CodecRunResult Decode(const std::vector<uint8_t>& data, uint64_t uncompressedSize = 0) {
    return testing::ExpectSameCodecRuns(Shrunk(uncompressedSize), data);
}

// The first `size` bytes of a stream, as a member whose compressed size cuts it.
std::vector<uint8_t> Cut(std::vector<uint8_t> data, std::size_t size) {
    data.resize(size);
    return data;
}

std::string Text(const CodecRunResult& run) { return std::string(run.Output.begin(), run.Output.end()); }

// Every run must end with its three tables given back.
void ExpectOutput(const CodecRunResult& run, const std::string& expected) {
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(Text(run), expected);
    EXPECT_EQ(run.BytesOut, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(run.HeapBlocksLeft, 0u);
}

TEST(UnshrinkInput, EndingWithinTheFirstCodeWritesNothing) {
    for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x41}}) {
        CodecRunResult run = Decode(data);
        ExpectOutput(run, "");
        EXPECT_TRUE(run.Exhausted);
        EXPECT_EQ(run.InputFetched, data.size());
    }
}

TEST(UnshrinkInput, ASingleCodeWritesOneByte) {
    ExpectOutput(Decode(CodeStream().Literals("A").Bytes()), "A");
}

TEST(UnshrinkInput, TheFirstCodeIsTakenAsALiteralByItsLowEightBits) {
    // 0x141 and 256 are no literals; the first code is written without a test.
    ExpectOutput(Decode(CodeStream().Code(0x141).Bytes()), "A");
    // A first 256 writes 0 and names 256 as the parent of 257: 257 is then 0, 'b'.
    ExpectOutput(Decode(CodeStream().Code(256).Literals("b").Code(257).Bytes()), std::string("\0b\0b", 4));
}

TEST(UnshrinkInput, TheCodeThatRunsPastTheEndIsDropped) {
    // "abc" takes 27 bits; in 3 bytes only 6 bits of 'c' arrive, and they are dropped.
    ExpectOutput(Decode(Cut(CodeStream().Literals("abc").Bytes(), 3)), "ab");
    // In 4 bytes, 256 arrives whole but its sub-code does not: that ends the member too.
    ExpectOutput(Decode(Cut(CodeStream().Literals("ab").Clear().Literals("c").Bytes(), 4)), "ab");
    // The same stream is read to its end whatever the member claims as its size.
    ExpectOutput(Decode(CodeStream().Literals("abc").Bytes(), 1), "abc");
}

TEST(UnshrinkCodes, DefinedCodesRepeatTheirStrings) {
    // 257 = "ab", 258 = "bc"; 257 defines 259 = "ca", 258 defines 260 = "abb" (parent 257).
    ExpectOutput(Decode(CodeStream().Literals("abc").Codes({257, 258, 259, 260}).Bytes()),
                 "abc" "ab" "bc" "ca" "abb");
}

TEST(UnshrinkCodes, ACodeEqualToNextFreeCodeIsTheOldStringAndItsFirstByte) {
    // After "a", "b" (257 = "ab"), 258 is NextFreeCode: "b" + "b"; 258 is then "bb".
    ExpectOutput(Decode(CodeStream().Literals("ab").Codes({258, 258, 257}).Bytes()), "a" "b" "bb" "bb" "ab");
    // A run: each new code is the last string and its first byte.
    ExpectOutput(Decode(CodeStream().Literals("x").Codes({257, 258, 259}).Bytes()), "x" "xx" "xxx" "xxxx");
}

TEST(UnshrinkCodes, AnotherFreeCodeDecodesTheSameWayAndStaysFree) {
    // 400 is free and not NextFreeCode (258): "b" + "b", defined at 258, not at 400.
    // 257 then makes 259 = (400, 'a'); the second 400 is still free: "ab" + "a".
    ExpectOutput(Decode(CodeStream().Literals("ab").Codes({400, 257, 400, 258}).Bytes()),
                 "a" "b" "bb" "ab" "aba" "bb");
}

TEST(UnshrinkControl, WideningMakesTheFollowingCodesOneBitWider) {
    ExpectOutput(Decode(CodeStream().Literals("a").Widen().Literals("b").Code(257).Bytes()), "abab");
    // Four widenings reach 13 bits; 8191 is free: the old string and its first byte.
    CodeStream thirteen;
    thirteen.Literals("a").Widen().Widen().Widen().Widen().Literals("z").Code(8191).Code(257);
    ASSERT_EQ(thirteen.Width(), 13u);
    ExpectOutput(Decode(thirteen.Bytes()), "a" "z" "zz" "az");
}

TEST(UnshrinkControl, OtherSubCodesChangeNothing) {
    for (uint16_t subCode : {0, 3, 4, 255, 256, 257, 511}) {
        SCOPED_TRACE(subCode);
        // Still 9 bits wide afterwards, and 257 is still "ab".
        CodeStream s;
        s.Literals("ab").Control(subCode).Literals("c").Control(subCode).Codes({257, 258});
        ExpectOutput(Decode(s.Bytes()), "abcabbc");
    }
}

TEST(UnshrinkControl, SeveralControlSequencesFollowOneAnother) {
    // Widen, widen, a clear with nothing to free, a no-op: then 11-bit codes.
    CodeStream s;
    s.Literals("a").Widen().Widen().Clear().Control(7).Control(2).Literals("b").Code(257);
    ASSERT_EQ(s.Width(), 11u);
    ExpectOutput(Decode(s.Bytes()), "abab");
}

TEST(UnshrinkPartialClear, AtTheFirstFreeCodeItFreesNothing) {
    // NextFreeCode is 257: the clear leaves the table as it is and definitions start at 257.
    ExpectOutput(Decode(CodeStream().Literals("a").Clear().Literals("b").Code(257).Bytes()), "abab");
    // One code later the range is 257 alone, named by no code: the clear frees it, and
    // 257 is NextFreeCode again: "b" + "b".
    ExpectOutput(Decode(CodeStream().Literals("a").Clear().Literals("b").Clear().Code(257).Bytes()), "abbb");
}

TEST(UnshrinkPartialClear, FreesTheCodesThatNoCodeInRangeNamesAsParent) {
    CodeStream s;
    // 257 "ab" (97), 258 "bc" (98), 259 "cd" (99), 260 "da" (100), 261 "abd" (257), 262 "dac" (260).
    s.Literals("abcd").Codes({257, 260}).Literals("c");
    // Kept: 257 and 260, the parents of 261 and 262. Freed: 258, 259, 261, 262.
    s.Clear();
    // 260 "da": defines 258 = "cd" (the lowest free code). 257 "ab": defines 259 = "daa",
    // and NextFreeCode skips 260, still defined, to 261. 261 is free again (it was "abd"):
    // "ab" + "a", defined as "aba". 258 is the new "cd", defining 262 = "abac".
    s.Codes({260, 257, 261, 258, 262, 259});
    ExpectOutput(Decode(s.Bytes()), "abcd" "ab" "da" "c" "da" "ab" "aba" "cd" "abac" "daa");
}

TEST(UnshrinkPartialClear, CodesAboveTheRangeStayAndDoNotProtectTheirParents) {
    CodeStream s;
    // 257 "ab", 258 "ba" (98), 259 "abc" (257), 260 "ca" (99), 261 "abcd" (259), 262 "da" (100).
    s.Literals("ab").Code(257).Literals("c").Code(259).Literals("da");
    // The first clear keeps 257 and 259 and leaves NextFreeCode at 258. The second
    // works on 257 alone: 259 lies above it, so 257 is freed and 259 is kept.
    // The third finds NextFreeCode at 257 and frees nothing.
    s.Clear().Clear().Clear();
    // "c" defines 257 = "ac"; 259 still names 257: "ac" + "c".
    s.Literals("c").Code(259);
    ExpectOutput(Decode(s.Bytes()), "ab" "ab" "c" "abc" "da" "c" "acc");
}

// Codes 'A', 'B', 257, then literals: the code at index k >= 1 defines 256 + k, so
// index 7935 fills the table. Returns the stream up to that point and its output.
struct FullTable {
    CodeStream Stream;
    std::string Output;
    std::string Last;  // the string of 8191
};

FullTable FillTable() {
    FullTable t;
    t.Stream.Literals("AB").Code(257);  // 257 "AB", 258 "BA", 259 (257, first of index 3)
    t.Output = "ABAB";
    char previous = 'B';  // first byte of the code at index k - 1
    for (int k = 3; k <= 7935; ++k) {
        char c = static_cast<char>('a' + k % 26);
        t.Stream.Code(static_cast<uint8_t>(c));
        t.Output += c;
        if (k == 7935) t.Last = std::string{previous, c};
        previous = c;
    }
    return t;
}

TEST(UnshrinkFullTable, GoesOnDecodingWithoutDefiningAndResumesAfterAClear) {
    FullTable t = FillTable();
    t.Stream.Widen().Widen().Widen().Widen();
    // With the table full, 8191 and 258 keep their strings and nothing is defined.
    t.Stream.Codes({8191, 258, 'Z', 8191, 'Y'});
    t.Output += t.Last + "BA" "Z" + t.Last + "Y";
    // The clear frees all but 257, the parent of 259. 'C' defines 258 = "YC" (lowest
    // free code); 258 defines 259 = "CY"; 257 is still "AB" and defines 260 = "YCA";
    // 8191 is free now and not NextFreeCode (261): "AB" + "A".
    t.Stream.Clear().Codes({'C', 258, 257, 8191, 260, 259});
    t.Output += "C" "YC" "AB" "ABA" "YCA" "CY";
    ExpectOutput(Decode(t.Stream.Bytes()), t.Output);
}

TEST(UnshrinkFullTable, TheLongestStringTheTableHoldsFitsTheStack) {
    // A run of one byte: each code is NextFreeCode, one byte longer than the last, up
    // to 8191, whose string has 7,936 bytes. The output is 1 + 2 + ... + 7936 bytes.
    CodeStream s;
    s.Literals("r");
    for (uint32_t code = 257; code <= 8191; ++code) {
        if (code == (1u << s.Width())) s.Widen();
        s.Code(static_cast<uint16_t>(code));
    }
    s.Code(8191);  // once more, from the full table
    ASSERT_EQ(s.Width(), 13u);
    CodecRunResult run = Decode(s.Bytes());
    const int64_t expected = 7936LL * 7937 / 2 + 7936;
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.BytesOut, expected);
    ASSERT_EQ(run.Output.size(), static_cast<std::size_t>(expected));
    EXPECT_EQ(testing::Crc32Of(run.Output), testing::Crc32Of(std::vector<uint8_t>(static_cast<std::size_t>(expected), 'r')));
    EXPECT_EQ(run.HeapBlocksLeft, 0u);
}

// Malformed streams: each ends the member where the limit is met, before any byte
// of the offending string; what follows is never written.
TEST(UnshrinkLimits, EachEndsTheMemberThere) {
    struct Case {
        const char* Name;
        CodeStream Stream;
        std::string Output;
    };
    std::vector<Case> cases;
    {
        // A fifth widening would make codes of 14 bits.
        CodeStream s;
        s.Literals("a").Widen().Widen().Widen().Widen().Literals("b").Widen().Literals("cd").Code(257);
        cases.push_back({"code size above 13", s, "ab"});
    }
    {
        // The first code 300 is written as ',' but stays free; 257 then unwinds to
        // OldCode 300, which is free too, and so on without end.
        CodeStream s;
        s.Code(300).Code(257).Literals("xyz");
        cases.push_back({"free code whose OldCode is free", s, ","});
    }
    {
        // 258 is free (not NextFreeCode 257): "aa", defining 257; NextFreeCode moves to
        // 258, so "b" defines 258 with parent OldCode 258 itself. Unwinding 258 loops.
        CodeStream s;
        s.Literals("a").Code(258).Literals("b").Code(258).Literals("xyz");
        cases.push_back({"parent loop", s, "aaab"});
    }
    {
        // 400 is free; 257 after it makes 259 = (400, 'a'). The clear's unmark pass
        // turns 400's 0xFFFF into 0x7FFF: 400 now links outside the tables.
        CodeStream s;
        s.Literals("ab").Codes({400, 257}).Clear().Literals("c").Code(400).Literals("xyz");
        cases.push_back({"parent link outside the tables", s, "abbbabc"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectOutput(Decode(c.Stream.Bytes()), c.Output);
    }
}

// A run from memory with a heap of `budget` bytes.
CodecRunResult DecodeWithBudget(const std::vector<uint8_t>& data, std::size_t budget) {
    CodecRunResult result;
    Heap heap;
    heap.SetBudget(budget);
    std::vector<uint8_t> block(kWindowSize);
    std::vector<uint8_t> output(1024);
    BufferSink sink(output.data(), output.size());
    {
        MemorySource source(data.data(), data.size());
        OutputWindow out(block.data(), sink);
        BitInput in(source);
        MemberDecoder decoder(Shrunk(), heap);
        result.Status = decoder.Run(in, out);
        if (result.Status == CodecStatus::StreamEnd && out.Index > 0) out.Flush();
        result.BytesOut = out.BytesOut;
    }
    result.Output.assign(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(sink.Written()));
    result.HeapBlocksLeft = heap.BlocksInUse();
    return result;
}

TEST(UnshrinkMemory, NoTableMeansNoMemoryAndNothingWritten) {
    std::vector<uint8_t> stream = CodeStream().Literals("abc").Code(257).Bytes();
    // The first, second or third table request fails.
    for (std::size_t granted : {0u, 1u, 2u}) {
        SCOPED_TRACE(granted);
        CodecRunOptions options;
        options.HeapRequests = granted;
        for (DecodePath path : {DecodePath::Quick, DecodePath::Plain}) {
            options.Path = path;
            CodecRunResult run = testing::RunCodec(Shrunk(), stream, options);
            EXPECT_EQ(run.Status, CodecStatus::NoMemory);
            EXPECT_TRUE(run.Output.empty());
            EXPECT_EQ(run.BytesOut, 0);
            EXPECT_EQ(run.InputFetched, 0u);
            EXPECT_EQ(run.HeapBlocksLeft, 0u);
        }
    }
    // By bytes: room for the parents (16,386) and the suffixes (8,193) but not the stack.
    for (std::size_t budget : {0u, 16385u, 16386u + 8192u, 16386u + 8193u + 8192u}) {
        SCOPED_TRACE(budget);
        CodecRunResult run = DecodeWithBudget(stream, budget);
        EXPECT_EQ(run.Status, CodecStatus::NoMemory);
        EXPECT_TRUE(run.Output.empty());
        EXPECT_EQ(run.HeapBlocksLeft, 0u);
    }
    ExpectOutput(DecodeWithBudget(stream, 16386u + 8193u + 8193u), "abcab");
}

}  // namespace
}  // namespace drelvan::codec
