// Unshrink against UnshrinkPlain: the quick path (codes from a wide local buffer,
// whole strings written at once) must give what the plain one gives for every input,
// valid or damaged: the same bytes, status, progress calls, input state and heap.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/decoders/decoders.h"
#include "engine/decoders/unshrink.h"
#include "fixtures/bit_writer.h"
#include "fixtures/differential.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"

namespace drelvan {
namespace {

using testing::DecodeOptions;
using testing::ExpectSameRuns;

DecodeOptions Shrunk(std::size_t size) {
    DecodeOptions o;
    o.Method = 1;
    o.UncompressedSize = static_cast<uint32_t>(size);
    return o;
}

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
    for (const testing::ShrinkOptions& options : {tool, lazy, full, never, often, plain}) {
        testing::ShrinkStats stats;
        std::vector<uint8_t> packed = testing::ShrinkEncode(data, options, &stats);
        testing::DecodeRun run = ExpectSameRuns(Unshrink, UnshrinkPlain, packed, Shrunk(data.size()));
        EXPECT_TRUE(run.Output == data);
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
    };
    // Widening past 13 bits, and a widening then wide codes.
    std::vector<std::pair<uint32_t, unsigned>> widen = {{65, 9}};
    for (unsigned width = 9; width <= 13; ++width) {
        widen.push_back({256, width});
        widen.push_back({1, width});
    }
    widen.push_back({66, 14});
    streams.push_back(Codes(widen));
    // Random streams: free codes, loops, widenings and clears in any order.
    std::mt19937 rng(3);
    for (int k = 0; k < 40; ++k) {
        std::vector<uint8_t> s(1 + rng() % 20000);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        streams.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameRuns(Unshrink, UnshrinkPlain, streams[i], Shrunk(100000));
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
            ExpectSameRuns(Unshrink, UnshrinkPlain, damaged[i], Shrunk(data.size()));
        }
    }
}

TEST(UnshrinkDifferential, RefusedProgressShortMemoryAndAShortArchive) {
    const std::vector<uint8_t> data = testing::MixedSample(200000, 13);
    const std::vector<uint8_t> packed = testing::ShrinkEncode(data);
    for (std::size_t refusal : {0u, 1u, 5u}) {
        SCOPED_TRACE(refusal);
        DecodeOptions o = Shrunk(data.size());
        o.ProgressAnswer = [refusal](std::size_t call) { return call < refusal; };
        ExpectSameRuns(Unshrink, UnshrinkPlain, packed, o);
    }
    for (std::size_t requests : {0u, 1u, 2u}) {
        SCOPED_TRACE(requests);
        DecodeOptions o = Shrunk(data.size());
        o.HeapRequests = requests;
        ExpectSameRuns(Unshrink, UnshrinkPlain, packed, o);
    }
    // The member claims more compressed bytes than the archive holds.
    DecodeOptions o = Shrunk(data.size());
    o.CompressedSize = static_cast<uint32_t>(packed.size() + 5000);
    ExpectSameRuns(Unshrink, UnshrinkPlain, packed, o);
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
            testing::DecodeRun run = ExpectSameRuns(Unshrink, UnshrinkPlain, m.Data, Shrunk(m.UncompressedSize));
            EXPECT_EQ(run.Crc, m.Crc);
            const auto damaged = testing::Mutations(m.Data, seed++, m.Data.size() > 100000 ? 12 : 24);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectSameRuns(Unshrink, UnshrinkPlain, damaged[i], Shrunk(m.UncompressedSize));
            }
        }
    }
    EXPECT_EQ(shrunk, 13u);
}

}  // namespace
}  // namespace drelvan
