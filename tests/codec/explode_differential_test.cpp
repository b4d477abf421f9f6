// The quick path of ExplodeDecoder against the plain one on damaged input: encoder
// streams of every variant and the corpus members with bytes replaced, bits flipped,
// runs overwritten and the data cut short, plus a sink that stops and short memory.
// The table-driven quick path must give what the linear search gives: the same
// bytes, status, flushes, input position and heap blocks left, whole and in pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/explode_trees.h"
#include "codec/member_decoder.h"
#include "fixtures/archive_builder.h"
#include "fixtures/codec_run.h"
#include "fixtures/differential.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/temp_dir.h"

namespace drelvan::codec {
namespace {

using testing::CodecRunOptions;
using testing::CodecRunResult;
using testing::ExpectSameCodecRuns;
using testing::RunCodec;

MemberParams Imploded(uint16_t flags, std::size_t size) {
    return MemberParams{kMethodImploded, flags, static_cast<uint32_t>(size)};
}

TEST(ExplodeDifferential, BothSortsAndCodingsGiveTheSameList) {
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
        // The exchange sort and the codes in two passes, against one distribution pass.
        SortSfEntries(a);
        AssignSfCodes(a);
        ReverseSfCodes(a);
        SortAndCodeSfEntries(b);
        for (uint16_t i = 0; i < count; ++i) {
            ASSERT_EQ(a.Entries.Get()[i].Symbol, b.Entries.Get()[i].Symbol) << k << " " << i;
            ASSERT_EQ(a.Entries.Get()[i].BitLength, b.Entries.Get()[i].BitLength) << k << " " << i;
            ASSERT_EQ(a.Entries.Get()[i].Code, b.Entries.Get()[i].Code) << k << " " << i;
        }
    }
}

// Stored forms taken a byte at a time and finished both ways: the exchange sort of
// the expanded entries and the distribution of the kept bytes must give the same
// list, and say the same about a form that gives too few entries.
TEST(ExplodeDifferential, BothFinishesGiveTheSameListFromEveryStoredForm) {
    enum class Form { Fits, MoreGroups, TooFew, LongRuns };
    std::mt19937 rng(9);
    for (int k = 0; k < 400; ++k) {
        const Form form = static_cast<Form>(k % 4);
        const uint16_t count = k % 3 == 0 ? kLiteralSymbols : kLengthSymbols;
        const unsigned spread = 1 + rng() % 16;
        std::vector<uint8_t> lengths(form == Form::TooFew ? 1 + rng() % (count - 1) : count);
        uint8_t length = 1;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            // Long runs of one length (repeats of 16) or a new length every entry or so.
            if (form != Form::LongRuns || rng() % 24 == 0) length = static_cast<uint8_t>(1 + rng() % spread);
            lengths[i] = length;
        }
        std::vector<uint8_t> stored = testing::StoredSfTree(lengths);
        if (form == Form::MoreGroups) {  // entries past the tree, whole groups of them
            const unsigned more = 1 + rng() % 40;
            for (unsigned g = 0; g < more && stored.size() < 257; ++g) stored.push_back(static_cast<uint8_t>(rng()));
            stored[0] = static_cast<uint8_t>(stored.size() - 2);
        }
        SCOPED_TRACE(::testing::Message() << "case " << k);
        SfTree a;
        SfTree b;
        ASSERT_TRUE(ObtainSfTree(a, count));
        ASSERT_TRUE(ObtainSfTree(b, count));
        SfLengthReader ra;
        SfLengthReader rb;
        ra.Start(a, count);
        rb.Start(b, count);
        std::size_t used = 0;
        while (!ra.Take(a, stored[used++])) {
        }
        bool complete = false;
        ASSERT_EQ(rb.TakeBytes(b, stored.data(), stored.size(), complete), used);
        ASSERT_TRUE(complete);
        const bool finishedA = FinishSfTree(a, ra, SfSort::Exchange);
        ASSERT_EQ(FinishSfTree(b, rb, SfSort::Distribution), finishedA);
        ASSERT_EQ(finishedA, form != Form::TooFew);
        if (!finishedA) continue;
        for (uint16_t i = 0; i < count; ++i) {
            ASSERT_EQ(a.Entries.Get()[i].Symbol, b.Entries.Get()[i].Symbol) << i;
            ASSERT_EQ(a.Entries.Get()[i].BitLength, b.Entries.Get()[i].BitLength) << i;
            ASSERT_EQ(a.Entries.Get()[i].Code, b.Entries.Get()[i].Code) << i;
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
            CodecRunResult run = ExpectSameCodecRuns(Imploded(flags, data.size()), packed, seed);
            EXPECT_TRUE(run.Output == data);
            const auto damaged = testing::Mutations(packed, seed++, 40);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectSameCodecRuns(Imploded(flags, data.size()), damaged[i], seed + static_cast<uint32_t>(i));
            }
            // A size beyond what the data holds runs the decoders into the end of the input.
            ExpectSameCodecRuns(Imploded(flags, data.size() + 20000), packed, seed);
        }
    }
}


TEST(ExplodeDifferential, StoppingSinkAndShortMemory) {
    const std::vector<uint8_t> data = testing::MixedSample(150000, 23);
    const uint16_t flags = testing::ImplodeFlags(true, true);
    const std::vector<uint8_t> packed = testing::ImplodeEncode(data, true, true);
    for (std::size_t stop : {1u, 8193u, 6u * 8193u + 17u}) {
        SCOPED_TRACE(stop);
        CodecRunOptions o;
        o.StopAfter = stop;
        testing::ExpectSameQuickAndPlain(Imploded(flags, data.size()), packed, o);
    }
    // The quick path asks for its lookup tables after the trees; without them it keeps
    // to the linear search.
    for (std::size_t requests : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(requests);
        CodecRunOptions o;
        o.HeapRequests = requests;
        testing::ExpectSameQuickAndPlain(Imploded(flags, data.size()), packed, o);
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
            const MemberParams params = Imploded(m.Flags, m.UncompressedSize);
            CodecRunResult run = ExpectSameCodecRuns(params, m.Data, seed);
            EXPECT_EQ(testing::Crc32Of(run.Output), m.Crc);
            const auto damaged = testing::Mutations(m.Data, seed++, m.Data.size() > 100000 ? 10 : 20);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectSameCodecRuns(params, damaged[i], seed + static_cast<uint32_t>(i));
            }
        }
    }
    EXPECT_EQ(imploded, 19u);
}

}  // namespace
}  // namespace drelvan::codec
