// ExpandDecoder against the test-side reduce encoder: megabytes of varied data
// through every factor and data shaped to reach the longest distances and lengths,
// by the quick and the plain path, whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "fixtures/archive_builder.h"
#include "fixtures/codec_run.h"
#include "fixtures/reduce_encoder.h"

namespace drelvan::codec {
namespace {

using testing::CodecRunResult;
using testing::ReduceEncode;

CodecRunResult DecodeReduced(const std::vector<uint8_t>& packed, int factor, std::size_t size) {
    const MemberParams params{static_cast<uint16_t>(factor + 1), 0, size};
    CodecRunResult run = testing::ExpectSameCodecRuns(params, packed, static_cast<uint32_t>(size));
    EXPECT_EQ(run.HeapBlocksLeft, 0u);
    return run;
}

// A mix of what archives of the era held: text with repeated words, records of a
// binary file, long runs, stretches of noise, and plenty of escape bytes.
std::vector<uint8_t> MixedData(std::size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ",    "archive ", "member ", "of ",  "DOS ", "file ",  "and ",
                                         "\r\n",    "reduce ",  "factor ", "byte ", "a ",  "set ",   "follower ",
                                         "window ", "0x90 ",    "length ", "copy ", "is ", "CRC-32 "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size + 4096);
    while (out.size() < size) {
        switch (rng() % 5) {
            case 0:  // text
                for (int i = 0, n = 50 + static_cast<int>(rng() % 400); i < n; ++i) {
                    std::string w = kWords[rng() % std::size(kWords)];
                    out.insert(out.end(), w.begin(), w.end());
                }
                break;
            case 1:  // fixed-size records with a counter and a little noise
                for (uint32_t i = 0, n = 20 + rng() % 200; i < n; ++i) {
                    uint8_t rec[16] = {0x90, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 'R', 'E', 'C', 0,
                                       0,    0, 0xFF, 0xFF,              static_cast<uint8_t>(rng() % 4), 0x90, 0x90, 1};
                    out.insert(out.end(), rec, rec + 16);
                }
                break;
            case 2:  // a run
                out.insert(out.end(), 1 + rng() % 3000, static_cast<uint8_t>(rng() % 3 == 0 ? 0x90 : rng()));
                break;
            case 3:  // noise
                for (uint32_t i = 0, n = 1 + rng() % 2000; i < n; ++i) out.push_back(static_cast<uint8_t>(rng()));
                break;
            default: {  // a copy of something seen up to 5000 bytes back
                if (out.size() < 10) break;
                std::size_t back = 1 + rng() % std::min<std::size_t>(out.size(), 5000);
                std::size_t len = 3 + rng() % 600;
                std::size_t from = out.size() - back;
                for (std::size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
                break;
            }
        }
    }
    out.resize(size);
    return out;
}

void ExpectRoundTrip(const std::vector<uint8_t>& data, int factor, const std::string& what) {
    std::vector<uint8_t> packed = ReduceEncode(data, factor);
    CodecRunResult run = DecodeReduced(packed, factor, data.size());
    EXPECT_EQ(run.Status, CodecStatus::StreamEnd) << what << ", factor " << factor;
    EXPECT_EQ(run.Output.size(), data.size()) << what << ", factor " << factor;
    EXPECT_TRUE(run.Output == data) << what << ", factor " << factor << ": output differs";
    // The window hands the bytes on in whole windows of 8193, the last one excepted.
    std::size_t flushed = 0;
    for (std::size_t i = 0; i < run.Flushes.size(); ++i) {
        if (i + 1 < run.Flushes.size()) {
            EXPECT_EQ(run.Flushes[i], kWindowSize) << what << ", flush " << i;
        }
        flushed += run.Flushes[i];
    }
    EXPECT_EQ(flushed, data.size()) << what << ", factor " << factor;
}

TEST(ExpandRoundTrip, SeveralMegabytesOfMixedDataThroughEveryFactor) {
    std::vector<uint8_t> data = MixedData(3u << 20, 1989);
    for (int factor = 1; factor <= 4; ++factor) ExpectRoundTrip(data, factor, "mixed data");
}

TEST(ExpandRoundTrip, SmallAndOddInputs) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0x90},
        {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
        {0, 0, 0},
        {0, 0, 0, 0},
        testing::Bytes("abcabcabcabcabc"),
        std::vector<uint8_t>(8193, 'x'),
        std::vector<uint8_t>(8194, 0x90),
    };
    for (int factor = 1; factor <= 4; ++factor) {
        for (std::size_t i = 0; i < inputs.size(); ++i) ExpectRoundTrip(inputs[i], factor, "input " + std::to_string(i));
    }
}

TEST(ExpandRoundTrip, FarthestDistancesAndLongestLengths) {
    for (int factor = 1; factor <= 4; ++factor) {
        const std::size_t farthest = std::size_t{256} << factor;
        const std::size_t longest = (0x7Fu >> (factor - 1)) + 3 + 255;
        // A noise block repeated at exactly the largest distance: only matches from
        // that far back can shrink it.
        std::mt19937 rng(static_cast<uint32_t>(factor));
        std::vector<uint8_t> block(farthest);
        for (auto& b : block) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> data;
        for (int i = 0; i < 400; ++i) data.insert(data.end(), block.begin(), block.end());
        std::vector<uint8_t> packed = ReduceEncode(data, factor);
        EXPECT_LT(packed.size() * 20, data.size()) << "factor " << factor << ": far matches were not used";
        ExpectRoundTrip(data, factor, "block repeated at the farthest distance");

        // A run: matches of the longest length, one after another.
        std::vector<uint8_t> run(longest * 1000 + 7, 0x90);
        std::vector<uint8_t> runPacked = ReduceEncode(run, factor);
        EXPECT_LT(runPacked.size() * 100, run.size()) << "factor " << factor << ": longest matches were not used";
        ExpectRoundTrip(run, factor, "a run of escape bytes");
    }
}

}  // namespace
}  // namespace drelvan::codec
