#include <gtest/gtest.h>

#include "engine/member_io.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

// After a failed refill no later request for a byte reads the archive again, so a read
// that would succeed afterwards cannot replace the error with success.
TEST(MemberIoReadError, AFailedRefillEndsTheInputAndKeepsItsStatus) {
    testing::TempDir dir;
    dir.Write("data.bin", std::vector<uint8_t>(100, 0xAB));
    Engine e;
    EngineInit(e);
    e.CurrentHeader.CompressedSize = 100;
    ResetMemberIo(e);
    HeapBlock<uint8_t> input(kInBufferSize);
    e.InBuffer = input.Get();

    NextByte(e);  // the archive is not open: the read fails
    ASSERT_NE(e.StatusCode, 0);
    const uint16_t failure = e.StatusCode;
    EXPECT_TRUE(e.InputExhausted);
    EXPECT_EQ(e.BytesLeft, 0);

    ASSERT_EQ(OpenForRead(e.ArchiveFile, dir.File("data.bin")), 0);
    for (int i = 0; i < 3; ++i) {
        NextByte(e);
        EXPECT_EQ(e.StatusCode, failure);
        EXPECT_TRUE(e.InputExhausted);
        EXPECT_EQ(e.InCount, 0u);
    }
    int64_t position = -1;
    FilePosition(e.ArchiveFile, position);
    EXPECT_EQ(position, 0) << "nothing was read after the failure";
}

}  // namespace
}  // namespace drelvan
