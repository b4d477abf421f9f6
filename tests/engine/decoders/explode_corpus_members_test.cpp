// The imploded members of the corpus, decoded straight from their local headers by
// both the table-driven and the linear decoder: same bytes, right CRC-32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/decoders/decoders.h"
#include "engine/decoders/explode.h"
#include "fixtures/decoder_harness.h"
#include "fixtures/temp_dir.h"

namespace drelvan {
namespace {

struct RawMember {
    std::string Name;
    uint16_t Flags = 0, Method = 0;
    uint32_t Crc = 0, UncompressedSize = 0;
    std::vector<uint8_t> Data;
};

uint32_t Le(const std::vector<uint8_t>& b, std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// The members in the order of their local headers (the corpus has no data descriptors).
std::vector<RawMember> LocalMembers(const std::vector<uint8_t>& zip) {
    std::vector<RawMember> members;
    std::size_t at = 0;
    while (at + 30 <= zip.size() && Le(zip, at, 4) == 0x04034B50) {
        RawMember m;
        m.Flags = static_cast<uint16_t>(Le(zip, at + 6, 2));
        m.Method = static_cast<uint16_t>(Le(zip, at + 8, 2));
        m.Crc = Le(zip, at + 14, 4);
        uint32_t compressed = Le(zip, at + 18, 4);
        m.UncompressedSize = Le(zip, at + 22, 4);
        std::size_t nameLength = Le(zip, at + 26, 2), extraLength = Le(zip, at + 28, 2);
        m.Name.assign(zip.begin() + static_cast<long>(at + 30), zip.begin() + static_cast<long>(at + 30 + nameLength));
        std::size_t data = at + 30 + nameLength + extraLength;
        m.Data.assign(zip.begin() + static_cast<long>(data), zip.begin() + static_cast<long>(data + compressed));
        members.push_back(std::move(m));
        at = data + compressed;
    }
    return members;
}

TEST(ExplodeCorpusMembers, BothDecodersGiveTheStoredCrc) {
    std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    std::size_t imploded = 0;
    for (const char* archive : {"IMPLODE1.ZIP", "IMPLODE2.ZIP", "MIXED.ZIP"}) {
        for (const RawMember& m : LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            if (m.Method != 6) continue;
            ++imploded;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            testing::DecodeOptions o;
            o.Method = 6;
            o.Flags = m.Flags;
            o.UncompressedSize = m.UncompressedSize;
            testing::DecodeRun fast = testing::RunDecoder(Explode, m.Data, o);
            testing::DecodeRun linear = testing::RunDecoder(ExplodeLinear, m.Data, o);
            EXPECT_EQ(fast.Status, 0);
            EXPECT_EQ(fast.Crc, m.Crc);
            EXPECT_EQ(fast.Output.size(), m.UncompressedSize);
            EXPECT_EQ(linear.Status, 0);
            EXPECT_TRUE(fast.Output == linear.Output);
        }
    }
    EXPECT_EQ(imploded, 19u);
}

}  // namespace
}  // namespace drelvan
