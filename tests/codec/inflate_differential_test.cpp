// The quick reader against the plain one, and whole runs against runs in pieces of
// input and room: for every input, valid or damaged, the same bytes, status, flushes,
// input position and heap.
#include <gtest/gtest.h>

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
    return quick;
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
