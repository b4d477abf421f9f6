#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/crc32.h"

namespace drelvan::codec {
namespace {

using CrcPath = void (*)(uint32_t&, const uint8_t*, uint32_t);

struct NamedPath {
    const char* Name;
    CrcPath Run;
};

// Every path UpdateCrc may take; the folded one only where the processor has it.
std::vector<NamedPath> PathsUnderTest() {
    std::vector<NamedPath> paths = {{"UpdateCrc", UpdateCrc}, {"sliced", UpdateCrcSliced}, {"long", UpdateCrcLong}};
    if (CrcFoldingAvailable()) paths.push_back({"folded", UpdateCrcFolded});
    return paths;
}

TEST(Crc32, KnownVectorsEveryPath) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
    uint32_t bytewise = 0xFFFFFFFF;
    UpdateCrcBytewise(bytewise, bytes, 9);
    EXPECT_EQ(~bytewise, 0xCBF43926u);
    for (const NamedPath& path : PathsUnderTest()) {
        uint32_t crc = 0xFFFFFFFF;
        path.Run(crc, bytes, 9);
        EXPECT_EQ(~crc, 0xCBF43926u) << path.Name;
        uint32_t unchanged = 0x12345678;
        path.Run(unchanged, bytes, 0);
        EXPECT_EQ(unchanged, 0x12345678u) << path.Name;
    }

    // 256 bytes of 0..255 and a million zero bytes (values of the standard CRC-32).
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> zeros(1000000, 0);
    for (const NamedPath& path : PathsUnderTest()) {
        uint32_t crc = 0xFFFFFFFF;
        path.Run(crc, ramp.data(), 256);
        EXPECT_EQ(~crc, 0x29058C73u) << path.Name;
        crc = 0xFFFFFFFF;
        path.Run(crc, zeros.data(), static_cast<uint32_t>(zeros.size()));
        uint32_t expected = 0xFFFFFFFF;
        UpdateCrcBytewise(expected, zeros.data(), static_cast<uint32_t>(zeros.size()));
        EXPECT_EQ(crc, expected) << path.Name;
    }
}

// x^n mod P by plain long division in the ordinary bit order (bit d is x^d), then
// mirrored into the reflected layout: an independent check of the folding factors.
uint32_t XPowerModPByDivision(uint32_t power) {
    const uint64_t poly = 0x104C11DB7ull;  // x^32 + ... + 1, ordinary order
    uint64_t r = 1;
    for (uint32_t i = 0; i < power; ++i) {
        r <<= 1;
        if (r & (1ull << 32)) r ^= poly;
    }
    uint32_t mirrored = 0;
    for (int d = 0; d < 32; ++d) {
        if (r & (1ull << d)) mirrored |= 1u << (31 - d);
    }
    return mirrored;
}

TEST(Crc32, FoldingFactorsAreRemaindersOfPowersOfX) {
    for (uint32_t power : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 127u, 191u, 511u, 575u, 1000u}) {
        EXPECT_EQ(crc_detail::XPowerModP(power), XPowerModPByDivision(power)) << "x^" << power;
    }
    EXPECT_EQ(crc_detail::kFold512[0], static_cast<uint64_t>(XPowerModPByDivision(575)) << 32);
    EXPECT_EQ(crc_detail::kFold512[1], static_cast<uint64_t>(XPowerModPByDivision(511)) << 32);
    EXPECT_EQ(crc_detail::kFold128[0], static_cast<uint64_t>(XPowerModPByDivision(191)) << 32);
    EXPECT_EQ(crc_detail::kFold128[1], static_cast<uint64_t>(XPowerModPByDivision(127)) << 32);

    // Appending n zero bits to a message whose remainder is x^0 gives x^n mod P: the
    // CRC register's own shift agrees with the remainders used for folding.
    for (uint32_t zeroBytes : {4u, 8u, 16u, 64u}) {
        uint32_t reg = 0x80000000u;  // the polynomial 1
        std::vector<uint8_t> zeros(zeroBytes, 0);
        UpdateCrcBytewise(reg, zeros.data(), zeroBytes);
        EXPECT_EQ(reg, XPowerModPByDivision(8 * zeroBytes)) << zeroBytes << " zero bytes";
    }
}

// Every path must equal the one-lookup-per-byte path for every length (below, at and
// around the 64-byte folding step and its 16-byte tail groups), start offset and split.
TEST(Crc32, EveryPathEqualsBytewiseForAnyLengthOffsetAndSplit) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(8193 + 64);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (uint32_t n : {511u, 512u, 513u, 1000u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u}) lengths.push_back(n);
    for (const NamedPath& path : PathsUnderTest()) {
        for (uint32_t offset = 0; offset < 17; ++offset) {
            for (uint32_t length : lengths) {
                for (uint32_t start : {0xFFFFFFFFu, 0u, 0x9E3779B9u}) {
                    uint32_t expected = start;
                    UpdateCrcBytewise(expected, data.data() + offset, length);
                    uint32_t whole = start;
                    path.Run(whole, data.data() + offset, length);
                    ASSERT_EQ(whole, expected) << path.Name << " offset " << offset << " length " << length;
                }
                uint32_t expected = 0xFFFFFFFF;
                UpdateCrcBytewise(expected, data.data() + offset, length);
                for (uint32_t cut : {length / 3, length / 2, length > 64 ? length - 64 : 0u, length > 17 ? 17u : 0u}) {
                    uint32_t split = 0xFFFFFFFF;
                    path.Run(split, data.data() + offset, cut);
                    path.Run(split, data.data() + offset + cut, length - cut);
                    ASSERT_EQ(split, expected) << path.Name << " offset " << offset << " length " << length
                                               << " split at " << cut;
                }
            }
        }
    }
}

// Random pieces of random sizes, as output flushes hand them over.
TEST(Crc32, RandomPiecesMatchBytewise) {
    std::mt19937 rng(2024);
    std::vector<uint8_t> data(200000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    uint32_t expected = 0xFFFFFFFF;
    UpdateCrcBytewise(expected, data.data(), static_cast<uint32_t>(data.size()));
    for (const NamedPath& path : PathsUnderTest()) {
        for (int round = 0; round < 20; ++round) {
            uint32_t crc = 0xFFFFFFFF;
            std::size_t at = 0;
            while (at < data.size()) {
                const uint32_t piece =
                    std::min<uint32_t>(static_cast<uint32_t>(rng() % 9000), static_cast<uint32_t>(data.size() - at));
                path.Run(crc, data.data() + at, piece);
                at += piece;
            }
            ASSERT_EQ(crc, expected) << path.Name << " round " << round;
        }
    }
}

}  // namespace
}  // namespace drelvan::codec
