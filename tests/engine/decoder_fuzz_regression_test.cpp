// Regressions found by the decoder fuzzers: each input runs through its decoder as the
// driver runs a member, and must end with a status the decoder may leave, no heap block
// left behind, and (under the sanitizers) no undefined behaviour on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine_state.h"
#include "engine/member_io.h"
#include "fixtures/decoder_harness.h"

namespace drelvan {
namespace {

using testing::DecodeOptions;
using testing::DecodeRun;
using testing::RunDecoder;

// 15 bytes of deflate data whose input ends inside the fast symbol loop: the bit count
// left for the plain loop came out below zero and was used as a shift.
TEST(DecoderFuzzRegression, InflateInputEndingInsideTheQuickSymbolLoop) {
    const std::vector<uint8_t> data = {0x93, 0x3d, 0x36, 0x8d, 0x72, 0x4b, 0x52, 0x8b,
                                       0x40, 0xff, 0x10, 0x45, 0xe9, 0x68, 0x00};
    DecodeOptions options;
    options.Method = 8;
    for (std::size_t claimed : {data.size(), data.size() + 1000}) {
        SCOPED_TRACE(claimed);
        options.CompressedSize = static_cast<uint32_t>(claimed);
        DecodeRun run = RunDecoder(DecodeMember, data, options);
        EXPECT_TRUE(run.Status == 0 || run.Status == ecFormatError) << run.Status;
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
    }
}

}  // namespace
}  // namespace drelvan
