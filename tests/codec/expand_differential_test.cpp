// ExpandDecoder's quick path against its plain twin on real and damaged data: the
// reduced members of the corpus whole (their CRC-32 and size must come out) and
// mutated, encoder streams cut and mutated, and random bytes. Every way of running
// (quick, plain, whole, in pieces) must give the same bytes, status and input position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "fixtures/archive_builder.h"
#include "fixtures/codec_run.h"
#include "fixtures/differential.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/temp_dir.h"

namespace drelvan::codec {
namespace {

MemberParams Reduced(uint16_t method, uint32_t size) { return MemberParams{method, 0, size}; }

TEST(ExpandDifferential, CorpusMembersWholeAndDamaged) {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    int reduced = 0;
    for (const char* name : {"REDUCE1.ZIP", "REDUCE2.ZIP", "REDUCE3.ZIP", "REDUCE4.ZIP"}) {
        for (const testing::RawMember& m : testing::LocalMembers(testing::ReadFileBytes(corpus + "/" + name))) {
            if (m.Method < kMethodReducedFirst || m.Method > kMethodReducedLast) continue;
            ++reduced;
            const std::string what = std::string(name) + " " + m.Name;
            const MemberParams params = Reduced(m.Method, m.UncompressedSize);
            const testing::CodecRunResult whole = testing::ExpectSameCodecRuns(params, m.Data, m.Crc);
            EXPECT_EQ(whole.Status, CodecStatus::StreamEnd) << what;
            EXPECT_EQ(whole.Output.size(), m.UncompressedSize) << what;
            EXPECT_EQ(testing::Crc32Of(whole.Output), m.Crc) << what;
            const auto mutations = testing::Mutations(m.Data, m.Crc, m.Data.size() > 100000 ? 3 : 12);
            for (std::size_t k = 0; k < mutations.size(); ++k) {
                SCOPED_TRACE(what + ", mutation " + std::to_string(k));
                const testing::CodecRunResult run =
                    testing::ExpectSameCodecRuns(params, mutations[k], static_cast<uint32_t>(k));
                EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
                EXPECT_LT(run.BytesOut, static_cast<int64_t>(m.UncompressedSize) + 385);
            }
        }
    }
    EXPECT_GT(reduced, 0) << "no reduced member found in the corpus";
}

TEST(ExpandDifferential, EncoderStreamsCutAndMutated) {
    const std::vector<uint8_t> data = testing::MixedSample(60000, 21);
    for (int factor = 1; factor <= 4; ++factor) {
        const auto method = static_cast<uint16_t>(factor + 1);
        const std::vector<uint8_t> packed = testing::ReduceEncode(data, factor);
        const auto whole = testing::ExpectSameCodecRuns(Reduced(method, static_cast<uint32_t>(data.size())), packed);
        EXPECT_TRUE(whole.Output == data) << "factor " << factor;
        // Sizes that end anywhere: before, inside and after matches.
        std::mt19937 rng(static_cast<uint32_t>(factor));
        for (int k = 0; k < 12; ++k) {
            const auto size = static_cast<uint32_t>(rng() % (data.size() + 10));
            const auto run = testing::ExpectSameCodecRuns(Reduced(method, size), packed, size);
            ASSERT_GE(run.Output.size(), std::min<std::size_t>(size, data.size())) << "size " << size;
            EXPECT_TRUE(std::equal(run.Output.begin(), run.Output.end(), data.begin())) << "size " << size;
        }
        const auto mutations = testing::Mutations(packed, static_cast<uint32_t>(factor * 31), 20);
        for (std::size_t k = 0; k < mutations.size(); ++k) {
            SCOPED_TRACE("factor " + std::to_string(factor) + ", mutation " + std::to_string(k));
            testing::ExpectSameCodecRuns(Reduced(method, static_cast<uint32_t>(data.size())), mutations[k]);
        }
    }
}

TEST(ExpandDifferential, RandomBytes) {
    std::mt19937 rng(77);
    for (int round = 0; round < 80; ++round) {
        std::vector<uint8_t> bytes(rng() % 3000);
        // Low bytes make small follower counts likelier, so the sets are often valid.
        for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 2 ? rng() % 4 : rng());
        const auto method = static_cast<uint16_t>(2 + rng() % 4);
        SCOPED_TRACE("round " + std::to_string(round));
        testing::ExpectSameCodecRuns(Reduced(method, static_cast<uint32_t>(rng() % 40000)), bytes, rng());
    }
}

}  // namespace
}  // namespace drelvan::codec
