// The quick reader against the plain one, and whole runs against runs in pieces of
// input and room: for every input, valid or damaged, the same bytes, status, flushes,
// input position and heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "fixtures/bit_writer.h"
#include "fixtures/codec_run.h"
#include "fixtures/differential.h"
#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zlib_deflate.h"
#include "inflate_streams.h"

namespace drelvan::codec {
namespace {

using testing::ExpectSameCodecRuns;
using testing::RandomCompleteLengths;

MemberParams Deflated(std::size_t size) { return MemberParams{kMethodDeflated, 0, size}; }

// The quick and the plain path with the same options: the same bytes, status, input
// position and heap blocks left.
testing::CodecRunResult ExpectSamePaths(const std::vector<uint8_t>& data, testing::CodecRunOptions options) {
    options.Path = DecodePath::Quick;
    const testing::CodecRunResult quick = testing::RunCodec(Deflated(0), data, options);
    options.Path = DecodePath::Plain;
    const testing::CodecRunResult plain = testing::RunCodec(Deflated(0), data, options);
    EXPECT_EQ(quick.Status, plain.Status);
    EXPECT_TRUE(quick.Output == plain.Output) << "the outputs differ";
    EXPECT_EQ(quick.BytesOut, plain.BytesOut);
    EXPECT_EQ(quick.InputFetched, plain.InputFetched);
    EXPECT_EQ(quick.BitsHeld, plain.BitsHeld);
    EXPECT_EQ(quick.Exhausted, plain.Exhausted);
    EXPECT_EQ(quick.HeapBlocksLeft, plain.HeapBlocksLeft);
    EXPECT_EQ(quick.Flushes, plain.Flushes);
    EXPECT_TRUE(quick.Pauses == plain.Pauses) << "the paths pause at different points";
    return quick;
}

// The quick and the plain path fed in pieces of every size from 1 to 64 bytes and of
// uneven sizes, with rooms of the same kind: they pause at the same points.
void ExpectSamePauses(const std::vector<uint8_t>& data, uint32_t seed) {
    std::mt19937 rng(seed);
    for (std::size_t size = 1; size <= 64; size += 1 + size / 8) {
        testing::CodecRunOptions o;
        o.Pieces = {size, 1 + rng() % 97, 1 + rng() % 700};
        o.Rooms = {1 + rng() % 9000, 8193, 1 + rng() % 50};
        SCOPED_TRACE(size);
        ExpectSamePaths(data, o);
    }
}

TEST(InflateDifferential, ZlibStreamsOfEveryLevelAndStrategy) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    const std::vector<uint8_t> data = testing::MixedSample(400000, 31);
    for (int level : {0, 1, 6, 9}) {
        for (int strategy : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(strategy));
            const std::vector<uint8_t> packed = testing::ZlibDeflate(data, level, strategy);
            const testing::CodecRunResult run = ExpectSameCodecRuns(Deflated(data.size()), packed);
            EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
            EXPECT_TRUE(run.Output == data);
        }
    }
    // Pauses, on a shorter input.
    const std::vector<uint8_t> shorter = testing::MixedSample(60000, 32);
    for (int level : {1, 6}) {
        SCOPED_TRACE(level);
        ExpectSamePauses(testing::ZlibDeflate(shorter, level, 0), static_cast<uint32_t>(level));
    }
}

TEST(InflateDifferential, HandBuiltStreams) {
    using testing::BitWriter;
    std::vector<std::vector<uint8_t>> streams;
    // A fixed block whose first match reaches before the member's first byte, then
    // matches of the longest distance and length, and overlapping short distances.
    {
        BitWriter w;
        testing::PutHeader(w, true, 1);
        testing::PutFixedMatch(w, 10, 100);
        for (int i = 0; i < 40000; ++i) testing::PutFixedSymbol(w, static_cast<unsigned>('a' + i % 23));
        for (unsigned d : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 31u, 32768u, 32767u, 4000u}) {
            for (unsigned len : {3u, 4u, 7u, 8u, 9u, 16u, 17u, 258u}) testing::PutFixedMatch(w, len, d);
        }
        testing::PutFixedSymbol(w, 256);
        streams.push_back(w.Bytes());
    }
    // Symbols 286 and 287 and distance codes 30 and 31, which the fixed code lets through.
    for (unsigned bad : {286u, 287u}) {
        BitWriter w;
        testing::PutHeader(w, true, 1);
        for (int i = 0; i < 3000; ++i) testing::PutFixedSymbol(w, 'x');
        testing::PutFixedSymbol(w, bad);
        streams.push_back(w.Bytes());
    }
    for (unsigned code : {30u, 31u}) {
        BitWriter w;
        testing::PutHeader(w, true, 1);
        for (int i = 0; i < 3000; ++i) testing::PutFixedSymbol(w, 'y');
        testing::PutFixedSymbol(w, 257);
        testing::PutFixedDistanceCode(w, code);
        streams.push_back(w.Bytes());
    }
    // Random bytes, and bytes that begin with a fixed block header.
    std::mt19937 rng(17);
    for (int k = 0; k < 60; ++k) {
        std::vector<uint8_t> s(1 + rng() % 30000);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        if (k % 2) s[0] = static_cast<uint8_t>((s[0] & ~0x06u) | 0x02u);
        streams.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameCodecRuns(Deflated(200000), streams[i]);
    }
}

// A literal/length code of 2-bit codes with a distance code up to 7 bits: a distance
// lookup may ask for more than the next literal's lookup does, and the 7-bit
// distances go through a sub-table. A sink that stops at a flush ends the member
// right after such a symbol, where the input position shows what was asked for.
TEST(InflateDifferential, ShortLiteralCodesWithLongDistanceCodes) {
    std::vector<unsigned> lit(258, 0);
    lit['a'] = 2;
    lit['b'] = 2;
    lit[256] = 2;
    lit[257] = 2;
    const std::vector<unsigned> dist = {1, 2, 3, 4, 5, 6, 7, 7};
    testing::HuffmanCode literals(lit);
    testing::HuffmanCode distances(dist);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        testing::BitWriter w;
        testing::PutHeader(w, true, 2);
        testing::PutDynamicTables(w, lit, dist);
        std::vector<uint8_t> expected;
        std::mt19937 rng(seed);
        while (expected.size() < 20000) {
            if (expected.size() < 20 || rng() % 2 != 0) {
                const uint8_t c = rng() % 2 ? 'a' : 'b';
                literals.Put(w, c);
                expected.push_back(c);
            } else {
                // Mostly distance 1, whose 1-bit code is looked up with 6 bits.
                const unsigned distance = rng() % 4 != 0 ? 1 : testing::kDistBase[rng() % 8];
                testing::PutMatch(w, literals, distances, 3, distance);
                for (int k = 0; k < 3; ++k) expected.push_back(expected[expected.size() - distance]);
            }
        }
        literals.Put(w, 256);
        if (seed <= 4) {
            const testing::CodecRunResult run = ExpectSameCodecRuns(Deflated(expected.size()), w.Bytes(), seed);
            EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
            EXPECT_TRUE(run.Output == expected);
        }
        for (std::size_t stopAfter : {std::size_t{0}, std::size_t{8193}}) {
            testing::CodecRunOptions o;
            o.StopAfter = stopAfter;
            EXPECT_EQ(ExpectSamePaths(w.Bytes(), o).Status, CodecStatus::SinkStopped);
        }
    }
}

// The items of a dynamic header for these lengths, runs written with the repeat
// symbols 16, 17 and 18.
std::vector<testing::LengthItem> RunLengthItems(const std::vector<unsigned>& lengths) {
    std::vector<testing::LengthItem> items;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        if (lengths[i] == 0 && run >= 11) {
            run = std::min<std::size_t>(run, 138);
            items.push_back({18, static_cast<unsigned>(run - 11)});
        } else if (lengths[i] == 0 && run >= 3) {
            run = std::min<std::size_t>(run, 10);
            items.push_back({17, static_cast<unsigned>(run - 3)});
        } else if (i > 0 && lengths[i] == lengths[i - 1] && run >= 3) {
            run = std::min<std::size_t>(run, 6);
            items.push_back({16, static_cast<unsigned>(run - 3)});
        } else {
            run = 1;
            items.push_back({lengths[i]});
        }
        i += run;
    }
    return items;
}

// Dynamic blocks with codes up to 15 bits (longer than the quick reader's tables),
// code lengths written with repeats, and matches of every kind of copy the quick
// reader has: short and long ones, overlapping ones of distance 1 to 17, ones from
// the window's previous round up to the longest distance, ones whose source or
// destination crosses the window's end and ones that reach before the member's first
// byte. Decoded whole, in pieces of every size down to one byte (a pause before and
// after each field), and with a sink that stops at a flush.
TEST(InflateDifferential, MatchesOfEveryKindAroundTheWindowsEnd) {
    const unsigned kDistances[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,     10,    11,    12,    13,    14,   15,
                                   16, 17, 31, 32, 33, 300, 4000, 32751, 32752, 32753, 32760, 32767, 32768};
    const unsigned kLengths[] = {3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 100, 257, 258};
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const bool small = seed > 6;  // short inputs, also run one byte at a time
        testing::BitWriter w;
        std::vector<uint8_t> expected;
        const std::size_t blocks = small ? 1 : 3;
        for (std::size_t b = 0; b < blocks; ++b) {
            std::vector<uint16_t> lit16 = RandomCompleteLengths(rng, 286, 15);
            std::vector<uint16_t> dist16 = RandomCompleteLengths(rng, 30, small ? 6 : 15);
            std::vector<unsigned> lit(lit16.begin(), lit16.end());
            std::vector<unsigned> dist(dist16.begin(), dist16.end());
            testing::HuffmanCode literals(lit);
            testing::HuffmanCode distances(dist);
            testing::PutHeader(w, b + 1 == blocks, 2);
            std::vector<testing::LengthItem> items = RunLengthItems(lit);
            const std::vector<testing::LengthItem> distItems = RunLengthItems(dist);
            items.insert(items.end(), distItems.begin(), distItems.end());
            testing::PutDynamicTables(w, 286, 30, testing::FullCodeLengthLengths(), 19, items);
            const std::size_t target = small ? 24000 : expected.size() + 40000;
            while (expected.size() < target) {
                if (rng() % 3 == 0) {
                    const auto c = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 'a' + rng() % 8);
                    literals.Put(w, c);
                    expected.push_back(c);
                    continue;
                }
                unsigned distance = kDistances[rng() % std::size(kDistances)];
                const unsigned length = rng() % 2 ? kLengths[rng() % std::size(kLengths)] : 3 + rng() % 256;
                if (small && distance > 64) distance = expected.size() + 1 + rng() % 40;  // before the first byte
                testing::PutMatch(w, literals, distances, length, distance);
                for (unsigned k = 0; k < length; ++k) {
                    expected.push_back(expected.size() >= distance ? expected[expected.size() - distance] : 0);
                }
            }
            literals.Put(w, 256);
        }
        const std::vector<uint8_t> packed = w.Bytes();
        if (small) {
            ASSERT_LT(packed.size(), 4096u);
        }
        const testing::CodecRunResult run = ExpectSameCodecRuns(Deflated(expected.size()), packed, seed);
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_TRUE(run.Output == expected);
        testing::CodecRunOptions stop;
        stop.StopAfter = 3 * 8193;
        ExpectSamePaths(packed, stop);
        if (small) ExpectSamePauses(packed, seed);
        // Cut inside the stream, and one repeat of the code lengths running past their end.
        std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
        ExpectSameCodecRuns(Deflated(expected.size()), cut, seed);
    }
}

// A code-length repeat that runs past the last length ends the block as invalid
// where the repeat's extra bits end.
TEST(InflateDifferential, ACodeLengthRepeatPastTheEnd) {
    for (unsigned extra : {0u, 5u, 127u}) {
        SCOPED_TRACE(extra);
        testing::BitWriter w;
        testing::PutHeader(w, true, 2);
        std::vector<testing::LengthItem> items;
        for (unsigned s = 0; s < 286 + 30 - 3; ++s) items.push_back({8});
        items.push_back({18, extra});
        testing::PutDynamicTables(w, 286, 30, testing::FullCodeLengthLengths(), 19, items);
        for (int i = 0; i < 40; ++i) w.Put(0x5A, 8);
        const testing::CodecRunResult run = ExpectSameCodecRuns(Deflated(100), w.Bytes(), extra);
        EXPECT_EQ(run.Status, CodecStatus::InvalidData);
    }
}

TEST(InflateDifferential, ShortRandomStreams) {
    // Inputs of 8 to 40 bytes end inside the quick reader's first symbols.
    // An input the inflate fuzzer found ending inside the quick loop.
    const std::vector<uint8_t> found = {0x93, 0x3d, 0x36, 0x8d, 0x72, 0x4b, 0x52, 0x8b,
                                        0x40, 0xff, 0x10, 0x45, 0xe9, 0x68, 0x00};
    ExpectSameCodecRuns(Deflated(5000), found);
    std::mt19937 rng(23);
    for (int k = 0; k < 1500; ++k) {
        std::vector<uint8_t> s(8 + rng() % 33);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        if (k % 3 != 0) s[0] = static_cast<uint8_t>((s[0] & ~0x06u) | (k % 3 == 1 ? 0x02u : 0x04u));
        SCOPED_TRACE(k);
        ExpectSameCodecRuns(Deflated(5000), s, static_cast<uint32_t>(k));
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(InflateDifferential, DamagedZlibStreams) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    const std::vector<uint8_t> data = testing::MixedSample(150000, 37);
    uint32_t seed = 1;
    for (int level : {1, 9}) {
        const std::vector<uint8_t> packed = testing::ZlibDeflate(data, level);
        const auto damaged = testing::Mutations(packed, seed++, 80);
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE(std::to_string(level) + " " + std::to_string(i));
            ExpectSameCodecRuns(Deflated(data.size()), damaged[i], static_cast<uint32_t>(i));
        }
    }
}

TEST(InflateDifferential, AStoppingSinkAndShortMemory) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    const std::vector<uint8_t> data = testing::MixedSample(300000, 41);
    const std::vector<uint8_t> packed = testing::ZlibDeflate(data, 6);
    for (std::size_t stopAfter : {0u, 1u, 8193u, 7u * 8193u + 5u}) {
        SCOPED_TRACE(stopAfter);
        testing::CodecRunOptions o;
        o.StopAfter = stopAfter;
        const auto run = ExpectSamePaths(packed, o);
        EXPECT_EQ(run.Status, CodecStatus::SinkStopped);
        EXPECT_EQ(run.Output.size(), stopAfter);
    }
    for (std::size_t requests : {0u, 1u, 2u, 3u, 4u, 6u, 9u}) {
        SCOPED_TRACE(requests);
        testing::CodecRunOptions o;
        o.HeapRequests = requests;
        ExpectSamePaths(packed, o);
    }
    // The stream followed by bytes that are not part of it.
    std::vector<uint8_t> longer = packed;
    longer.resize(packed.size() + 3000, 0x5A);
    ExpectSameCodecRuns(Deflated(data.size()), longer);
}

TEST(InflateDifferential, CorpusMembersWholeAndDamaged) {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    std::size_t deflated = 0;
    uint32_t seed = 200;
    for (const char* archive : {"DEFLATE.ZIP", "DEFLATEX.ZIP", "DEFLATES.ZIP"}) {
        for (const testing::RawMember& m : testing::LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            if (m.Method != 8) continue;
            ++deflated;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            const testing::CodecRunResult run = ExpectSameCodecRuns(Deflated(m.UncompressedSize), m.Data);
            EXPECT_EQ(testing::Crc32Of(run.Output), m.Crc);
            const auto damaged = testing::Mutations(m.Data, seed++, m.Data.size() > 100000 ? 10 : 20);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectSameCodecRuns(Deflated(m.UncompressedSize), damaged[i], static_cast<uint32_t>(i));
            }
        }
    }
    EXPECT_EQ(deflated, 24u);
}

}  // namespace
}  // namespace drelvan::codec
