/*
 * Checks UpdateCrc against UpdateCrcBytewise, first on a known answer and then on pseudo-random
 * data, with the caller supplying the all-ones start value and the final inversion.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/crc32.h"

namespace drelvan {
namespace {

TEST(Crc32, KnownVectorsBothPaths) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
    uint32_t sliced = 0xFFFFFFFF;
    uint32_t bytewise = 0xFFFFFFFF;
    UpdateCrc(sliced, bytes, 9);
    UpdateCrcBytewise(bytewise, bytes, 9);
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits.
    EXPECT_EQ(~sliced, 0xCBF43926u);
    EXPECT_EQ(~bytewise, 0xCBF43926u);

    uint32_t unchanged = 0x12345678;
    UpdateCrc(unchanged, bytes, 0);
    EXPECT_EQ(unchanged, 0x12345678u);
}

// The eight-bytes-per-step path must equal the one-lookup-per-byte path for every
// length, start alignment and split of the input into pieces.
TEST(Crc32, SlicedEqualsBytewiseForAnyLengthAlignmentAndSplit) {
    std::mt19937 rng(7);
    // The 64 spare bytes keep the longest read inside the buffer: offset 8 plus 4096 ends at 4104
    // of 4160.
    std::vector<uint8_t> data(4096 + 64);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (uint32_t offset = 0; offset < 9; ++offset) {
        for (uint32_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 1000u, 4096u}) {
            uint32_t a = 0xFFFFFFFF;
            uint32_t b = 0xFFFFFFFF;
            UpdateCrc(a, data.data() + offset, length);
            UpdateCrcBytewise(b, data.data() + offset, length);
            ASSERT_EQ(a, b) << "offset " << offset << " length " << length;
            // The raw state carries over between the calls, uninverted; length 1000 splits into
            // 333 and 667, and length 1 into 0 and 1.
            uint32_t split = 0xFFFFFFFF;
            UpdateCrc(split, data.data() + offset, length / 3);
            UpdateCrc(split, data.data() + offset + length / 3, length - length / 3);
            ASSERT_EQ(split, b) << "split at " << length / 3;
        }
    }
}

}  // namespace
}  // namespace drelvan
