// Damaged member data of every method: bytes changed, bits flipped, pieces cut out,
// and random bytes. Whatever the data, no call writes outside the room it was
// given, a result is one of the documented ones, DRELVAN_OK comes only with
// exactly the size's bytes, and the three calls agree on the result and the bytes.
#include <gtest/gtest.h>

#include <random>

#include "capi_runs.h"
#include "drelvan/drelvan.h"

namespace drelvan::testing {
namespace {

bool Documented(int result) {
    switch (result) {
        case DRELVAN_OK:
        case DRELVAN_ERROR_DATA:
        case DRELVAN_ERROR_INPUT_ENDED:
        case DRELVAN_ERROR_OUTPUT_FULL:
            return true;
        default:
            return false;
    }
}

void ExpectSafeAndAgreed(const CapiMember& m, const std::vector<uint8_t>& input, std::size_t size,
                         const std::string& what) {
    SCOPED_TRACE(m.Name + ": " + what);
    const CapiRun memory = RunOneCall(m, input, size);
    EXPECT_FALSE(memory.WroteOutside);
    EXPECT_TRUE(Documented(memory.Result)) << memory.Result;
    if (memory.Result == DRELVAN_OK) {
        EXPECT_EQ(memory.Output.size(), size);
    }
    const CapiRun stream = RunStream(m, input, size, {7, 0, 130, 1, 64}, {1, 333, 8193, 2});
    EXPECT_FALSE(stream.WroteOutside);
    EXPECT_FALSE(stream.Stuck);
    EXPECT_EQ(stream.Result, memory.Result);
    EXPECT_TRUE(stream.Output == memory.Output) << "the stream gave " << stream.Output.size() << " bytes, the one call "
                                                << memory.Output.size();
    const CallbackRun callbacks = RunCallbacks(m, input, size, {5, 0, 1});
    EXPECT_FALSE(callbacks.WroteOutside);
    EXPECT_EQ(callbacks.Result, memory.Result);
    EXPECT_TRUE(callbacks.Output == memory.Output);
}

class DamagedInput : public ::testing::TestWithParam<CapiMember> {};

TEST_P(DamagedInput, NeverWritesPastTheRoomAndTheCallsAgree) {
    const CapiMember& m = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(m.Data.size() * 31 + static_cast<std::size_t>(m.Method)));
    for (int round = 0; round < 12; ++round) {
        std::vector<uint8_t> damaged = m.Data;
        if (damaged.empty()) damaged.push_back(0);
        const auto kind = round % 4;
        if (kind == 0) {
            damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        } else if (kind == 1) {
            for (int i = 0; i < 4; ++i) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        } else if (kind == 2) {
            const std::size_t from = rng() % damaged.size();
            const std::size_t n = std::min<std::size_t>(1 + rng() % 40, damaged.size() - from);
            damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(from),
                          damaged.begin() + static_cast<std::ptrdiff_t>(from + n));
        } else {
            // The head, where trees, follower sets and block headers sit.
            for (std::size_t i = 0; i < std::min<std::size_t>(8, damaged.size()); ++i) damaged[i] = static_cast<uint8_t>(rng());
        }
        // The size right, and a size too small, so that the room is the limit.
        ExpectSafeAndAgreed(m, damaged, m.Plain.size(), "round " + std::to_string(round));
        ExpectSafeAndAgreed(m, damaged, m.Plain.size() / 2, "round " + std::to_string(round) + ", half the size");
    }
}

INSTANTIATE_TEST_SUITE_P(Members, DamagedInput, ::testing::ValuesIn(EveryMethodMember()),
                         [](const ::testing::TestParamInfo<CapiMember>& info) {
                             std::string name;
                             for (char c : info.param.Name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(DamagedInputRandom, RandomBytesOfEveryMethod) {
    std::mt19937 rng(99);
    const std::vector<std::pair<int, unsigned>> methods = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
                                                           {6, 0}, {6, 2}, {6, 4}, {6, 6}, {8, 0}};
    for (const auto& [method, flags] : methods) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> data(rng() % 600);
            for (auto& b : data) b = static_cast<uint8_t>(rng());
            CapiMember m{"method " + std::to_string(method) + " flags " + std::to_string(flags), method, flags, data, {}};
            ExpectSafeAndAgreed(m, data, rng() % 3000, "random bytes " + std::to_string(round));
        }
    }
}

TEST(DamagedInputRandom, ADeflateTableLargerThanAHeapBlockIsNoMemoryShortage) {
    // A dynamic block whose code asks for a table of more than 64 KB: the heap
    // cannot give such a block to anyone, so it is the data's fault, not memory's.
    const std::vector<uint8_t> data = {0x04, 0xE5, 0x55, 0x13, 0xFE, 0xFF, 0xC6, 0xFF};
    const CapiMember m{"deflated, an oversized table", 8, 0, data, {}};
    const CapiRun run = RunOneCall(m, data, 6460);
    EXPECT_NE(run.Result, DRELVAN_ERROR_MEMORY);
    ExpectSafeAndAgreed(m, data, 6460, "an oversized table");
}

}  // namespace
}  // namespace drelvan::testing
