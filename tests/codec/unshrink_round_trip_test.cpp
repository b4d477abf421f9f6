// Unshrink on larger data shrunk by the test-side encoder: text, random bytes, long
// runs and a mix, under encoder settings that send full-table codes, partial clears
// of part of the table, codes equal to NextFreeCode and both widening styles. The
// data is decoded from memory by the quick path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "fixtures/archive_builder.h"
#include "fixtures/codec_run.h"
#include "fixtures/shrink_encoder.h"

namespace drelvan::codec {
namespace {

using testing::CodecRunResult;
using testing::RunCodec;
using testing::ShrinkEncode;
using testing::ShrinkOptions;
using testing::ShrinkStats;

std::vector<uint8_t> RandomBytes(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Words from a small vocabulary in random order: repetitive like prose, but never
// the same for long.
std::vector<uint8_t> Text(std::size_t n, uint32_t seed) {
    static const char* const kWords[] = {"the ", "archive ", "member ", "of ", "and ", "shrunk ", "code ",
                                         "table ", "DRELVAN ", "a ", "partial ", "clear ", "to ", "in ",
                                         "byte ", "string\r\n", "parent ", "suffix ", "1989, ", "is "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(n);
    return out;
}

// Runs of one byte, some long enough to make strings of thousands of bytes.
std::vector<uint8_t> Runs(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        std::size_t run = 1 + rng() % (rng() % 8 == 0 ? 200000 : 40);
        out.insert(out.end(), std::min(run, n - out.size()), static_cast<uint8_t>(rng() % 4));
    }
    return out;
}

// Text, random bytes and runs in blocks, the kind of mix a file of programs and data holds.
std::vector<uint8_t> Mixed(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t part = 0;
    while (out.size() < n) {
        std::size_t block = std::min<std::size_t>(n - out.size(), 150000 + 37000 * (part % 5));
        std::vector<uint8_t> piece = part % 3 == 0   ? Text(block, seed + part)
                                     : part % 3 == 1 ? RandomBytes(block, seed + part)
                                                     : Runs(block, seed + part);
        out.insert(out.end(), piece.begin(), piece.end());
        ++part;
    }
    return out;
}

void ExpectRoundTrip(const std::vector<uint8_t>& data, const ShrinkOptions& options, ShrinkStats* stats = nullptr) {
    std::vector<uint8_t> packed = ShrinkEncode(data, options, stats);
    CodecRunResult run = RunCodec(MemberParams{kMethodShrunk, 0, data.size()}, packed);
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    EXPECT_EQ(run.BytesOut, static_cast<int64_t>(data.size()));
    EXPECT_TRUE(run.Output == data) << "output differs from the input";
    EXPECT_EQ(run.HeapBlocksLeft, 0u);
    EXPECT_EQ(run.InputFetched, packed.size());
    // One flush per full window, one final flush of the rest.
    EXPECT_EQ(run.Flushes.size(), (data.size() + 8192) / 8193);
}

TEST(UnshrinkRoundTrip, DefaultEncodingOfSeveralMegabytes) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        bool FillsTable;
    };
    const Case cases[] = {
        {"text", Text(3u << 20, 1), true},
        {"random", RandomBytes(2u << 20, 2), true},
        {"runs", Runs(3u << 20, 3), false},
        {"mixed", Mixed(4u << 20, 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ShrinkStats stats;
        ExpectRoundTrip(c.Data, ShrinkOptions{}, &stats);
        EXPECT_EQ(stats.FinalCodeSize, 13u);
        EXPECT_EQ(stats.PartialClears > 0, c.FillsTable);
        EXPECT_GT(stats.NextFreeCodesSent, 0u);
    }
}

TEST(UnshrinkRoundTrip, EncoderSettingsReachEveryPath) {
    std::vector<uint8_t> mixed = Mixed(3u << 20, 11);
    struct Case {
        const char* Name;
        ShrinkOptions Options;
    };
    ShrinkOptions longFull;
    longFull.CodesWhileFull = 20000;
    ShrinkOptions neverClear;
    neverClear.CodesWhileFull = ShrinkOptions::kNever;
    ShrinkOptions partial;
    partial.ClearInterval = 1500;
    ShrinkOptions frequent;
    frequent.ClearInterval = 97;
    ShrinkOptions plain;
    plain.UseNextFreeCode = false;
    plain.EagerWidening = true;
    ShrinkOptions lazy;
    lazy.EagerWidening = false;
    const Case cases[] = {
        {"full for 20000 codes between clears", longFull},
        {"full to the end", neverClear},
        {"clears with codes left above NextFreeCode", partial},
        {"a clear every 97 codes", frequent},
        {"eager widening, no NextFreeCode codes", plain},
        {"widening just before the first code that needs it", lazy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ShrinkStats stats;
        ExpectRoundTrip(mixed, c.Options, &stats);
        if (c.Options.CodesWhileFull != 0) {
            EXPECT_GT(stats.CodesWhileFull, 0u);
        } else {
            EXPECT_EQ(stats.CodesWhileFull, 0u);
        }
        if (c.Options.CodesWhileFull == ShrinkOptions::kNever) {
            EXPECT_EQ(stats.PartialClears, 0u);
        }
        if (c.Options.ClearInterval != 0) {
            EXPECT_GT(stats.PartialClears, stats.Codes / (c.Options.ClearInterval + 600));
            EXPECT_GT(stats.ClearsBelowDefined, 0u);
        }
        if (!c.Options.UseNextFreeCode) {
            EXPECT_EQ(stats.NextFreeCodesSent, 0u);
        }
    }
}

TEST(UnshrinkRoundTrip, SmallInputs) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, {0}, {0xFF}, {1, 1}, {7, 7, 7, 7, 7, 7, 7}, testing::Bytes("abababababababab"), RandomBytes(600, 5)};
    for (const auto& data : inputs) {
        SCOPED_TRACE(data.size());
        ExpectRoundTrip(data, ShrinkOptions{});
    }
}

TEST(UnshrinkRoundTrip, ASinkThatStopsEndsTheMemberAtOnce) {
    std::vector<uint8_t> data = Text(1u << 20, 21);
    std::vector<uint8_t> packed = ShrinkEncode(data);
    for (std::size_t stopAfter : {1u, 8193u, 100000u}) {
        SCOPED_TRACE(stopAfter);
        testing::CodecRunOptions options;
        options.StopAfter = stopAfter;
        CodecRunResult run = RunCodec(MemberParams{kMethodShrunk, 0, data.size()}, packed, options);
        EXPECT_EQ(run.Status, CodecStatus::SinkStopped);
        ASSERT_EQ(run.Output.size(), stopAfter);
        EXPECT_TRUE(std::equal(run.Output.begin(), run.Output.end(), data.begin()));
        // Nothing is written after the flush in which the sink stopped.
        EXPECT_EQ(run.BytesOut, static_cast<int64_t>((stopAfter / 8193 + 1) * 8193));
        EXPECT_LT(run.InputFetched, packed.size());
        EXPECT_EQ(run.HeapBlocksLeft, 0u);
    }
}

// Random bytes and damaged streams reach every limit of the format in turn; each run
// must end as a finished member, its tables given back and no more output than its codes
// can stand for (at most 7,937 bytes per code).
TEST(UnshrinkMalformed, RandomAndDamagedStreamsEndSafely) {
    std::mt19937 rng(77);
    std::vector<uint8_t> clean = ShrinkEncode(Mixed(300000, 78));
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> data;
        if (round % 2 == 0) {
            data = RandomBytes(1 + rng() % 20000, static_cast<uint32_t>(round));
        } else {
            data = clean;
            for (int flips = 1 + static_cast<int>(rng() % 8); flips > 0; --flips) {
                data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
        }
        CodecRunResult run = RunCodec(MemberParams{kMethodShrunk, 0, 0}, data);
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.HeapBlocksLeft, 0u);
        EXPECT_EQ(run.Output.size(), static_cast<std::size_t>(run.BytesOut));
        EXPECT_LE(run.BytesOut, static_cast<int64_t>(data.size() * 8 / 9 + 1) * 7937);
    }
}

}  // namespace
}  // namespace drelvan::codec
