// Round trips: data deflated by zlib (raw deflate) must come back byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "fixtures/archive_builder.h"
#include "fixtures/codec_run.h"
#include "fixtures/zlib_deflate.h"

namespace drelvan::codec {
namespace {

using testing::Crc32Of;
using testing::ZlibDeflate;

// Generates reproducible data of several kinds, compresses it with zlib and checks that the
// decoder restores it. MakeData turns a kind, size and seed into bytes; ExpectRoundTrip deflates
// them and runs the result through both decoding paths, comparing status, output, heap use and
// input consumed. One test sweeps levels, strategies and kinds at sizes around the 32768-byte
// window, the other runs a few megabyte-sized cases. Both are skipped when zlib is not built in.
enum class Kind { Empty, OneByte, Zeros, Text, Random, Mixed };

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Empty: return "empty";
        case Kind::OneByte: return "one byte";
        case Kind::Zeros: return "zeros";
        case Kind::Text: return "text";
        case Kind::Random: return "random";
        case Kind::Mixed: return "mixed";
    }
    // Reached just for a value outside the enumeration, since each named kind returns above.
    return "?";
}

struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The arithmetic wraps modulo 2^32. The low bits of such a generator repeat quickly, the
        // lowest simply alternates, so they are shifted out and results lie below 2^24.
        return state >> 8;
    }
};

void AppendText(std::vector<uint8_t>& out, std::size_t size, Lcg& rng) {
    static const char* const kWords[] = {"the",     "archive", "member", "inflate", "window", "block",  "code",
                                         "length",  "of",      "and",    "a",       "DOS",    "drive",  "file",
                                         "extract", "test",    "CRC",    "header",  "table",  "bit"};
    std::size_t end = out.size() + size;
    while (out.size() < end) {
        // The modulus must match the number of words in the table; a larger one would index past
        // its end.
        std::string word = kWords[rng.Next() % 20];
        uint32_t r = rng.Next() % 16;
        word += r == 0 ? ".\r\n" : r == 1 ? ", " : " ";
        for (char c : word) {
            // The last word is cut off where needed, so exactly size bytes are appended. MakeData
            // relies on this to hit the requested size.
            if (out.size() < end) out.push_back(static_cast<uint8_t>(c));
        }
    }
}

void AppendRandom(std::vector<uint8_t>& out, std::size_t size, Lcg& rng) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(rng.Next()));
}

std::vector<uint8_t> MakeData(Kind kind, std::size_t size, uint32_t seed) {
    // Equal arguments give equal data, so a failure can be repeated from its trace. The size is
    // ignored for the empty and one-byte kinds.
    Lcg rng{seed};
    std::vector<uint8_t> out;
    out.reserve(size);
    switch (kind) {
        case Kind::Empty:
            break;
        case Kind::OneByte:
            out.push_back(0x7E);
            break;
        case Kind::Zeros:
            out.assign(size, 0);
            break;
        case Kind::Text:
            AppendText(out, size, rng);
            break;
        case Kind::Random:
            AppendRandom(out, size, rng);
            break;
        case Kind::Mixed:
            // Text, noise, runs, and copies of older data from near the far end of the
            // window, so that matches of every distance cross the window's end.
            while (out.size() < size) {
                std::size_t chunk = 1 + rng.Next() % 5000;
                // The last chunk is trimmed to what is left, so the mixed data ends at exactly the
                // requested size.
                if (chunk > size - out.size()) chunk = size - out.size();
                switch (rng.Next() % 5) {
                    case 0:
                        AppendText(out, chunk, rng);
                        break;
                    case 1:
                        AppendRandom(out, chunk, rng);
                        break;
                    case 2:
                        out.insert(out.end(), chunk, static_cast<uint8_t>(rng.Next()));
                        break;
                    default:
                        if (out.size() > 40000) {
                            // Distances run from 29769 to 32768. More than 40000 bytes exist at
                            // this point, so the source lies inside the data, and since a chunk is
                            // at most 5000 bytes the copy does not overlap itself.
                            std::size_t distance = 32768 - rng.Next() % 3000;
                            for (std::size_t i = 0; i < chunk; ++i) out.push_back(out[out.size() - distance]);
                        } else {
                            AppendText(out, chunk, rng);
                        }
                        break;
                }
            }
            break;
    }
    return out;
}

void ExpectRoundTrip(const std::vector<uint8_t>& data, int level, int strategy) {
    std::vector<uint8_t> packed = ZlibDeflate(data, level, strategy);
    const MemberParams params{kMethodDeflated, 0, data.size()};
    // Both paths get the same packed bytes, and the checks do not stop at the first failure, so
    // one run shows whether one path or both went wrong.
    for (DecodePath path : {DecodePath::Quick, DecodePath::Plain}) {
        testing::CodecRunOptions options;
        options.Path = path;
        const testing::CodecRunResult run = testing::RunCodec(params, packed, options);
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.BytesOut, static_cast<int64_t>(data.size()));
        EXPECT_TRUE(run.Output == data) << "decoded bytes differ";
        EXPECT_EQ(Crc32Of(run.Output), Crc32Of(data));
        EXPECT_EQ(run.HeapBlocksLeft, 0u);
        // A reader that fetches ahead must end up with a count equal to the stream's own length,
        // neither short of the last block nor beyond it.
        EXPECT_EQ(run.InputFetched, packed.size()) << "the stream ends with its last block";
    }
}

TEST(InflateZlibRoundTrip, EveryLevelStrategyAndKindOfData) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    // Indexed by zlib's strategy numbers 0 to 4, so the order must follow them.
    const char* const strategyNames[] = {"default", "filtered", "Huffman only", "RLE", "fixed"};
    for (int level : {0, 1, 6, 9}) {
        for (int strategy = 0; strategy <= 4; ++strategy) {
            for (Kind kind : {Kind::Empty, Kind::OneByte, Kind::Zeros, Kind::Text, Kind::Random, Kind::Mixed}) {
                // One byte below, at and above the window size catches errors where the window
                // wraps; 100000 passes its end three times.
                std::vector<std::size_t> sizes = {32767, 32768, 32769, 100000};
                if (kind == Kind::Empty || kind == Kind::OneByte) sizes = {0};
                for (std::size_t size : sizes) {
                    SCOPED_TRACE(std::string("level ") + std::to_string(level) + ", " + strategyNames[strategy] + ", " +
                                 KindName(kind) + ", " + std::to_string(size) + " bytes");
                    // The seed mixes size, level and strategy, so the random kinds differ between
                    // combinations.
                    ExpectRoundTrip(MakeData(kind, size, static_cast<uint32_t>(size + level * 7 + strategy)), level,
                                    strategy);
                    // Stops at the first failing combination; the trace already names it, and
                    // hundreds more would likely repeat it.
                    if (HasFailure()) return;
                }
            }
        }
    }
}

TEST(InflateZlibRoundTrip, SeveralMegabytesCrossTheWindowManyTimes) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    struct Case {
        Kind DataKind;
        std::size_t Size;
        int Level;
        int Strategy;
    };
    // Three megabytes pass the 32768-byte window 96 times. Level 0 on random data exercises stored
    // blocks at length, and the mixed rows cover strategies 0 to 4.
    const Case cases[] = {
        {Kind::Mixed, 3 << 20, 1, 0},  {Kind::Mixed, 3 << 20, 6, 0},  {Kind::Mixed, 3 << 20, 9, 0},
        {Kind::Mixed, 2 << 20, 6, 1},  {Kind::Mixed, 2 << 20, 6, 2},  {Kind::Mixed, 2 << 20, 6, 3},
        {Kind::Mixed, 2 << 20, 6, 4},  {Kind::Text, 3 << 20, 9, 0},   {Kind::Zeros, 5 << 20, 9, 0},
        {Kind::Random, 2 << 20, 0, 0}, {Kind::Random, 2 << 20, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.DataKind)) + ", " + std::to_string(c.Size) + " bytes, level " +
                     std::to_string(c.Level) + ", strategy " + std::to_string(c.Strategy));
        ExpectRoundTrip(MakeData(c.DataKind, c.Size, 99), c.Level, c.Strategy);
    }
}

}  // namespace
}  // namespace drelvan::codec
