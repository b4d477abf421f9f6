// The result texts, the version and the CRC-32 call.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "drelvan/drelvan.h"

namespace {

// These tests decode nothing and share no state. They pin down what a caller of the C interface
// relies on around decoding: results can be told apart by value, sign and text, the version macros
// agree with each other and with the library, and a checksum can be carried from one piece of data
// to the next.
TEST(CapiResults, EveryResultHasATextOfItsOwn) {
    const int results[] = {DRELVAN_OK,          DRELVAN_MORE,          DRELVAN_ERROR_DATA,   DRELVAN_ERROR_INPUT_ENDED,
                           DRELVAN_ERROR_OUTPUT_FULL, DRELVAN_ERROR_METHOD, DRELVAN_ERROR_ENCRYPTED,
                           DRELVAN_ERROR_MEMORY, DRELVAN_ERROR_READ,    DRELVAN_ERROR_WRITE_STOPPED,
                           DRELVAN_ERROR_ARGUMENT};
    // Sets drop duplicates, so their sizes match the list's length only if no two entries
    // coincide.
    std::set<int> values;
    std::set<std::string> texts;
    for (int r : results) {
        values.insert(r);
        // This has to stop the test, because the next line builds a std::string from the pointer,
        // which must not be null.
        ASSERT_NE(drelvan_result_text(r), nullptr);
        texts.insert(drelvan_result_text(r));
        if (r < 0) {
            EXPECT_NE(std::string(drelvan_result_text(r)), "unknown result");
        }
    }
    EXPECT_EQ(values.size(), std::size(results)) << "two results share a value";
    EXPECT_EQ(texts.size(), std::size(results)) << "two results share a text";
    EXPECT_GT(DRELVAN_MORE, 0);
    for (int r : results) {
        if (r != DRELVAN_OK && r != DRELVAN_MORE) {
            EXPECT_LT(r, 0);
        }
    }
    EXPECT_STREQ(drelvan_result_text(-1000), "unknown result");
    EXPECT_STREQ(drelvan_result_text(2), "unknown result");
    EXPECT_STREQ(drelvan_result_text(DRELVAN_ERROR_INPUT_ENDED), "input ended early");
}

TEST(CapiResults, TheVersionIsTheHeadersVersion) {
    EXPECT_STREQ(drelvan_version(), DRELVAN_VERSION_STRING);
    const std::string expected = std::to_string(DRELVAN_VERSION_MAJOR) + "." + std::to_string(DRELVAN_VERSION_MINOR) +
                                 "." + std::to_string(DRELVAN_VERSION_PATCH);
    EXPECT_EQ(expected, DRELVAN_VERSION_STRING);
    // Version 1.2.3 would give 10203; numbers keep the order of versions only while minor and
    // patch stay below 100.
    EXPECT_EQ(DRELVAN_VERSION_NUMBER, DRELVAN_VERSION_MAJOR * 10000 + DRELVAN_VERSION_MINOR * 100 + DRELVAN_VERSION_PATCH);
}

TEST(CapiResults, Crc32OfKnownValuesAndPieces) {
    struct Case {
        const char* Text;
        uint32_t Crc;
    };
    const Case cases[] = {{"", 0}, {"a", 0xE8B7BE43u}, {"123456789", 0xCBF43926u},
                          {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
    for (const Case& c : cases) {
        const std::string text = c.Text;
        EXPECT_EQ(drelvan_crc32(0, text.data(), text.size()), c.Crc) << text;
        // Every split in two gives the same.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // The first piece's result is the second's starting value. The cuts at 0 and at the
            // full length make one piece empty.
            EXPECT_EQ(drelvan_crc32(drelvan_crc32(0, text.data(), cut), text.data() + cut, text.size() - cut), c.Crc);
        }
    }
    EXPECT_EQ(drelvan_crc32(0x12345678u, nullptr, 0), 0x12345678u);
    // Long buffers (past the folding threshold) agree with byte-at-a-time folding.
    std::string longer;
    // The shifted term adds one every 128 bytes; without it the bytes would repeat every 256,
    // since only the low eight bits are kept.
    for (int i = 0; i < 100000; ++i) longer += static_cast<char>(i * 131 + (i >> 7));
    uint32_t bytewise = 0;
    for (char ch : longer) bytewise = drelvan_crc32(bytewise, &ch, 1);
    EXPECT_EQ(drelvan_crc32(0, longer.data(), longer.size()), bytewise);
}

}  // namespace
