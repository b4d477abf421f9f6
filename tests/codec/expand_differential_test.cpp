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
#include "fixtures/bit_writer.h"
#include "fixtures/codec_run.h"
#include "fixtures/differential.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/temp_dir.h"

namespace drelvan::codec {
namespace {

constexpr uint8_t kEscapeByte = 144;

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

// Intermediate bytes coded against chosen follower sets, as an encoder would:
// a byte of an empty set as 8 bits, one found in its set mostly by its index.
class IntermediateCoder {
public:
    IntermediateCoder(std::vector<std::vector<uint8_t>> sets, uint32_t seed) : sets_(std::move(sets)), rng_(seed) {
        for (int s = 255; s >= 0; --s) {
            writer_.Put(static_cast<uint32_t>(sets_[static_cast<std::size_t>(s)].size()), 6);
            for (uint8_t f : sets_[static_cast<std::size_t>(s)]) writer_.Put(f, 8);
        }
    }
    void Put(uint8_t b) {
        const std::vector<uint8_t>& set = sets_[last_];
        const auto at = std::find(set.begin(), set.end(), b);
        if (set.empty()) {
            writer_.Put(b, 8);
        } else if (at != set.end() && rng_() % 4 != 0) {
            writer_.Put(0, 1).Put(static_cast<uint32_t>(at - set.begin()), Width(set.size()));
        } else {
            writer_.Put(1, 1).Put(b, 8);
        }
        last_ = b;
    }
    // An index that names no follower, when the set of the last byte has room for one.
    bool PutUnnamed() {
        const std::size_t count = sets_[last_].size();
        if (count == 0 || count == (std::size_t{1} << Width(count))) return false;
        writer_.Put(0, 1).Put(static_cast<uint32_t>(count), Width(count));
        return true;
    }
    const std::vector<std::vector<uint8_t>>& Sets() const { return sets_; }
    uint8_t Last() const { return last_; }
    std::vector<uint8_t> Bytes() const { return writer_.Bytes(); }

private:
    static unsigned Width(std::size_t count) {
        unsigned w = 1;
        while ((std::size_t{1} << w) < count) ++w;
        return w;
    }
    std::vector<std::vector<uint8_t>> sets_;
    std::mt19937 rng_;
    testing::BitWriter writer_;
    uint8_t last_ = 0;
};

// Sets of which every one whose number passes `empty` is empty, the others of 1 to
// 32 followers.
std::vector<std::vector<uint8_t>> SomeSetsEmpty(bool (*empty)(int), std::mt19937& rng) {
    std::vector<std::vector<uint8_t>> sets(256);
    for (int s = 0; s < 256; ++s) {
        if (empty(s)) continue;
        auto& set = sets[static_cast<std::size_t>(s)];
        const std::size_t count = 1 + rng() % 32;
        while (set.size() < count) {
            const auto f = static_cast<uint8_t>(rng());
            if (std::find(set.begin(), set.end(), f) == set.end()) set.push_back(f);
        }
    }
    return sets;
}

// Escape sequences among plain bytes, most of them runs of bytes whose sets are
// empty (read seven at a time by the quick path) broken by escapes at every place.
TEST(ExpandDifferential, RunsOfEmptySetsEscapesAndUnnamedIndexes) {
    struct Case {
        const char* Name;
        bool (*Empty)(int);
        int EscapeOneIn;  // an escape sequence once in about this many steps
        bool EndsUnnamed;
    };
    const Case cases[] = {
        {"every set empty", [](int) { return true; }, 40, false},
        {"every set empty, escapes often", [](int) { return true; }, 5, false},
        {"even sets empty", [](int s) { return s % 2 == 0; }, 20, false},
        {"sets above 127 empty", [](int s) { return s > 127; }, 20, true},
        {"every set empty but 144's", [](int s) { return s != 144; }, 12, false},
        {"no set empty", [](int) { return false; }, 20, true},
    };
    uint32_t seed = 5;
    for (const Case& c : cases) {
        for (int factor = 1; factor <= 4; ++factor) {
            SCOPED_TRACE(std::string(c.Name) + ", factor " + std::to_string(factor));
            std::mt19937 rng(++seed);
            IntermediateCoder coder(SomeSetsEmpty(c.Empty, rng), seed);
            const unsigned lengthMask = 0x7Fu >> (factor - 1);
            uint32_t produced = 0;
            while (produced < 30000) {
                if (rng() % static_cast<uint32_t>(c.EscapeOneIn) != 0) {
                    // A plain byte: from the set of the last byte now and then.
                    const std::vector<uint8_t>& set = coder.Sets()[coder.Last()];
                    auto b = static_cast<uint8_t>(rng());
                    if (!set.empty() && rng() % 2 == 0) b = set[rng() % set.size()];
                    if (b == kEscapeByte) b = 0;
                    coder.Put(b);
                    ++produced;
                } else if (rng() % 8 == 0) {
                    coder.Put(kEscapeByte);
                    coder.Put(0);
                    ++produced;
                } else {
                    coder.Put(kEscapeByte);
                    const auto m = static_cast<uint8_t>(1 + rng() % 255);
                    coder.Put(m);
                    unsigned length = m & lengthMask;
                    if (length == lengthMask) {
                        const auto extra = static_cast<uint8_t>(rng());
                        coder.Put(extra);
                        length += extra;
                    }
                    coder.Put(static_cast<uint8_t>(rng()));
                    produced += length + 3;
                }
            }
            bool unnamed = false;
            if (c.EndsUnnamed) {
                // Plain bytes until the last one's set has an index that names no follower.
                for (int k = 0; k < 64 && !(unnamed = coder.PutUnnamed()); ++k) {
                    coder.Put(static_cast<uint8_t>(1 + rng() % 143));
                    ++produced;
                }
                coder.Put(1);  // bits that must stay unread
            }
            const std::vector<uint8_t> packed = coder.Bytes();
            const auto whole =
                testing::ExpectSameCodecRuns(Reduced(static_cast<uint16_t>(factor + 1), produced + 1000), packed, seed);
            EXPECT_EQ(whole.Status, CodecStatus::StreamEnd);
            EXPECT_GE(whole.BytesOut, static_cast<int64_t>(produced) - (unnamed ? 0 : 8));
            // Sizes that end anywhere, inside raw runs among them.
            for (int k = 0; k < 4; ++k) {
                const uint32_t size = rng() % (produced + 1);
                const auto run = testing::ExpectSameCodecRuns(Reduced(static_cast<uint16_t>(factor + 1), size), packed,
                                                              seed + static_cast<uint32_t>(k));
                EXPECT_GE(run.BytesOut, static_cast<int64_t>(size)) << "size " << size;
                EXPECT_TRUE(std::equal(run.Output.begin(), run.Output.end(), whole.Output.begin())) << "size " << size;
            }
        }
    }
}

// A follower count above 32 ends the member where it is read, among sets read from
// a long input and near its end.
TEST(ExpandDifferential, CountsAbove32AmongTheSets) {
    std::mt19937 rng(41);
    for (const int badSet : {255, 254, 200, 77, 1, 0}) {
        for (const unsigned count : {33u, 63u}) {
            SCOPED_TRACE("set " + std::to_string(badSet) + ", count " + std::to_string(count));
            testing::BitWriter w;
            for (int s = 255; s >= badSet; --s) {
                const unsigned n = s == badSet ? count : rng() % 33;
                w.Put(n, 6);
                if (s == badSet) break;
                for (unsigned i = 0; i < n; ++i) w.Put(rng() % 256, 8);
            }
            for (int i = 0; i < 600; ++i) w.Put(rng() % 256, 8);
            const auto run = testing::ExpectSameCodecRuns(Reduced(3, 5000), w.Bytes(), static_cast<uint32_t>(badSet));
            EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
            EXPECT_EQ(run.BytesOut, 0);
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
