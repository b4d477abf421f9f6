// Hand-built deflate streams: every kind of block, every failure row, the end of the
// input, memory shortage and a sink that stops or fails. Each stream also runs every
// way the codec can run it (quick and plain, in pieces of input and room).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/bit_input.h"
#include "codec/inflate.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "codec/sink.h"
#include "codec/source.h"
#include "fixtures/archive_builder.h"
#include "fixtures/bit_writer.h"
#include "fixtures/codec_run.h"
#include "fixtures/zlib_deflate.h"
#include "inflate_streams.h"
#include "support/heap.h"

namespace drelvan::codec {
namespace {

using testing::BitWriter;
using testing::Bytes;
using testing::Crc32Of;
using testing::HuffmanCode;
using testing::LengthItem;
using testing::PutDynamicTables;
using testing::PutFixedDistanceCode;
using testing::PutFixedMatch;
using testing::PutFixedSymbol;
using testing::PutHeader;
using testing::PutMatch;

constexpr MemberParams kDeflated{kMethodDeflated, 0, 0};

// What a run shows: the bytes, the status, the window's count, the heap blocks left,
// whether the input was exhausted and the CRC-32 of the bytes.
struct DecodeRun {
    std::vector<uint8_t> Output;
    CodecStatus Status = CodecStatus::StreamEnd;
    int64_t BytesOut = 0;
    std::size_t HeapBlocksAfter = 0;
    bool InputExhausted = false;
    uint32_t Crc = 0;
    std::size_t BitsHeld = 0;
};

DecodeRun Result(const testing::CodecRunResult& r) {
    return {r.Output, r.Status, r.BytesOut, r.HeapBlocksLeft, r.Exhausted, Crc32Of(r.Output), r.BitsHeld};
}

// Runs the stream every way the codec can run it, which must all agree; the quick
// run whole is the answer.
DecodeRun RunInflate(const std::vector<uint8_t>& data) { return Result(testing::ExpectSameCodecRuns(kDeflated, data)); }

DecodeRun RunInflate(const std::vector<uint8_t>& data, const testing::CodecRunOptions& options) {
    return Result(testing::RunCodec(kDeflated, data, options));
}

// Keeps every byte it is given.
class VectorSink final : public Sink {
public:
    SinkAnswer Take(const uint8_t* data, std::size_t size) override {
        Bytes.insert(Bytes.end(), data, data + size);
        return {size, false};
    }
    std::vector<uint8_t> Bytes;
};

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Stored block with its header bits at the current position.
void PutStored(BitWriter& w, bool last, const std::vector<uint8_t>& bytes, uint16_t nlenFlip = 0) {
    PutHeader(w, last, 0);
    w.AlignToByte();
    auto len = static_cast<uint16_t>(bytes.size());
    w.Put(len, 16);
    w.Put(static_cast<uint16_t>(~len ^ nlenFlip), 16);
    for (uint8_t b : bytes) w.PutByte(b);
}

void PutFixedLiterals(BitWriter& w, const std::string& text) {
    for (char c : text) PutFixedSymbol(w, static_cast<uint8_t>(c));
}

// A literal/length code whose end-of-block and two literals have 2-bit codes while
// its longest codes have 9 bits, so that every lookup asks for 9 bits.
std::vector<unsigned> ShortAndLongLiteralLengths() {
    std::vector<unsigned> lengths(257, 0);
    lengths['A'] = 2;
    lengths['B'] = 2;
    lengths[256] = 2;
    const unsigned rest[] = {3, 4, 5, 6, 7, 8, 9, 9};
    for (unsigned i = 0; i < 8; ++i) lengths['C' + i] = rest[i];
    return lengths;
}

TEST(InflateBlocks, FixedBlockWithOnlyEndOfBlockWritesNothing) {
    BitWriter w;
    PutHeader(w, true, 1);
    PutFixedSymbol(w, 256);
    DecodeRun run = RunInflate(w.Bytes());
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.BytesOut, 0);
    EXPECT_EQ(run.HeapBlocksAfter, 0u);
}

TEST(InflateBlocks, StoredBlockOfLengthZeroIsFollowedAtTheByteBoundary) {
    BitWriter w;
    PutStored(w, false, {});
    PutHeader(w, false, 1);
    PutFixedLiterals(w, "Hi");
    PutFixedSymbol(w, 256);
    PutStored(w, true, Bytes("there"));
    DecodeRun run = RunInflate(w.Bytes());
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, Bytes("Hithere"));
}

TEST(InflateBlocks, StoredBlockAfterACompressedBlockInTheSameByte) {
    // Literals before the end of a dynamic block shift where the stored header falls;
    // with 9-bit lookups the buffer may already hold the whole low byte of LEN.
    HuffmanCode literals(ShortAndLongLiteralLengths());
    HuffmanCode distances(std::vector<unsigned>{1});
    bool sawWholeByteInBuffer = false;
    for (unsigned count = 0; count < 8; ++count) {
        BitWriter w;
        PutHeader(w, false, 2);
        PutDynamicTables(w, literals.Lengths, distances.Lengths);
        std::string text(count, 'A');
        for (char c : text) literals.Put(w, static_cast<uint8_t>(c));
        literals.Put(w, 256);
        PutStored(w, true, Bytes("xyz"));

        DecodeRun run = RunInflate(w.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.Output, Bytes(text + "xyz")) << count << " literals";

        // The bits held after the first block: the same block as the member's last.
        BitWriter first;
        PutHeader(first, true, 2);
        PutDynamicTables(first, literals.Lengths, distances.Lengths);
        for (char c : text) literals.Put(first, static_cast<uint8_t>(c));
        literals.Put(first, 256);
        const DecodeRun alone = RunInflate(first.Bytes());
        ASSERT_EQ(alone.Status, CodecStatus::StreamEnd);
        const std::size_t held = alone.BitsHeld;
        if (held >= 3 + 8 + (held - 3) % 8) sawWholeByteInBuffer = true;
    }
    EXPECT_TRUE(sawWholeByteInBuffer) << "no variant had a whole byte of LEN in the buffer";
}

TEST(InflateBlocks, LastBlockEndsTheMemberEvenWithBytesLeftOver) {
    BitWriter w;
    PutHeader(w, true, 1);
    PutFixedLiterals(w, "ABCDE");
    PutFixedSymbol(w, 256);
    std::vector<uint8_t> data = Concat(w.Bytes(), {0xFF, 0xFF, 0x00, 0x13});
    // More output than recorded is not cut short.
    const auto run = Result(testing::ExpectSameCodecRuns(MemberParams{kMethodDeflated, 0, 2}, data));
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, Bytes("ABCDE"));
    EXPECT_FALSE(run.InputExhausted);
}

TEST(InflateBlocks, InvalidBlocksFailWithFormatError) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        int64_t BytesOut;  // what was written before the failing block
    };
    std::vector<Case> cases;
    {
        BitWriter w;
        PutHeader(w, true, 3);
        w.Put(0, 16);
        cases.push_back({"block type 3", w.Bytes(), 0});
    }
    {
        BitWriter w;
        PutHeader(w, false, 1);
        PutFixedLiterals(w, "ok");
        PutFixedSymbol(w, 256);
        PutHeader(w, false, 3);
        w.Put(0, 16);
        cases.push_back({"block type 3 after a good block", w.Bytes(), 2});
    }
    for (uint16_t flip : {0x0001, 0x8000, 0xFFFF}) {
        BitWriter w;
        PutHeader(w, false, 1);
        PutFixedLiterals(w, "ab");
        PutFixedSymbol(w, 256);
        PutStored(w, true, Bytes("1234"), flip);
        cases.push_back({"NLEN not the complement of LEN", w.Bytes(), 2});
    }
    for (auto [hlit, hdist] : {std::pair{30u, 0u}, std::pair{31u, 0u}, std::pair{0u, 30u}, std::pair{0u, 31u},
                               std::pair{31u, 31u}}) {
        BitWriter w;
        PutHeader(w, true, 2);
        w.Put(hlit, 5);
        w.Put(hdist, 5);
        w.Put(15, 4);
        for (int i = 0; i < 19; ++i) w.Put(4, 3);
        w.Put(0, 32);
        cases.push_back({"nl above 286 or nd above 30", w.Bytes(), 0});
    }
    for (unsigned symbol : {286u, 287u}) {
        BitWriter w;
        PutHeader(w, true, 1);
        PutFixedLiterals(w, "z");
        PutFixedSymbol(w, symbol);
        w.Put(0, 16);
        cases.push_back({"fixed literal/length symbol 286 or 287", w.Bytes(), 1});
    }
    for (unsigned code : {30u, 31u}) {
        BitWriter w;
        PutHeader(w, true, 1);
        PutFixedLiterals(w, "z");
        PutFixedSymbol(w, 257);
        PutFixedDistanceCode(w, code);
        w.Put(0, 16);
        cases.push_back({"fixed distance code 30 or 31", w.Bytes(), 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DecodeRun run = RunInflate(c.Data);
        EXPECT_EQ(run.Status, CodecStatus::InvalidData);
        EXPECT_EQ(run.BytesOut, c.BytesOut);
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
    }
}

TEST(InflateBlocks, LargestLiteralAndDistanceCountsAreAccepted) {
    // nl 286 and nd 30, every code complete.
    std::vector<unsigned> lit(286, 0);
    for (unsigned s = 0; s < 256; ++s) lit[s] = 9;
    lit[256] = 2;
    lit[257] = 2;
    std::vector<unsigned> dist(30, 5);
    dist[0] = 4;
    dist[29] = 4;
    HuffmanCode literals(lit);
    HuffmanCode distances(dist);
    BitWriter w;
    PutHeader(w, true, 2);
    PutDynamicTables(w, lit, dist);
    literals.Put(w, 'q');
    PutMatch(w, literals, distances, 3, 1);
    literals.Put(w, 256);
    DecodeRun run = RunInflate(w.Bytes());
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, Bytes("qqqq"));
}

// A dynamic block header with a given code-length code and a few symbols after it.
std::vector<uint8_t> DynamicBlock(const std::vector<unsigned>& lit, const std::vector<unsigned>& dist) {
    BitWriter w;
    PutHeader(w, true, 2);
    PutDynamicTables(w, lit, dist);
    w.Put(0, 32);
    return w.Bytes();
}

TEST(InflateBlocks, OversubscribedAndIncompleteCodesFailTheBlock) {
    std::vector<unsigned> goodLit(257, 0);
    goodLit['a'] = 1;
    goodLit[256] = 1;
    std::vector<unsigned> goodDist = {1, 1};

    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
    };
    std::vector<Case> cases;
    auto codeLengthCase = [&](const char* name, std::vector<unsigned> clLengths) {
        BitWriter w;
        PutHeader(w, true, 2);
        PutDynamicTables(w, 257, 1, clLengths, 19, {});
        w.Put(0, 32);
        cases.push_back({name, w.Bytes()});
    };
    std::vector<unsigned> cl(19, 0);
    cl[0] = cl[1] = cl[18] = 1;
    codeLengthCase("code-length code over-subscribed", cl);
    cl.assign(19, 0);
    cl[0] = cl[1] = 2;
    codeLengthCase("code-length code incomplete", cl);
    {
        // One code of length 1 counts as complete; its filler pattern reads as the same
        // symbol (17 with 3 extra bits all set: ten zeros), which soon runs past nl + nd.
        std::vector<unsigned> single(19, 0);
        single[17] = 1;
        BitWriter w;
        PutHeader(w, true, 2);
        PutDynamicTables(w, 257, 1, single, 19, {});
        for (int i = 0; i < 16; ++i) w.Put(0xFF, 8);
        cases.push_back({"code-length code of one length-1 code, repeat past the end", w.Bytes()});
    }

    std::vector<unsigned> lit = goodLit;
    lit['b'] = 1;
    cases.push_back({"literal/length code over-subscribed", DynamicBlock(lit, goodDist)});
    lit = goodLit;
    lit['a'] = 2;
    cases.push_back({"literal/length code incomplete", DynamicBlock(lit, goodDist)});
    cases.push_back({"distance code over-subscribed", DynamicBlock(goodLit, {1, 1, 1})});
    cases.push_back({"distance code incomplete", DynamicBlock(goodLit, {2, 2})});
    cases.push_back({"distance code of one length-2 code", DynamicBlock(goodLit, {0, 2})});
    cases.push_back({"distance code of two length-1 codes and a long one", DynamicBlock(goodLit, {1, 1, 0, 15})});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DecodeRun run = RunInflate(c.Data);
        EXPECT_EQ(run.Status, CodecStatus::InvalidData);
        EXPECT_EQ(run.BytesOut, 0);
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
    }
    // The same block with complete codes decodes.
    BitWriter w;
    PutHeader(w, true, 2);
    PutDynamicTables(w, goodLit, goodDist);
    HuffmanCode literals(goodLit);
    for (int i = 0; i < 3; ++i) literals.Put(w, 'a');
    literals.Put(w, 256);
    DecodeRun run = RunInflate(w.Bytes());
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, Bytes("aaa"));
}

TEST(InflateBlocks, RepeatSymbolsForTheCodeLengths) {
    // nl 257 + nd 3 = 260 lengths: 'A' and end-of-block of length 1, no distance code.
    std::vector<unsigned> cl = testing::FullCodeLengthLengths();
    auto block = [&](const std::vector<LengthItem>& items) {
        BitWriter w;
        PutHeader(w, true, 2);
        PutDynamicTables(w, 257, 3, cl, 19, items);
        HuffmanCode lit([] {
            std::vector<unsigned> l(257, 0);
            l['A'] = 1;
            l[256] = 1;
            return l;
        }());
        for (int i = 0; i < 3; ++i) lit.Put(w, 'A');
        lit.Put(w, 256);
        return w.Bytes();
    };
    // 16 first repeats 0 six times; 17 and 18 write zeros; a run ends exactly at nl + nd.
    const std::vector<LengthItem> exact = {{16, 3}, {18, 48}, {1}, {18, 127}, {18, 41}, {1}, {17, 0}};
    DecodeRun run = RunInflate(block(exact));
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, Bytes("AAA"));
    EXPECT_EQ(run.HeapBlocksAfter, 0u);

    std::vector<LengthItem> past = exact;
    past.back() = {17, 1};  // four zeros where three remain
    run = RunInflate(block(past));
    EXPECT_EQ(run.Status, CodecStatus::InvalidData);
    EXPECT_EQ(run.BytesOut, 0);
    EXPECT_EQ(run.HeapBlocksAfter, 0u);

    std::vector<LengthItem> repeatPast = {{16, 3}, {18, 48}, {1}, {18, 127}, {18, 41}, {1}, {0}, {0}, {16, 0}};
    run = RunInflate(block(repeatPast));
    EXPECT_EQ(run.Status, CodecStatus::InvalidData) << "16 repeating past the end";

    // A run of zeros that crosses from the literal/length lengths into the distances,
    // and a 16 that repeats a non-zero length.
    std::vector<unsigned> lit(260, 0);
    for (unsigned s = 'A'; s <= 'D'; ++s) lit[s] = 3;
    lit[256] = 1;
    std::vector<LengthItem> crossing = {{18, 54}, {3}, {16, 0}, {18, 127}, {18, 38}, {1}, {18, 2}};
    BitWriter w;
    PutHeader(w, true, 2);
    PutDynamicTables(w, 260, 10, cl, 19, crossing);
    HuffmanCode literals(lit);
    for (char c : std::string("CABBAC")) literals.Put(w, static_cast<uint8_t>(c));
    literals.Put(w, 256);
    run = RunInflate(w.Bytes());
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, Bytes("CABBAC"));
}

TEST(InflateBlocks, EmptyCodesAreNeverLookedUp) {
    std::vector<unsigned> lit(257, 0);
    lit['x'] = 1;
    lit[256] = 1;
    HuffmanCode literals(lit);
    {
        // No distance code: literals decode.
        BitWriter w;
        PutHeader(w, true, 2);
        PutDynamicTables(w, lit, {0});
        literals.Put(w, 'x');
        literals.Put(w, 256);
        DecodeRun run = RunInflate(w.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.Output, Bytes("x"));
    }
    {
        // No distance code, but a length symbol.
        std::vector<unsigned> withLength = lit;
        withLength.resize(258);
        withLength['x'] = 2;
        withLength[257] = 2;
        HuffmanCode codes(withLength);
        BitWriter w;
        PutHeader(w, true, 2);
        PutDynamicTables(w, withLength, {0, 0});
        codes.Put(w, 'x');
        codes.Put(w, 257);
        w.Put(0, 16);
        DecodeRun run = RunInflate(w.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::InvalidData);
        EXPECT_EQ(run.BytesOut, 1);
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
    }
    {
        // No literal/length code at all.
        BitWriter w;
        PutHeader(w, true, 2);
        PutDynamicTables(w, std::vector<unsigned>(257, 0), {1, 1});
        w.Put(0, 16);
        DecodeRun run = RunInflate(w.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::InvalidData);
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
    }
    {
        // No code-length code: four zero lengths.
        BitWriter w;
        PutHeader(w, true, 2);
        w.Put(0, 5).Put(0, 5).Put(0, 4).Put(0, 12);
        w.Put(0xFFFF, 16);
        DecodeRun run = RunInflate(w.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::InvalidData);
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
    }
    {
        // A literal/length code of just the end-of-block symbol: its filler is invalid.
        std::vector<unsigned> eobOnly(257, 0);
        eobOnly[256] = 1;
        BitWriter ok;
        PutHeader(ok, true, 2);
        PutDynamicTables(ok, eobOnly, {0});
        ok.Put(0, 1);
        DecodeRun run = RunInflate(ok.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.BytesOut, 0);
        BitWriter bad;
        PutHeader(bad, true, 2);
        PutDynamicTables(bad, eobOnly, {0});
        bad.Put(1, 1);
        run = RunInflate(bad.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::InvalidData);
    }
}

TEST(InflateBlocks, SingleDistanceCodeOfLengthOneDecodes) {
    std::vector<unsigned> lit(258, 0);
    lit['A'] = 2;
    lit['B'] = 2;
    lit[256] = 2;
    lit[257] = 2;
    HuffmanCode literals(lit);
    HuffmanCode distances(std::vector<unsigned>{1});
    BitWriter w;
    PutHeader(w, true, 2);
    PutDynamicTables(w, lit, distances.Lengths);
    literals.Put(w, 'A');
    literals.Put(w, 'B');
    PutMatch(w, literals, distances, 3, 1);
    literals.Put(w, 256);
    DecodeRun run = RunInflate(w.Bytes());
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, Bytes("ABBBB"));
}

TEST(InflateBlocks, CopiesRepeatFreshBytesAndReadZerosBeforeTheStart) {
    struct Case {
        const char* Name;
        std::string Literals;
        unsigned Length;
        unsigned Distance;
        std::vector<uint8_t> Expected;
    };
    std::vector<uint8_t> z259(259, 'z');
    std::vector<uint8_t> zeros(258, 0);
    const Case cases[] = {
        {"distance 1 length 258", "z", 258, 1, z259},
        {"distance beyond the output", "a", 5, 3, {'a', 0, 0, 'a', 0, 0}},
        {"distance 32768 at the start", "", 258, 32768, zeros},
        {"overlapping copy", "abc", 10, 2, Bytes("abcbcbcbcbcbc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BitWriter w;
        PutHeader(w, true, 1);
        PutFixedLiterals(w, c.Literals);
        PutFixedMatch(w, c.Length, c.Distance);
        PutFixedSymbol(w, 256);
        DecodeRun run = RunInflate(w.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.Output, c.Expected);
    }
}

// Decodes data from memory on a heap whose last released block of the window's size
// was filled with 0xA5, as the block the window is then likely to get.
std::vector<uint8_t> DecodeAfterADirtyBlock(const std::vector<uint8_t>& data, bool quick, CodecStatus& status) {
    Heap heap;
    {
        HeapBlock<uint8_t> dirty(heap);
        if (dirty.Obtain(kInflateWindowSize)) std::fill(dirty.Get(), dirty.Get() + kInflateWindowSize, uint8_t{0xA5});
    }
    MemorySource source(data.data(), data.size());
    BitInput in(source);
    VectorSink sink;
    std::vector<uint8_t> block(kWindowSize);
    OutputWindow out(block.data(), sink);
    MemberDecoder decoder(kDeflated, heap, quick ? DecodePath::Quick : DecodePath::Plain);
    status = decoder.Run(in, out);
    if (out.Index > 0) out.Flush();
    return sink.Bytes;
}

// Inflate leaves the heap block of its window as it came: the bytes a copy finds
// before the member's first byte must still be zeros, on the quick and the plain
// path, whatever the block held. Literals follow each case so that its matches fall
// to the quick loop (which needs input ahead), and a second copy reaching before the
// start checks that the zeroing is not undone by the bytes written meanwhile.
TEST(InflateBlocks, CopiesBeforeTheStartReadZerosFromAWindowLeftDirty) {
    // The heap gives the window the block of 32 KB just released, filled with 0xA5.
    struct Match {
        unsigned Length;
        unsigned Distance;
    };
    struct Case {
        const char* Name;
        std::string Stored;  // a stored block first, when not empty
        std::string Literals;
        std::vector<Match> Matches;
    };
    const Case cases[] = {
        {"longest match at the start", "", "", {{258, 32768}}},
        {"short distance beyond the output", "", "ab", {{20, 5}, {9, 40}}},
        {"partly before the start", "", "xyz", {{10, 6}}},
        {"after a stored block", "hello", "", {{10, 300}, {4, 2}, {258, 32000}}},
        {"before the start, then within the output", "", "0123456789", {{30, 15}, {3, 7}, {5, 60}}},
    };
    for (bool quick : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (quick ? " (quick)" : " (plain)"));
            BitWriter w;
            std::vector<uint8_t> expected;
            if (!c.Stored.empty()) {
                PutStored(w, false, Bytes(c.Stored));
                for (char ch : c.Stored) expected.push_back(static_cast<uint8_t>(ch));
            }
            PutHeader(w, true, 1);
            PutFixedLiterals(w, c.Literals);
            for (char ch : c.Literals) expected.push_back(static_cast<uint8_t>(ch));
            for (const Match& m : c.Matches) {
                PutFixedMatch(w, m.Length, m.Distance);
                for (unsigned i = 0; i < m.Length; ++i) {
                    expected.push_back(m.Distance > expected.size() ? 0 : expected[expected.size() - m.Distance]);
                }
            }
            const std::string tail(40, 'q');
            PutFixedLiterals(w, tail);
            expected.insert(expected.end(), tail.begin(), tail.end());
            PutFixedSymbol(w, 256);

            CodecStatus status = CodecStatus::StreamEnd;
            EXPECT_EQ(DecodeAfterADirtyBlock(w.Bytes(), quick, status), expected);
            EXPECT_EQ(status, CodecStatus::StreamEnd);
        }
    }
}

TEST(InflateBlocks, CopiesAcrossTheEndOfTheWindow) {
    // A stored block fills the window up to 40 bytes before its end; matches then read
    // bytes from both sides of the wrap and write across it.
    std::vector<uint8_t> expected;
    for (unsigned i = 0; i < 32728; ++i) expected.push_back(static_cast<uint8_t>(i * 7 + i / 251));
    BitWriter w;
    PutStored(w, false, std::vector<uint8_t>(expected.begin(), expected.begin() + 30000));
    PutStored(w, false, std::vector<uint8_t>(expected.begin() + 30000, expected.end()));
    PutHeader(w, true, 1);
    auto copy = [&](unsigned length, unsigned distance) {
        PutFixedMatch(w, length, distance);
        for (unsigned i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
    };
    copy(200, 100);     // crosses the end of the window while writing
    copy(258, 32768);   // reads from the far side of the wrap
    copy(100, 32000);
    copy(258, 300);     // reads before and after the wrap
    PutFixedSymbol(w, 256);
    DecodeRun run = RunInflate(w.Bytes());
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_TRUE(run.Output == expected);
    EXPECT_EQ(run.Crc, Crc32Of(expected));
}

// Matches that end exactly at the window's end, on the quick path (input ahead) and
// right before a block ends, and a literal written at its last byte.
TEST(InflateBlocks, CopiesEndingExactlyAtTheEndOfTheWindow) {
    for (unsigned before : {32768u - 258u, 32768u - 3u, 32768u - 1u}) {
        SCOPED_TRACE(before);
        std::vector<uint8_t> expected;
        for (unsigned i = 0; i < before; ++i) expected.push_back(static_cast<uint8_t>(i * 13 + i / 509));
        BitWriter w;
        PutStored(w, false, std::vector<uint8_t>(expected.begin(), expected.begin() + 30000));
        PutStored(w, false, std::vector<uint8_t>(expected.begin() + 30000, expected.end()));
        PutHeader(w, true, 1);
        auto copy = [&](unsigned length, unsigned distance) {
            PutFixedMatch(w, length, distance);
            for (unsigned i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
        };
        if (before == 32768u - 1u) {
            PutFixedSymbol(w, 'L');
            expected.push_back('L');
        } else {
            copy(32768u - before, 1000);
        }
        copy(258, 32768);
        const std::string tail(60, 't');
        PutFixedLiterals(w, tail);
        expected.insert(expected.end(), tail.begin(), tail.end());
        copy(10, 300);
        PutFixedSymbol(w, 256);
        DecodeRun run = RunInflate(w.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_TRUE(run.Output == expected);
    }
}

// A dynamic block whose final byte holds two short literal codes and the short
// end-of-block code, while its lookups ask for 9 bits. Looking past the end of the
// input must not end the block: only bits actually consumed count.
TEST(InflateBlocks, ShortCodesInTheFinalByteAreAllDecoded) {
    HuffmanCode literals(ShortAndLongLiteralLengths());
    HuffmanCode distances(std::vector<unsigned>{1});
    for (std::string tail : {"AB", "BA", "AA"}) {
        BitWriter w;
        PutHeader(w, true, 2);
        PutDynamicTables(w, literals.Lengths, distances.Lengths);
        std::string text = "CDEFGHIJ";
        for (char c : text) literals.Put(w, static_cast<uint8_t>(c));
        // Fill up to a byte boundary (or one or two bits past it) with 2-bit 'A's.
        while (w.BitCount() % 8 > 2) {
            literals.Put(w, 'A');
            text += 'A';
        }
        std::size_t finalByteStart = w.BitCount() / 8;
        for (char c : tail) literals.Put(w, static_cast<uint8_t>(c));
        literals.Put(w, 256);
        ASSERT_EQ(w.Bytes().size(), finalByteStart + 1) << "the three codes share the last byte";
        text += tail;

        DecodeRun run = RunInflate(w.Bytes());
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.Output, Bytes(text));
        EXPECT_EQ(run.Crc, Crc32Of(Bytes(text)));
        EXPECT_TRUE(run.InputExhausted) << "the lookups did look past the end of the input";
    }
}

TEST(InflateBlocks, TruncatedMembersEnd) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    std::vector<uint8_t> data;
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>("inflate the archive "[i % 20] + (i % 97 == 0)));
    for (int strategy : {0, 2, 4}) {
        std::vector<uint8_t> packed = testing::ZlibDeflate(data, 6, strategy);
        for (std::size_t cut = 0; cut < packed.size(); ++cut) {
            DecodeRun run = RunInflate(std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(cut)));
            ASSERT_TRUE(run.Status == CodecStatus::StreamEnd || run.Status == CodecStatus::InvalidData) << cut;
            ASSERT_EQ(run.HeapBlocksAfter, 0u);
            ASSERT_LE(run.BytesOut, static_cast<int64_t>(data.size()) + 65536) << cut;
        }
    }
    // Several blocks of every type, cut at every byte: the block loop then reads
    // headers from the repeated last byte.
    HuffmanCode literals(ShortAndLongLiteralLengths());
    BitWriter blocks;
    PutStored(blocks, false, Bytes("abc"));
    PutHeader(blocks, false, 1);
    PutFixedLiterals(blocks, "hello");
    PutFixedMatch(blocks, 7, 4);
    PutFixedSymbol(blocks, 256);
    PutHeader(blocks, false, 2);
    PutDynamicTables(blocks, literals.Lengths, {1});
    for (char c : std::string("ABBADGJ")) literals.Put(blocks, static_cast<uint8_t>(c));
    literals.Put(blocks, 256);
    PutHeader(blocks, true, 1);
    PutFixedLiterals(blocks, "end");
    PutFixedSymbol(blocks, 256);
    const std::vector<uint8_t>& whole = blocks.Bytes();
    DecodeRun full = RunInflate(whole);
    ASSERT_EQ(full.Status, CodecStatus::StreamEnd);
    ASSERT_EQ(full.Output, Bytes("abchelloelloellABBADGJend"));
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        DecodeRun run = RunInflate(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        EXPECT_TRUE(run.Status == CodecStatus::StreamEnd || run.Status == CodecStatus::InvalidData) << cut;
        EXPECT_EQ(run.HeapBlocksAfter, 0u) << cut;
    }

    // A stored block cut short goes on with copies of the last byte for its whole LEN.
    BitWriter w;
    PutStored(w, true, Bytes("abcdef"));
    std::vector<uint8_t> cut(w.Bytes().begin(), w.Bytes().end() - 3);
    DecodeRun run = RunInflate(cut);
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, Bytes("abcccc"));
}

// Once the input is used up, every further bit comes from the last byte repeated, so
// what follows depends only on that byte and on where within it the next header
// starts. All 256 bytes at all 8 positions must come to an end.
TEST(InflateBlocks, RepeatedLastByteNeverCyclesThroughBlockHeaders) {
    unsigned endedByCycleGuard = 0;
    for (unsigned c = 0; c < 256; ++c) {
        for (unsigned p = 0; p < 8; ++p) {
            const uint8_t byte = static_cast<uint8_t>(c);
            MemorySource source(&byte, 0);  // the one byte has been delivered
            BitInput in(source);
            in.Exhausted = true;
            in.Last = byte;
            in.Bits = c >> p;
            in.Count = 8 - p;
            in.PastEndBits = 16;  // everything held and before it lies past the end
            Heap heap;
            VectorSink sink;
            std::vector<uint8_t> block(kWindowSize);
            OutputWindow out(block.data(), sink);
            bool cycled = false;
            {
                InflateDecoder decoder(heap, true);
                const CodecStatus status = decoder.Run(in, out);
                ASSERT_TRUE(status == CodecStatus::StreamEnd || status == CodecStatus::InvalidData) << c << " at " << p;
                cycled = decoder.StoppedCycling();
            }
            ASSERT_EQ(out.BytesOut, 0) << "blocks read from the repeated byte write nothing";
            ASSERT_EQ(heap.BlocksInUse(), 0u);
            endedByCycleGuard += cycled;
        }
    }
    EXPECT_EQ(endedByCycleGuard, 0u) << "headers read from the repeated byte cycled";
}

// A read callback that delivers its bytes and then fails.
struct PartThenFailure {
    std::vector<uint8_t> Bytes;
    bool Given = false;
    static long long Read(void* context, uint8_t* buffer, std::size_t capacity) {
        auto& self = *static_cast<PartThenFailure*>(context);
        if (self.Given || self.Bytes.empty()) return -1;
        self.Given = true;
        const std::size_t n = std::min(capacity, self.Bytes.size());
        std::copy(self.Bytes.begin(), self.Bytes.begin() + static_cast<long>(n), buffer);
        self.Bytes.erase(self.Bytes.begin(), self.Bytes.begin() + static_cast<long>(n));
        if (!self.Bytes.empty()) self.Given = false;
        return static_cast<long long>(n);
    }
};

TEST(InflateBlocks, AReadErrorIsKeptAndNotTurnedIntoFormatError) {
    // The input ends part-way with compressed bytes still to come: the next read fails.
    HuffmanCode literals(ShortAndLongLiteralLengths());
    BitWriter stored;
    PutStored(stored, true, std::vector<uint8_t>(40, 's'));
    BitWriter fixed;
    PutHeader(fixed, true, 1);
    PutFixedLiterals(fixed, "a fixed block that goes on and on");
    PutFixedSymbol(fixed, 256);
    BitWriter dynamic;
    PutHeader(dynamic, true, 2);
    PutDynamicTables(dynamic, literals.Lengths, {1});
    for (int i = 0; i < 40; ++i) literals.Put(dynamic, 'C');
    literals.Put(dynamic, 256);
    for (const BitWriter* w : {&stored, &fixed, &dynamic}) {
        for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{6}, std::size_t{12}, std::size_t{20}}) {
            SCOPED_TRACE(keep);
            const std::vector<uint8_t>& bytes = w->Bytes();
            ASSERT_LT(keep, bytes.size());
            PartThenFailure read{std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep))};
            uint8_t buffer[64];
            CallbackSource source(&PartThenFailure::Read, &read, buffer, sizeof buffer);
            BitInput in(source, &source.Fault);
            Heap heap;
            VectorSink sink;
            std::vector<uint8_t> block(kWindowSize);
            OutputWindow out(block.data(), sink);
            CodecStatus status;
            {
                MemberDecoder decoder(kDeflated, heap);
                status = decoder.Run(in, out);
            }
            EXPECT_EQ(status, CodecStatus::StreamEnd) << "the failed read is the member's status, not invalid data";
            EXPECT_TRUE(source.ReadFailed());
            EXPECT_TRUE(in.Exhausted);
            EXPECT_EQ(heap.BlocksInUse(), 0u);
        }
    }
}

// Random bytes and damaged real streams: every member must end with a status of its
// own (0, or 9964 for a block that fails) and give back every heap block.
TEST(InflateBlocks, GarbageAndDamagedStreamsEnd) {
    std::vector<std::vector<uint8_t>> inputs;
    std::mt19937 rng(5);
    for (int i = 0; i < 1500; ++i) {
        std::vector<uint8_t> bytes(1 + rng() % 700);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        // Steer part of them into dynamic and fixed block headers.
        if (i % 3 == 1) bytes[0] = static_cast<uint8_t>((bytes[0] & ~6u) | 4u);
        if (i % 3 == 2) bytes[0] = static_cast<uint8_t>((bytes[0] & ~6u) | 2u);
        inputs.push_back(std::move(bytes));
    }
    if (testing::HaveZlib()) {
        std::vector<uint8_t> text;
        for (int i = 0; i < 20000; ++i) text.push_back(static_cast<uint8_t>("deflate damaged streams "[i % 24] ^ (i / 997)));
        for (int strategy : {0, 4}) {
            const std::vector<uint8_t> packed = testing::ZlibDeflate(text, 9, strategy);
            for (int i = 0; i < 300; ++i) {
                std::vector<uint8_t> damaged = packed;
                for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips) {
                    damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
                inputs.push_back(std::move(damaged));
            }
        }
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const DecodeRun run = RunInflate(inputs[i], testing::CodecRunOptions{});
        ASSERT_TRUE(run.Status == CodecStatus::StreamEnd || run.Status == CodecStatus::InvalidData) << "input " << i;
        ASSERT_EQ(run.HeapBlocksAfter, 0u) << "input " << i;
    }
}

TEST(InflateBlocks, NoMemory) {
    BitWriter fixed;
    PutHeader(fixed, true, 1);
    PutFixedLiterals(fixed, "memory");
    PutFixedSymbol(fixed, 256);
    BitWriter dynamic;
    {
        HuffmanCode literals(ShortAndLongLiteralLengths());
        PutHeader(dynamic, true, 2);
        PutDynamicTables(dynamic, literals.Lengths, {1});
        literals.Put(dynamic, 'A');
        literals.Put(dynamic, 256);
    }
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        std::size_t Granted;
        CodecStatus Status;
    };
    constexpr CodecStatus kNoMemory = CodecStatus::NoMemory;
    constexpr CodecStatus kInvalid = CodecStatus::InvalidData;  // a table that cannot be had fails the block
    const Case cases[] = {
        {"window", fixed.Bytes(), 0, kNoMemory},
        {"fixed block's lengths", fixed.Bytes(), 1, kNoMemory},
        {"dynamic block's lengths", dynamic.Bytes(), 1, kNoMemory},
        {"fixed literal table", fixed.Bytes(), 2, kInvalid},
        {"fixed literal sub-tables", fixed.Bytes(), 60, kInvalid},
        {"fixed distance table", fixed.Bytes(), 2 + 105, kInvalid},
        {"code-length table", dynamic.Bytes(), 2, kInvalid},
        {"dynamic literal table", dynamic.Bytes(), 3, kInvalid},
        {"dynamic distance table", dynamic.Bytes(), 4, kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (DecodePath path : {DecodePath::Quick, DecodePath::Plain}) {
        testing::CodecRunOptions options;
        options.Path = path;
        options.HeapRequests = c.Granted;
        DecodeRun run = RunInflate(c.Data, options);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.BytesOut, 0);
        EXPECT_TRUE(run.Output.empty());
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
        }
    }
    testing::CodecRunOptions enough;
    enough.HeapRequests = 2 + 105 + 1;
    EXPECT_EQ(RunInflate(fixed.Bytes(), enough).Output, Bytes("memory"));
}

// Takes every flush and fails the first: the fault word halts the bit input, as a
// failed write halts the member's input in the engine.
class FailingSink final : public Sink {
public:
    SinkAnswer Take(const uint8_t*, std::size_t size) override {
        ++Flushes;
        Fault = 5;
        return {size, false};
    }
    uint16_t Fault = 0;
    std::size_t Flushes = 0;
};

TEST(InflateBlocks, AbortFromProgressStopsAtTheNextByte) {
    std::vector<uint8_t> big(20000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
    BitWriter stored;
    PutStored(stored, true, big);
    BitWriter copies;
    PutHeader(copies, true, 1);
    PutFixedLiterals(copies, "r");
    for (int i = 0; i < 100; ++i) PutFixedMatch(copies, 258, 1);
    PutFixedSymbol(copies, 256);
    BitWriter literals;
    PutHeader(literals, true, 1);
    for (int i = 0; i < 9000; ++i) PutFixedSymbol(literals, 'l');
    PutFixedSymbol(literals, 256);
    for (const auto* data : {&stored.Bytes(), &copies.Bytes(), &literals.Bytes()}) {
        for (DecodePath path : {DecodePath::Quick, DecodePath::Plain}) {
            // A sink whose first flush fails, as the output file of the engine: it halts
            // the input, and nothing after that flush is produced.
            FailingSink failing;
            MemorySource source(data->data(), data->size());
            BitInput in(source, &failing.Fault);
            Heap heap;
            std::vector<uint8_t> block(kWindowSize);
            OutputWindow out(block.data(), failing);
            CodecStatus status;
            {
                MemberDecoder decoder(kDeflated, heap, path);
                status = decoder.Run(in, out);
            }
            EXPECT_EQ(status, CodecStatus::StreamEnd);
            EXPECT_EQ(out.BytesOut, static_cast<int64_t>(kWindowSize));
            EXPECT_EQ(failing.Flushes, 1u);
            EXPECT_EQ(heap.BlocksInUse(), 0u);

            // A sink that asks to stop at its first flush.
            testing::CodecRunOptions stop;
            stop.Path = path;
            stop.StopAfter = 0;
            const DecodeRun run = RunInflate(*data, stop);
            EXPECT_EQ(run.Status, CodecStatus::SinkStopped);
            EXPECT_EQ(run.BytesOut, static_cast<int64_t>(kWindowSize));
            EXPECT_TRUE(run.Output.empty());
            EXPECT_EQ(run.HeapBlocksAfter, 0u);
        }
    }
}

}  // namespace
}  // namespace drelvan::codec
