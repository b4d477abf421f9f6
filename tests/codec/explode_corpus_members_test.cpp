// The imploded members of the corpus, decoded straight from their local headers by
// both the quick (table-driven) and the plain (linear search) path: same bytes,
// right CRC-32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "fixtures/archive_builder.h"
#include "fixtures/codec_run.h"
#include "fixtures/differential.h"
#include "fixtures/temp_dir.h"

namespace drelvan::codec {
namespace {

using testing::LocalMembers;
using testing::RawMember;

TEST(ExplodeCorpusMembers, BothPathsGiveTheStoredCrc) {
    std::string corpus = testing::CorpusDir();
    // GTEST_SKIP returns from the test body, so without the corpus neither the loop nor the final
    // count runs.
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    std::size_t imploded = 0;
    for (const char* archive : {"IMPLODE1.ZIP", "IMPLODE2.ZIP", "MIXED.ZIP"}) {
        for (const RawMember& m : LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            // Members stored by other methods are passed over before the count, so only method 6
            // adds to the total.
            if (m.Method != 6) continue;
            ++imploded;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            // The header's flags go along because they tell the decoder the window size and
            // whether a literal tree is present.
            const MemberParams params{kMethodImploded, m.Flags, m.UncompressedSize};
            testing::CodecRunOptions plainWay;
            plainWay.Path = DecodePath::Plain;
            const testing::CodecRunResult fast = testing::RunCodec(params, m.Data);
            const testing::CodecRunResult linear = testing::RunCodec(params, m.Data, plainWay);
            EXPECT_EQ(fast.Status, CodecStatus::StreamEnd);
            EXPECT_EQ(testing::Crc32Of(fast.Output), m.Crc);
            EXPECT_EQ(fast.Output.size(), m.UncompressedSize);
            EXPECT_EQ(linear.Status, CodecStatus::StreamEnd);
            // Size and CRC are checked on the first run alone; equal bytes carry both results over
            // to the linear search.
            EXPECT_TRUE(fast.Output == linear.Output);
        }
    }
    // Without this total, archives that yielded no imploded members would pass with nothing
    // decoded.
    EXPECT_EQ(imploded, 19u);
}

}  // namespace
}  // namespace drelvan::codec
