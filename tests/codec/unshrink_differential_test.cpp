// Unshrink's quick path against its plain twin, whole and in pieces of input and
// room down to one byte: for every input, valid or damaged, the same bytes, status,
// input position and heap blocks left.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "fixtures/bit_writer.h"
#include "fixtures/codec_run.h"
#include "fixtures/differential.h"
#include "fixtures/archive_builder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"

namespace drelvan::codec {
namespace {

using testing::CodecRunOptions;
using testing::CodecRunResult;
using testing::ExpectSameCodecRuns;
using testing::RunCodec;

MemberParams Shrunk(std::size_t size) { return MemberParams{kMethodShrunk, 0, size}; }

// A stream of codes, each of its width, as a shrink encoder would write them.
std::vector<uint8_t> Codes(const std::vector<std::pair<uint32_t, unsigned>>& codes) {
    testing::BitWriter w;
    for (auto [value, width] : codes) w.Put(value, width);
    return w.Bytes();
}


TEST(UnshrinkDifferential, EncoderStreamsOfEverySetting) {
    const std::vector<uint8_t> data = testing::MixedSample(300000, 7);
    testing::ShrinkOptions tool;
    testing::ShrinkOptions lazy;
    lazy.EagerWidening = false;
    testing::ShrinkOptions full;
    full.CodesWhileFull = 3000;
    testing::ShrinkOptions never;
    never.CodesWhileFull = testing::ShrinkOptions::kNever;
    testing::ShrinkOptions often;
    often.ClearInterval = 97;
    testing::ShrinkOptions plain;
    plain.UseNextFreeCode = false;
    uint32_t seed = 1;
    for (const testing::ShrinkOptions& options : {tool, lazy, full, never, often, plain}) {
        std::vector<uint8_t> packed = testing::ShrinkEncode(data, options);
        CodecRunResult run = ExpectSameCodecRuns(Shrunk(data.size()), packed, seed++);
        EXPECT_TRUE(run.Output == data);
    }
}

// Strings of 256 bytes and more, whose lengths the quick path does not note, used
// again and again, before and after clears that change the strings of codes above
// NextFreeCode; whole and in small pieces of input and room.
TEST(UnshrinkDifferential, LongStringsUsedAgain) {
    std::vector<uint8_t> data;
    const std::vector<uint8_t> text = testing::MixedSample(20000, 5);
    for (int round = 0; round < 3; ++round) {
        data.insert(data.end(), 60000, static_cast<uint8_t>('a' + round % 2));  // strings up to 346 bytes
        data.insert(data.end(), text.begin(), text.end());
    }
    testing::ShrinkOptions tool;
    testing::ShrinkOptions often;
    often.ClearInterval = 700;
    testing::ShrinkOptions full;
    full.CodesWhileFull = 5000;
    uint32_t seed = 40;
    for (const testing::ShrinkOptions& options : {tool, often, full}) {
        const std::vector<uint8_t> packed = testing::ShrinkEncode(data, options);
        CodecRunResult run = ExpectSameCodecRuns(Shrunk(data.size()), packed, seed++);
        EXPECT_TRUE(run.Output == data);
        CodecRunOptions o;
        o.Pieces = {1, 3, 17};
        o.Rooms = {1, 255, 4099};
        testing::ExpectSameQuickAndPlain(Shrunk(data.size()), packed, o);
        const auto damaged = testing::Mutations(packed, seed, 12);
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectSameCodecRuns(Shrunk(data.size()), damaged[i], seed + static_cast<uint32_t>(i));
        }
    }
}

TEST(UnshrinkDifferential, HandBuiltAndRandomStreams) {
    std::vector<std::vector<uint8_t>> streams = {
        {},
        {0x41},
        Codes({{65, 9}}),
        Codes({{65, 9}, {257, 9}, {258, 9}, {259, 9}}),         // codes equal to NextFreeCode
        Codes({{65, 9}, {300, 9}, {66, 9}, {400, 9}}),          // free codes other than NextFreeCode
        Codes({{256, 9}, {65, 9}, {66, 9}}),                    // a first code of 256
        Codes({{65, 9}, {256, 9}, {2, 9}, {66, 9}, {257, 9}}),  // a partial clear at 257
        Codes({{65, 9}, {256, 9}, {7, 9}, {66, 9}}),            // a sub-code that does nothing
        Codes({{300, 9}, {257, 9}, {65, 9}}),                   // a free code whose OldCode is free
        Codes({{65, 9}, {258, 9}, {66, 9}, {258, 9}, {67, 9}}),  // a parent loop
        // a parent link outside the tables after a clear
        Codes({{65, 9}, {66, 9}, {400, 9}, {257, 9}, {256, 9}, {2, 9}, {67, 9}, {400, 9}, {68, 9}}),
    };
    // Widening past 13 bits, and a widening then wide codes.
    std::vector<std::pair<uint32_t, unsigned>> widen = {{65, 9}};
    for (unsigned width = 9; width <= 13; ++width) {
        widen.push_back({256, width});
        widen.push_back({1, width});
    }
    widen.push_back({66, 14});
    streams.push_back(Codes(widen));
    // Random streams: free codes, loops, widenings and clears in any order; every
    // third one is made of control codes and small codes, which build long strings.
    std::mt19937 rng(3);
    for (int k = 0; k < 60; ++k) {
        std::vector<uint8_t> s(1 + rng() % 20000);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        if (k % 3 == 1) {
            testing::BitWriter w;
            unsigned width = 9;
            for (int i = 0; i < 5000; ++i) {
                const uint32_t r = rng() % 100;
                if (r < 3 && width < 13) {
                    w.Put(256, width);
                    w.Put(1, width);
                    ++width;
                } else if (r < 6) {
                    w.Put(256, width);
                    w.Put(2, width);
                } else {
                    w.Put(rng() % (r < 50 ? 260 : (1u << width)), width);
                }
            }
            s = w.Bytes();
        }
        streams.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameCodecRuns(Shrunk(100000), streams[i], static_cast<uint32_t>(i));
    }
}

TEST(UnshrinkDifferential, DamagedEncoderStreams) {
    const std::vector<uint8_t> data = testing::MixedSample(120000, 11);
    testing::ShrinkOptions often;
    often.ClearInterval = 500;
    for (const testing::ShrinkOptions& options : {testing::ShrinkOptions{}, often}) {
        const std::vector<uint8_t> packed = testing::ShrinkEncode(data, options);
        const auto damaged = testing::Mutations(packed, 5, 60);
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectSameCodecRuns(Shrunk(data.size()), damaged[i], static_cast<uint32_t>(i));
        }
    }
}

TEST(UnshrinkDifferential, AStoppingSinkAndShortMemory) {
    const std::vector<uint8_t> data = testing::MixedSample(200000, 13);
    const std::vector<uint8_t> packed = testing::ShrinkEncode(data);
    for (std::size_t stopAfter : {0u, 1u, 8192u, 8193u, 50000u}) {
        SCOPED_TRACE(stopAfter);
        CodecRunOptions o;
        o.StopAfter = stopAfter;
        testing::ExpectSameQuickAndPlain(Shrunk(data.size()), packed, o);
        o.Pieces = {1, 7, 300};
        o.Rooms = {5000, 1, 9000};
        testing::ExpectSameQuickAndPlain(Shrunk(data.size()), packed, o);
    }
    for (std::size_t requests : {0u, 1u, 2u}) {
        SCOPED_TRACE(requests);
        CodecRunOptions o;
        o.HeapRequests = requests;
        testing::ExpectSameQuickAndPlain(Shrunk(data.size()), packed, o);
    }
}

TEST(UnshrinkDifferential, CorpusMembersWholeAndDamaged) {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    std::size_t shrunk = 0;
    uint32_t seed = 1;
    for (const char* archive :
         {"SHRUNK.ZIP", "REDUCE1.ZIP", "REDUCE2.ZIP", "REDUCE3.ZIP", "REDUCE4.ZIP", "MIXED.ZIP"}) {
        for (const testing::RawMember& m : testing::LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            if (m.Method != 1) continue;
            ++shrunk;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            CodecRunResult run = ExpectSameCodecRuns(Shrunk(m.UncompressedSize), m.Data, seed);
            EXPECT_EQ(run.Output.size(), m.UncompressedSize);
            EXPECT_EQ(testing::Crc32Of(run.Output), m.Crc);
            const auto damaged = testing::Mutations(m.Data, seed++, m.Data.size() > 100000 ? 12 : 24);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectSameCodecRuns(Shrunk(m.UncompressedSize), damaged[i], seed + static_cast<uint32_t>(i));
            }
        }
    }
    EXPECT_EQ(shrunk, 13u);
}

}  // namespace
}  // namespace drelvan::codec
