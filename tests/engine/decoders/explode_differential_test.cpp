// Explode against ExplodeLinear on damaged input: encoder streams of every variant and
// the corpus members with bytes replaced, bits flipped, runs overwritten and the data
// cut short, plus refused progress and short memory. The table-driven quick path must
// give what the linear search gives: the same bytes, status, progress calls and state.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/decoders/decoders.h"
#include "engine/decoders/explode.h"
#include "engine/decoders/explode_trees.h"
#include "fixtures/differential.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/temp_dir.h"

namespace drelvan {
namespace {

using testing::DecodeOptions;
using testing::ExpectSameRuns;

DecodeOptions Imploded(uint16_t flags, std::size_t size) {
    DecodeOptions o;
    o.Method = 6;
    o.Flags = flags;
    o.UncompressedSize = static_cast<uint32_t>(size);
    return o;
}

TEST(ExplodeDifferential, BothSortsGiveTheSameList) {
    std::mt19937 rng(5);
    for (int k = 0; k < 300; ++k) {
        const uint16_t count = k % 3 == 0 ? kLiteralSymbols : kLengthSymbols;
        SfTree a;
        SfTree b;
        ASSERT_TRUE(ObtainSfTree(a, count));
        ASSERT_TRUE(ObtainSfTree(b, count));
        a.Count = b.Count = count;
        // Few lengths (many ties), all sixteen, or one length for every symbol.
        const unsigned spread = k % 4 == 0 ? 1 : k % 4 == 1 ? 3 : 16;
        for (uint16_t i = 0; i < count; ++i) {
            SfEntry entry;
            entry.Symbol = static_cast<uint8_t>(i);
            entry.BitLength = static_cast<uint8_t>(1 + (k % 4 == 3 ? 15 - rng() % spread : rng() % spread));
            a.Entries.Get()[i] = entry;
            b.Entries.Get()[i] = entry;
        }
        SortSfEntries(a);
        SortSfEntriesByLength(b);
        for (uint16_t i = 0; i < count; ++i) {
            ASSERT_EQ(a.Entries.Get()[i].Symbol, b.Entries.Get()[i].Symbol) << k << " " << i;
            ASSERT_EQ(a.Entries.Get()[i].BitLength, b.Entries.Get()[i].BitLength) << k << " " << i;
        }
    }
}

TEST(ExplodeDifferential, DamagedEncoderStreamsOfEveryVariant) {
    const std::vector<uint8_t> data = testing::MixedSample(90000, 21);
    uint32_t seed = 1;
    for (bool large : {false, true}) {
        for (bool literal : {false, true}) {
            SCOPED_TRACE(testing::ImplodeFlags(large, literal));
            const uint16_t flags = testing::ImplodeFlags(large, literal);
            const std::vector<uint8_t> packed = testing::ImplodeEncode(data, large, literal);
            testing::DecodeRun run = ExpectSameRuns(Explode, ExplodeLinear, packed, Imploded(flags, data.size()));
            EXPECT_TRUE(run.Output == data);
            const auto damaged = testing::Mutations(packed, seed++, 40);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectSameRuns(Explode, ExplodeLinear, damaged[i], Imploded(flags, data.size()));
            }
            // A size beyond what the data holds runs the decoders into the end of the input.
            ExpectSameRuns(Explode, ExplodeLinear, packed, Imploded(flags, data.size() + 20000));
        }
    }
}

TEST(ExplodeDifferential, RefusedProgressAndShortMemory) {
    const std::vector<uint8_t> data = testing::MixedSample(150000, 23);
    const uint16_t flags = testing::ImplodeFlags(true, true);
    const std::vector<uint8_t> packed = testing::ImplodeEncode(data, true, true);
    for (std::size_t refusal : {0u, 1u, 6u}) {
        SCOPED_TRACE(refusal);
        DecodeOptions o = Imploded(flags, data.size());
        o.ProgressAnswer = [refusal](std::size_t call) { return call < refusal; };
        ExpectSameRuns(Explode, ExplodeLinear, packed, o);
    }
    // The quick path asks for its lookup tables after the trees; without them it keeps
    // to the linear search.
    for (std::size_t requests : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(requests);
        DecodeOptions o = Imploded(flags, data.size());
        o.HeapRequests = requests;
        testing::DecodeRun quick = testing::RunDecoder(Explode, packed, o);
        testing::DecodeRun plain = testing::RunDecoder(ExplodeLinear, packed, o);
        EXPECT_EQ(quick.Status, plain.Status);
        EXPECT_TRUE(quick.Output == plain.Output);
        EXPECT_EQ(quick.Progress, plain.Progress);
        EXPECT_EQ(quick.HeapBlocksAfter, 0u);
    }
}

TEST(ExplodeDifferential, CorpusMembersWholeAndDamaged) {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    std::size_t imploded = 0;
    uint32_t seed = 100;
    for (const char* archive : {"IMPLODE1.ZIP", "IMPLODE2.ZIP", "MIXED.ZIP"}) {
        for (const testing::RawMember& m : testing::LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            if (m.Method != 6) continue;
            ++imploded;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            const DecodeOptions o = Imploded(m.Flags, m.UncompressedSize);
            testing::DecodeRun run = ExpectSameRuns(Explode, ExplodeLinear, m.Data, o);
            EXPECT_EQ(run.Crc, m.Crc);
            const auto damaged = testing::Mutations(m.Data, seed++, m.Data.size() > 100000 ? 10 : 20);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectSameRuns(Explode, ExplodeLinear, damaged[i], o);
            }
        }
    }
    EXPECT_EQ(imploded, 19u);
}

}  // namespace
}  // namespace drelvan
