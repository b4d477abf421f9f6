// ExpandDecoder on hand-built reduced streams in memory: the follower sets, the lower
// layer's coding, the escape sequences, the stop conditions, the format limits and the
// heap. Every stream runs by the quick and the plain path, whole and in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "codec/bit_input.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "codec/sink.h"
#include "codec/source.h"
#include "fixtures/archive_builder.h"
#include "fixtures/bit_writer.h"
#include "fixtures/codec_run.h"
#include "fixtures/reduce_encoder.h"
#include "support/heap.h"

namespace drelvan::codec {
namespace {

using testing::BitWriter;
using testing::CodecRunResult;
using DecodeRun = CodecRunResult;

constexpr uint8_t kEsc = 144;
constexpr std::size_t kSetsBytes = 256 * 33;

// Writes the follower sets from set 255 down to set 0; sets not named are empty.
BitWriter WithSets(const std::map<int, std::vector<uint8_t>>& sets = {}) {
    BitWriter w;
    for (int s = 255; s >= 0; --s) {
        auto it = sets.find(s);
        if (it == sets.end()) {
            w.Put(0, 6);
            continue;
        }
        w.Put(static_cast<uint32_t>(it->second.size()), 6);
        for (uint8_t f : it->second) w.Put(f, 8);
    }
    return w;
}

// Appends intermediate bytes coded with empty sets: 8 plain bits each.
BitWriter& Plain(BitWriter& w, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) w.Put(b, 8);
    return w;
}

MemberParams Reduced(int factor, uint32_t size) { return MemberParams{static_cast<uint16_t>(factor + 1), 0, size}; }

// Every way of running the decoder on data must agree; the whole quick run.
DecodeRun Decode(const std::vector<uint8_t>& data, int factor, uint32_t size) {
    DecodeRun run = testing::ExpectSameCodecRuns(Reduced(factor, size), data);
    EXPECT_EQ(run.HeapBlocksLeft, 0u) << "the follower sets were not released";
    EXPECT_EQ(run.Output.size(), static_cast<std::size_t>(run.BytesOut));
    return run;
}

// The window hands its bytes on in whole windows of 8193, the last one excepted.
void ExpectWholeWindowFlushes(const DecodeRun& run) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < run.Flushes.size(); ++i) {
        if (i + 1 < run.Flushes.size()) {
            EXPECT_EQ(run.Flushes[i], kWindowSize) << "flush " << i;
        }
        total += run.Flushes[i];
    }
    EXPECT_EQ(total, run.Output.size());
}

// What the upper layer makes of an intermediate stream, written plainly for comparison.
std::vector<uint8_t> UpperLayerModel(const std::vector<uint8_t>& intermediate, int factor, std::size_t size) {
    const unsigned mask = 0x7Fu >> (factor - 1);
    std::vector<uint8_t> out;
    std::size_t i = 0;
    auto next = [&](int& b) {
        if (i >= intermediate.size()) return false;
        b = intermediate[i++];
        return true;
    };
    int b = 0;
    while (out.size() < size && next(b)) {
        if (b != kEsc) {
            out.push_back(static_cast<uint8_t>(b));
            continue;
        }
        int m = 0;
        if (!next(m)) break;
        if (m == 0) {
            out.push_back(kEsc);
            continue;
        }
        unsigned length = static_cast<unsigned>(m) & mask;
        int extra = 0;
        if (length == mask) {
            if (!next(extra)) break;
            length += static_cast<unsigned>(extra);
        }
        int low = 0;
        if (!next(low)) break;
        long distance = ((static_cast<long>(m) >> (8 - factor)) << 8) + low + 1;
        for (unsigned k = 0; k < length + 3; ++k) {
            long from = static_cast<long>(out.size()) - distance;
            out.push_back(from < 0 ? 0 : out[static_cast<std::size_t>(from)]);
        }
    }
    return out;
}

// n varied bytes without the escape byte, so that as intermediate bytes they are plain.
// No short period, so a copy from a wrong distance shows.
std::vector<uint8_t> Varied(std::size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        uint8_t b = static_cast<uint8_t>(x >> 16);
        v[i] = b == kEsc ? 0x91 : b;
    }
    return v;
}

// ---------------------------------------------------------------------------
// Follower sets and the lower layer

TEST(ExpandFollowerSets, ZeroSizeReadsAll256SetsAndWritesNothing) {
    // Set s holds s % 33 followers, so every count from 0 to 32 occurs.
    std::map<int, std::vector<uint8_t>> sets;
    for (int s = 0; s < 256; ++s) {
        for (int i = 0; i < s % 33; ++i) sets[s].push_back(static_cast<uint8_t>(s + i));
    }
    std::vector<uint8_t> data = WithSets(sets).Bytes();
    for (int factor = 1; factor <= 4; ++factor) {
        DecodeRun whole = Decode(data, factor, 0);
        EXPECT_EQ(whole.Status, CodecStatus::StreamEnd);
        EXPECT_TRUE(whole.Output.empty());
        EXPECT_FALSE(whole.Exhausted) << "the sets fit the data exactly";

        // Without its last byte the data ends inside set 0: all 256 sets are read.
        std::vector<uint8_t> cut(data.begin(), data.end() - 1);
        DecodeRun shorter = Decode(cut, factor, 0);
        EXPECT_TRUE(shorter.Output.empty());
        EXPECT_TRUE(shorter.Exhausted);
    }
}

TEST(ExpandFollowerSets, AreReadFromSet255DownAndTheFirstByteUsesSet0) {
    // Set 255 is written first, set 0 last. Bytes: Q from set 0 (index 0), then 0xFF
    // plain (set 'Q' is empty), then Y from set 255 (index 1).
    BitWriter w = WithSets({{255, {'X', 'Y'}}, {0, {'Q'}}});
    w.Put(0, 1).Put(0, 1);  // flag 0, index 0 of set 0
    w.Put(0xFF, 8);         // set 'Q' is empty: 8 plain bits
    w.Put(0, 1).Put(1, 1);  // flag 0, index 1 of set 255
    DecodeRun run = Decode(w.Bytes(), 1, 3);
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, (std::vector<uint8_t>{'Q', 0xFF, 'Y'}));
    EXPECT_FALSE(run.Exhausted);
}

TEST(ExpandFollowerSets, ASetOfOneStillCostsAFlagBitAndAOneBitIndex) {
    BitWriter w = WithSets({{0, {'Q'}}, {'Q', {'Q'}}});
    w.Put(0, 1).Put(0, 1);  // Q from set 0
    w.Put(0, 1).Put(0, 1);  // Q from set 'Q'
    w.Put(1, 1).Put('Z', 8);  // not a follower: flag 1, then 8 bits
    DecodeRun run = Decode(w.Bytes(), 2, 3);
    EXPECT_EQ(run.Output, (std::vector<uint8_t>{'Q', 'Q', 'Z'}));
}

TEST(ExpandFollowerSets, IndexWidthFollowsTheCount) {
    struct Case {
        int count;
        unsigned bits;
    };
    const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16, 4}, {17, 5}, {32, 5}};
    for (const Case& c : cases) {
        std::vector<uint8_t> followers;
        for (int i = 0; i < c.count; ++i) followers.push_back(static_cast<uint8_t>(0x40 + i));
        BitWriter w = WithSets({{0, followers}});
        w.Put(0, 1).Put(static_cast<uint32_t>(c.count - 1), c.bits);  // the last follower
        w.Put('z', 8);                                                // its own set is empty
        DecodeRun run = Decode(w.Bytes(), 1, 2);
        EXPECT_EQ(run.Output, (std::vector<uint8_t>{followers.back(), 'z'})) << "count " << c.count;
    }
}

TEST(ExpandFollowerSets, EscapeLengthAndDistanceBytesChooseTheNextSet) {
    // a b 144 0x05 0x01 k: the match byte comes from set 144, the distance byte from
    // set 5, and the k after the match from set 1.
    BitWriter w = WithSets({{kEsc, {0x05}}, {0x05, {0x01}}, {0x01, {'k'}}});
    Plain(w, {'a', 'b', kEsc});
    w.Put(0, 1).Put(0, 1);  // 0x05: length 5 + 3, no high distance bits
    w.Put(0, 1).Put(0, 1);  // 0x01: distance 2
    w.Put(0, 1).Put(0, 1);  // k
    DecodeRun run = Decode(w.Bytes(), 1, 11);
    EXPECT_EQ(run.Output, testing::Bytes("ababababab" "k"));
}

// ---------------------------------------------------------------------------
// The upper layer

TEST(ExpandEscapes, EscapeFollowedByZeroWritesOne144) {
    BitWriter w = WithSets();
    Plain(w, {'a', kEsc, 0, 'b', kEsc, 0});
    DecodeRun run = Decode(w.Bytes(), 3, 4);
    EXPECT_EQ(run.Output, (std::vector<uint8_t>{'a', kEsc, 'b', kEsc}));
}

TEST(ExpandEscapes, FactorOneFullLengthTakesTheExtraByte) {
    // Ten bytes, then 144 0x7F 0x05 9: 127 + 5 + 3 = 135 bytes from distance 10.
    std::vector<uint8_t> prefix = Varied(10);
    BitWriter w = WithSets();
    Plain(w, prefix);
    Plain(w, {kEsc, 0x7F, 0x05, 9});
    std::vector<uint8_t> expected = prefix;
    for (int i = 0; i < 135; ++i) expected.push_back(expected[expected.size() - 10]);
    DecodeRun run = Decode(w.Bytes(), 1, static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.Output, expected);
    EXPECT_FALSE(run.Exhausted);
}

TEST(ExpandEscapes, FactorFourF2WithDistanceByteFFCopiesFiveFrom4096Back) {
    std::vector<uint8_t> prefix = Varied(4096);
    BitWriter w = WithSets();
    Plain(w, prefix);
    Plain(w, {kEsc, 0xF2, 0xFF});
    std::vector<uint8_t> expected = prefix;
    expected.insert(expected.end(), prefix.begin(), prefix.begin() + 5);
    DecodeRun run = Decode(w.Bytes(), 4, static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(run.Output, expected);
}

TEST(ExpandEscapes, MatchByteSplitsIntoLengthAndDistanceByFactor) {
    struct Case {
        int factor;
        std::vector<uint8_t> sequence;  // after the escape byte
        unsigned length;
        unsigned distance;
    };
    const Case cases[] = {
        {1, {0x81, 0xFF}, 4, 512},         // longest distance of factor 1
        {1, {0x7F, 0xFF, 0x00}, 385, 1},   // longest length of factor 1
        {1, {0x7E, 0x10}, 129, 17},        // one below the mask: no extra byte
        {2, {0xC1, 0xFF}, 4, 1024},
        {2, {0x7F, 0x03, 0x20}, 3 + 63 + 3, 256 + 33},  // 0x7F: high distance bits 01, length at the mask
        {2, {0x3F, 0xFF, 0x00}, 321, 1},
        {3, {0xFF, 0xFF, 0xFF}, 289, 2048},
        {3, {0x21, 0x00}, 4, 257},
        {4, {0xFF, 0xFF, 0xFF}, 273, 4096},
        {4, {0x0E, 0x00}, 17, 1},
        {4, {0x10, 0x07}, 3, 264},         // length 3 is codable once the high part is not 0
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> prefix = Varied(4200);
        BitWriter w = WithSets();
        Plain(w, prefix);
        w.Put(kEsc, 8);
        Plain(w, c.sequence);
        std::vector<uint8_t> expected = prefix;
        for (unsigned i = 0; i < c.length; ++i) expected.push_back(expected[expected.size() - c.distance]);
        DecodeRun run = Decode(w.Bytes(), c.factor, static_cast<uint32_t>(expected.size()));
        EXPECT_EQ(run.Output, expected) << "factor " << c.factor << " match byte " << int(c.sequence[0]);
    }
}

TEST(ExpandEscapes, PositionsBeforeTheStartReadAsZeros) {
    // "AB", then 6 bytes from distance 5: positions -3, -2, -1 are zeros, then A, B and
    // the first zero just written.
    BitWriter w = WithSets();
    Plain(w, {'A', 'B', kEsc, 0x03, 0x04});
    DecodeRun run = Decode(w.Bytes(), 1, 8);
    EXPECT_EQ(run.Output, (std::vector<uint8_t>{'A', 'B', 0, 0, 0, 'A', 'B', 0}));

    // A match as the very first thing: all zeros.
    BitWriter first = WithSets();
    Plain(first, {kEsc, 0xF1, 0xFF, 'x'});  // factor 4: 4 bytes from 4096 back
    DecodeRun zeros = Decode(first.Bytes(), 4, 5);
    EXPECT_EQ(zeros.Output, (std::vector<uint8_t>{0, 0, 0, 0, 'x'}));
}

TEST(ExpandEscapes, MatchesAcrossTheWindowEndAndItsFlushes) {
    // Matches whose source or destination crosses index 8192 of the window.
    for (std::size_t start : {8180u, 8193u + 8000u, 3u * 8193u - 3u}) {
        std::vector<uint8_t> intermediate = Varied(start);
        for (uint8_t low : {0xFFu, 0x05u, 0x80u}) {
            intermediate.insert(intermediate.end(), {kEsc, 0xFF, 0xFF, low});  // 273 bytes, far back
            intermediate.insert(intermediate.end(), {kEsc, 0x0F, 0xF0, 0x00});  // 258 bytes from 1 back
            intermediate.push_back('q');
        }
        testing::FollowerSetList noSets;
        std::vector<uint8_t> expected = UpperLayerModel(intermediate, 4, SIZE_MAX);
        DecodeRun run = Decode(testing::CodeIntermediate(intermediate, noSets), 4, static_cast<uint32_t>(expected.size()));
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.Output, expected) << "start " << start;
        ExpectWholeWindowFlushes(run);
    }
}

TEST(ExpandEscapes, RandomIntermediateStreamsMatchThePlainModel) {
    std::mt19937 rng(8);
    for (int round = 0; round < 40; ++round) {
        int factor = 1 + round % 4;
        std::vector<uint8_t> intermediate;
        std::size_t produced = 0;
        while (produced < 30000) {
            if (rng() % 4 != 0) {
                intermediate.push_back(static_cast<uint8_t>(rng() % 2 ? rng() % 8 : rng()));
                ++produced;
                continue;
            }
            // Escape sequences of every kind, lengths and distances chosen at random.
            intermediate.push_back(kEsc);
            uint8_t m = static_cast<uint8_t>(rng());
            intermediate.push_back(m);
            if (m == 0) continue;
            unsigned mask = 0x7Fu >> (factor - 1);
            if ((m & mask) == mask) intermediate.push_back(static_cast<uint8_t>(rng()));
            intermediate.push_back(static_cast<uint8_t>(rng()));
            produced += 3 + (m & mask);
        }
        std::vector<uint8_t> expected = UpperLayerModel(intermediate, factor, SIZE_MAX);
        DecodeRun run = Decode(testing::CodeIntermediate(intermediate, testing::ChooseFollowerSets(intermediate)), factor, static_cast<uint32_t>(expected.size()));
        ASSERT_EQ(run.Output, expected) << "round " << round;
        ExpectWholeWindowFlushes(run);
    }
}

// ---------------------------------------------------------------------------
// Where decoding stops

TEST(ExpandStops, AtTheUncompressedSizeBeforeTheNextByte) {
    BitWriter w = WithSets();
    Plain(w, {'a', 'b', 'c', 'd'});
    for (uint32_t size = 0; size <= 5; ++size) {
        DecodeRun run = Decode(w.Bytes(), 1, size);
        std::vector<uint8_t> expected = testing::Bytes(std::string("abcd").substr(0, size));
        EXPECT_EQ(run.Output, expected) << "size " << size;
        EXPECT_EQ(run.Exhausted, size > 4) << "size " << size;
    }
}

TEST(ExpandStops, AMatchPastTheSizeIsCopiedInFull) {
    BitWriter w = WithSets();
    Plain(w, {'a', kEsc, 0x07, 0x00, 'z'});  // 10 bytes from distance 1, then z
    DecodeRun run = Decode(w.Bytes(), 1, 3);
    EXPECT_EQ(run.Output, std::vector<uint8_t>(11, 'a'));
    EXPECT_EQ(run.BytesOut, 11);
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
}

TEST(ExpandStops, AByteWhoseBitsRunPastTheEndIsDropped) {
    // Set 0 = {Q}: the sets take exactly 193 bytes. Q costs 2 bits, then R (plain, set
    // 'Q' is empty) reaches into the second byte after the sets.
    BitWriter w = WithSets({{0, {'Q'}}});
    ASSERT_EQ(w.Bytes().size(), 193u);
    w.Put(0, 1).Put(0, 1).Put('R', 8);
    ASSERT_EQ(w.Bytes().size(), 195u);
    DecodeRun whole = Decode(w.Bytes(), 1, 100);
    EXPECT_EQ(whole.Output, testing::Bytes("QR"));
    EXPECT_TRUE(whole.Exhausted);

    const std::vector<uint8_t> cut(w.Bytes().begin(), w.Bytes().begin() + 194);
    DecodeRun shorter = Decode(cut, 1, 100);
    EXPECT_EQ(shorter.Output, testing::Bytes("Q"));
    EXPECT_TRUE(shorter.Exhausted);
    EXPECT_EQ(shorter.Status, CodecStatus::StreamEnd);
}

TEST(ExpandStops, AnOpenEscapeSequenceAtTheEndWritesNothing) {
    const std::vector<std::vector<uint8_t>> endings = {
        {kEsc}, {kEsc, 0x7F}, {kEsc, 0x7F, 0x05}, {kEsc, 0x01}, {kEsc, 0xFF, 0x00}};
    for (const auto& ending : endings) {
        BitWriter w = WithSets();
        Plain(w, {'x', 'y'});
        Plain(w, ending);
        DecodeRun run = Decode(w.Bytes(), 1, 1000);
        EXPECT_EQ(run.Output, testing::Bytes("xy")) << ending.size() << " bytes of an open sequence";
        EXPECT_TRUE(run.Exhausted);
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    }
}

TEST(ExpandStops, InputEndingInsideTheSetsWritesNothing) {
    std::vector<uint8_t> sets = WithSets({{200, std::vector<uint8_t>(32, 0x41)}}).Bytes();
    for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{40}, sets.size() - 1}) {
        std::vector<uint8_t> data(sets.begin(), sets.begin() + static_cast<long>(keep));
        DecodeRun run = Decode(data, 2, 500);
        EXPECT_TRUE(run.Output.empty()) << keep;
        EXPECT_TRUE(run.Exhausted);
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    }
}

// ---------------------------------------------------------------------------
// Format limits: data the format cannot hold ends the member, with no status

TEST(ExpandLimits, AFollowerCountAbove32EndsTheMemberBeforeAnyOutput) {
    for (int position : {255, 100, 0}) {
        for (int count : {33, 40, 63}) {
            BitWriter w;
            for (int s = 255; s >= 0; --s) {
                if (s != position) {
                    w.Put(0, 6);
                    continue;
                }
                w.Put(static_cast<uint32_t>(count), 6);
                for (int i = 0; i < count; ++i) w.Put(0x61, 8);
            }
            // Were the set accepted, the rest would decode as the literals a b c.
            Plain(w, {'a', 'b', 'c'});
            DecodeRun run = Decode(w.Bytes(), 1, 3);
            EXPECT_TRUE(run.Output.empty()) << "set " << position << " count " << count;
            EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        }
    }
}

TEST(ExpandLimits, AnIndexAtOrAboveTheCountEndsTheMember) {
    struct Case {
        int count;
        unsigned bits;
        unsigned index;
    };
    const Case cases[] = {{3, 2, 3}, {5, 3, 5}, {5, 3, 7}, {6, 3, 6}, {17, 5, 17}, {17, 5, 31}, {31, 5, 31}};
    for (const Case& c : cases) {
        std::vector<uint8_t> followers(static_cast<std::size_t>(c.count), 'f');
        BitWriter w = WithSets({{0, followers}});
        w.Put(1, 1).Put(0x00, 8);                 // 0x00 plain: written, and set 0 again
        w.Put(0, 1).Put(c.index, c.bits);         // names no follower
        Plain(w, {'a', 'b', 'c', 'd'});
        DecodeRun run = Decode(w.Bytes(), 3, 100);
        EXPECT_EQ(run.Output, std::vector<uint8_t>{0x00}) << "count " << c.count << " index " << c.index;
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    }
}

TEST(ExpandLimits, RandomBitsAfterValidSetsStayWithinBounds) {
    std::mt19937 rng(2026);
    const int counts[] = {0, 1, 2, 4, 8, 16, 32};
    for (int round = 0; round < 400; ++round) {
        std::map<int, std::vector<uint8_t>> sets;
        for (int s = 0; s < 256; ++s) {
            int count = rng() % 3 ? counts[rng() % 7] : static_cast<int>(rng() % 33);
            for (int i = 0; i < count; ++i) sets[s].push_back(static_cast<uint8_t>(rng() % 4 ? rng() % 16 : rng()));
        }
        BitWriter w = WithSets(sets);
        std::size_t tail = rng() % 3000;
        for (std::size_t i = 0; i < tail; ++i) w.Put(rng(), 8);
        int factor = 1 + static_cast<int>(rng() % 4);
        uint32_t size = static_cast<uint32_t>(rng() % 20000);
        DecodeRun run = Decode(w.Bytes(), factor, size);
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_LT(run.BytesOut, static_cast<int64_t>(size) + 385) << "round " << round;
        if (HasFailure()) break;
    }
}

TEST(ExpandLimits, RandomDataOfAnyKindStaysWithinBounds) {
    std::mt19937 rng(4);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> data(rng() % 1200);
        for (auto& b : data) b = static_cast<uint8_t>(rng() % 2 ? rng() % 4 : rng());  // low counts are likelier
        int factor = 1 + static_cast<int>(rng() % 4);
        DecodeRun run = Decode(data, factor, static_cast<uint32_t>(rng() % 5000));
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        if (HasFailure()) break;
    }
}

// ---------------------------------------------------------------------------
// The heap

TEST(ExpandMemory, NoBlockForTheSetsIsNoMemoryWithNothingReadOrWritten) {
    BitWriter w = WithSets();
    Plain(w, {'a', 'b'});
    testing::CodecRunOptions noHeap;
    noHeap.HeapRequests = 0;
    for (DecodePath path : {DecodePath::Quick, DecodePath::Plain}) {
        noHeap.Path = path;
        DecodeRun run = testing::RunCodec(Reduced(1, 2), w.Bytes(), noHeap);
        EXPECT_EQ(run.Status, CodecStatus::NoMemory);
        EXPECT_TRUE(run.Output.empty());
        EXPECT_EQ(run.BytesOut, 0);
        EXPECT_EQ(run.InputFetched, 0u) << "nothing may be read without the sets";
        EXPECT_EQ(run.HeapBlocksLeft, 0u);

        // With no compressed bytes at all, any read would mark the input exhausted.
        DecodeRun none = testing::RunCodec(Reduced(1, 2), {}, noHeap);
        EXPECT_EQ(none.Status, CodecStatus::NoMemory);
        EXPECT_FALSE(none.Exhausted) << "nothing may be read without the sets";
    }
}

// One whole run on a heap of `budget` bytes.
struct BudgetRun {
    CodecStatus Status;
    std::vector<uint8_t> Output;
};
BudgetRun DecodeWithBudget(const std::vector<uint8_t>& data, int factor, uint32_t size, std::size_t budget) {
    Heap heap;
    heap.SetBudget(budget);
    std::vector<uint8_t> block(kWindowSize);
    std::vector<uint8_t> output(size + 400);
    BufferSink sink(output.data(), output.size());
    BudgetRun result{};
    {
        MemorySource source(data.data(), data.size());
        BitInput in(source);
        OutputWindow out(block.data(), sink);
        MemberDecoder decoder(Reduced(factor, size), heap);
        result.Status = decoder.Run(in, out);
        if (result.Status == CodecStatus::StreamEnd && out.Index > 0) out.Flush();
    }
    EXPECT_EQ(heap.BlocksInUse(), 0u);
    output.resize(sink.Written());
    result.Output = output;
    return result;
}

TEST(ExpandMemory, TheSetsTake256By33Bytes) {
    BitWriter w = WithSets();
    Plain(w, {'o', 'k'});
    BudgetRun shortOne = DecodeWithBudget(w.Bytes(), 2, 2, kSetsBytes - 1);
    EXPECT_EQ(shortOne.Status, CodecStatus::NoMemory);
    EXPECT_TRUE(shortOne.Output.empty());

    BudgetRun enough = DecodeWithBudget(w.Bytes(), 2, 2, kSetsBytes);
    EXPECT_EQ(enough.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(enough.Output, testing::Bytes("ok"));
}

}  // namespace
}  // namespace drelvan::codec
