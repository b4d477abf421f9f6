// Shrunk members through the engine: DecodeMember runs the codec's Unshrink on the
// archive file and the output file, with the CRC-32, the progress calls, the status
// of a refused progress call, a failed read or a heap shortage, and a member that
// claims more compressed bytes than the archive holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/member_io.h"
#include "fixtures/archive_builder.h"
#include "fixtures/decoder_harness.h"
#include "fixtures/differential.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::DecodeOptions;
using testing::DecodeRun;
using testing::RunDecoder;

DecodeOptions Shrunk(std::size_t size) {
    DecodeOptions o;
    o.Method = 1;
    o.UncompressedSize = static_cast<uint32_t>(size);
    return o;
}

TEST(UnshrinkMember, DecodesWithItsCrcAndOneProgressCallPerWindow) {
    for (std::size_t size : {0u, 1u, 8193u, 300000u}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> data = testing::MixedSample(size, 3);
        const std::vector<uint8_t> packed = testing::ShrinkEncode(data);
        for (uint32_t extra : {0u, 5000u}) {
            // A member that claims more compressed bytes than the archive holds
            // decodes the same: its input ends where the archive does.
            DecodeOptions o = Shrunk(data.size());
            o.CompressedSize = static_cast<uint32_t>(packed.size() + extra);
            DecodeRun run = RunDecoder(DecodeMember, packed, o);
            EXPECT_EQ(run.Status, 0);
            EXPECT_TRUE(run.Output == data);
            EXPECT_EQ(run.BytesOut, static_cast<int64_t>(data.size()));
            EXPECT_EQ(run.Crc, testing::Crc32Of(data));
            EXPECT_TRUE(run.InputExhausted);
            EXPECT_EQ(run.HeapBlocksAfter, 0u);
            // One progress call per full window, one from the final flush.
            ASSERT_EQ(run.Progress.size(), (data.size() + 8192) / 8193);
            for (std::size_t k = 0; k < run.Progress.size(); ++k) {
                EXPECT_EQ(run.Progress[k].first, std::min<std::size_t>((k + 1) * 8193, data.size()));
                EXPECT_EQ(run.Progress[k].second, data.size());
            }
        }
    }
}

TEST(UnshrinkMember, RefusedProgressStopsOnceTheBufferedInputIsUsed) {
    std::vector<uint8_t> data = testing::MixedSample(1u << 20, 21);
    std::vector<uint8_t> packed = testing::ShrinkEncode(data);
    DecodeOptions decode = Shrunk(data.size());
    decode.ProgressAnswer = [](std::size_t) { return false; };
    DecodeRun run = RunDecoder(DecodeMember, packed, decode);
    EXPECT_EQ(run.Status, 2926);
    // The first 4,096 compressed bytes are decoded and written; nothing after them.
    ASSERT_GE(run.Output.size(), 8193u);
    EXPECT_LT(run.Output.size(), data.size() / 4);
    EXPECT_TRUE(std::equal(run.Output.begin(), run.Output.end(), data.begin()));
    EXPECT_EQ(run.HeapBlocksAfter, 0u);
}

TEST(UnshrinkMember, NoTableMeansStatus8AndNothingWritten) {
    const std::vector<uint8_t> packed = testing::ShrinkEncode(testing::Bytes("abcabcabc"));
    for (std::size_t granted : {0u, 1u, 2u}) {
        SCOPED_TRACE(granted);
        DecodeOptions o = Shrunk(9);
        o.HeapRequests = granted;
        DecodeRun run = RunDecoder(DecodeMember, packed, o);
        EXPECT_EQ(run.Status, 8);
        EXPECT_TRUE(run.Output.empty());
        EXPECT_EQ(run.BytesOut, 0);
        EXPECT_TRUE(run.Progress.empty());
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
    }
}

// A member whose archive file is closed under the decoder at the k-th progress call:
// the next refill fails, the read error is the member's status and the decoder
// ends once the bytes already read are used up.
TEST(UnshrinkMember, AFailedReadEndsTheMemberWithItsStatus) {
    const std::vector<uint8_t> data = testing::MixedSample(300000, 17);
    const std::vector<uint8_t> packed = testing::ShrinkEncode(data);
    for (std::size_t failAt : {0u, 3u}) {
        SCOPED_TRACE(failAt);
        testing::TempDir dir;
        dir.Write("member.bin", packed);
        Engine e;
        EngineInit(e);
        std::vector<uint32_t> progress;
        e.OnProgress = [&](uint32_t done, uint32_t) {
            progress.push_back(done);
            if (progress.size() == failAt + 1) CloseFile(e.ArchiveFile);
            return true;
        };
        ASSERT_EQ(OpenForRead(e.ArchiveFile, dir.File("member.bin")), 0);
        e.CurrentHeader.Method = 1;
        e.CurrentHeader.CompressedSize = static_cast<uint32_t>(packed.size());
        e.CurrentHeader.UncompressedSize = static_cast<uint32_t>(data.size());
        ResetMemberIo(e);
        HeapBlock<uint8_t> window(kOutWindowSize);
        HeapBlock<uint8_t> input(kInBufferSize);
        e.OutWindow = window.Get();
        e.InBuffer = input.Get();
        ASSERT_EQ(CreateOrTruncate(e.OutputFile, dir.File("out.bin")), 0);
        DecodeMember(e);
        CloseFile(e.OutputFile);
        CloseFile(e.ArchiveFile);
        EXPECT_NE(e.StatusCode, 0);
        EXPECT_TRUE(e.InputExhausted);
        const std::vector<uint8_t> out = testing::ReadFileBytes(dir.File("out.bin"));
        EXPECT_EQ(out.size(), progress.back());
        EXPECT_LT(out.size(), data.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    }
}

}  // namespace
}  // namespace drelvan
