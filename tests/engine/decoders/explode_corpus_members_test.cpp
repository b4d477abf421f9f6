// The imploded members of the corpus, decoded straight from their local headers by
// both the table-driven and the linear decoder: same bytes, right CRC-32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/decoders/decoders.h"
#include "engine/decoders/explode.h"
#include "fixtures/decoder_harness.h"
#include "fixtures/differential.h"
#include "fixtures/temp_dir.h"

namespace drelvan {
namespace {

using testing::LocalMembers;
using testing::RawMember;

// The archives are walked member by member, and each imploded one is decoded twice with the flags
// and size from its own local header, so no central directory is needed.
TEST(ExplodeCorpusMembers, BothDecodersGiveTheStoredCrc) {
    std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    std::size_t imploded = 0;
    for (const char* archive : {"IMPLODE1.ZIP", "IMPLODE2.ZIP", "MIXED.ZIP"}) {
        for (const RawMember& m : LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            // Only method 6 goes on; the count below therefore covers imploded members alone.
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
            // The linear run needs no CRC check of its own: with bytes equal to the fast run's,
            // the stored CRC covers both.
            EXPECT_TRUE(fast.Output == linear.Output);
        }
    }
    // Guards against an empty pass, since without members no expectation in the loop would run.
    EXPECT_EQ(imploded, 19u);
}

}  // namespace
}  // namespace drelvan
