/*
 * Exercises the input and output layer that a decoder works through: bit and byte reads from the
 * archive, the output window with its flushes, CRC and progress calls, and the block copy of
 * stored members. Each test calls Prepare to put the compressed bytes in a file, open it as the
 * archive and reset the engine, then drives the engine functions directly. Results are read from
 * the engine's fields, from the recorded progress calls and from the output file. Bytes still in
 * the window reach the file only through a flush, so FinalFlush has to come before Output, which
 * closes the file.
 */
#include "engine/member_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/child_process.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using Progress = std::vector<std::pair<uint32_t, uint32_t>>;

// One member's input and output, prepared as the driver prepares them.
class MemberIoTest : public ::testing::Test {
protected:
    // compressedSize defaults to the size of data; another value makes the header claim less or
    // more than the file holds. progress_ is not cleared here, and a test that prepares twice
    // closes both files in between.
    void Prepare(const std::vector<uint8_t>& data, std::optional<uint32_t> compressedSize = std::nullopt,
                 uint32_t uncompressedSize = 0) {
        dir_.Write("member.bin", data);
        ASSERT_EQ(OpenForRead(e_.ArchiveFile, dir_.File("member.bin")), 0);
        e_.CurrentHeader.CompressedSize = compressedSize.value_or(static_cast<uint32_t>(data.size()));
        e_.CurrentHeader.UncompressedSize = uncompressedSize;
        // The sizes must be in the header by now, because the reset copies CompressedSize into
        // BytesLeft.
        ResetMemberIo(e_);
        ASSERT_TRUE(window_.Obtain(kOutWindowSize));
        ASSERT_TRUE(input_.Obtain(kInBufferSize));
        e_.OutWindow = window_.Get();
        e_.InBuffer = input_.Get();
        ASSERT_EQ(CreateOrTruncate(e_.OutputFile, dir_.File("out.bin")), 0);
        // The call is recorded before it is answered, so answer_ receives the zero-based number of
        // the current call.
        e_.OnProgress = [this](uint32_t done, uint32_t total) {
            progress_.emplace_back(done, total);
            return answer_(progress_.size() - 1);
        };
    }
    // Closes the output file before reading it back, so nothing more can be written to it until
    // the next Prepare.
    std::vector<uint8_t> Output() {
        CloseFile(e_.OutputFile);
        return ReadFileBytes(dir_.File("out.bin"));
    }
    // Flushes what is left, as the driver does after the decoder.
    void FinalFlush() {
        // A flush replaces StatusCode with its own result, so flushing after a failure would hide
        // it. With an empty window a flush would add a progress call that the tests do not expect.
        if (e_.OutIndex > 0 && e_.StatusCode == 0) FlushOutput(e_);
    }

    TempDir dir_;
    Engine e_;
    // These blocks own the memory; the engine holds only the plain pointers that Prepare takes
    // from them.
    HeapBlock<uint8_t> window_;
    HeapBlock<uint8_t> input_;
    Progress progress_;
    std::function<bool(std::size_t)> answer_ = [](std::size_t) { return true; };
};

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run.
std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// The n bits at bit position pos of data, least significant bit first.
uint16_t ReferenceBits(const std::vector<uint8_t>& data, std::size_t pos, unsigned n) {
    // For the bytes B5 3C, pos 5 and n 5, bits 5 to 7 of B5 give 1, 0, 1 and bits 0 and 1 of 3C
    // give 0, 0, so the value is 5. The caller keeps n at 16 or less and pos + n inside data.
    uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i) {
        std::size_t bit = pos + i;
        value |= static_cast<uint32_t>((data[bit / 8] >> (bit % 8)) & 1u) << i;
    }
    return static_cast<uint16_t>(value);
}

TEST_F(MemberIoTest, ReadBitsTakesBitsLeastSignificantFirstAcrossBytes) {
    const std::vector<uint8_t> data = {0xB5, 0x3C, 0xE7, 0x81, 0x42, 0x99};
    struct Case {
        std::vector<unsigned> Reads;
        std::vector<uint16_t> Values;
    };
    // The expected values can be followed by hand. B5 is 10110101, so a read of 3 gives 101, or 5,
    // and the next 5 bits give 10110, or 0x16. In the row 5, 13 the second value is 5 from B5,
    // 0x1E0 from 3C and 0x1800 from the low two bits of E7, together 0x19E5.
    const std::vector<Case> cases = {
        {{8, 8, 8}, {0xB5, 0x3C, 0xE7}},                         // whole bytes at each boundary
        {{3, 5, 8}, {0x5, 0x16, 0x3C}},                          // the rest of a byte, then the next
        {{5, 13}, {0x15, (0xB5 >> 5) | (0x3C << 3) | ((0xE7 & 3) << 11)}},  // 13 bits over three bytes
        {{5, 5, 6}, {0x15, (0xB5 >> 5) | ((0x3C & 3) << 3), 0x3C >> 2}},     // BitsLeft 3, n 5: 6 remain
        {{16, 16}, {0x3CB5, 0x81E7}},
        {{1, 16, 7}, {1, (0xB5 >> 1) | (0x3C << 7) | ((0xE7 & 1) << 15), 0xE7 >> 1}},
        {{7, 16, 1}, {0x35, (0xB5 >> 7) | (0x3C << 1) | ((0xE7 & 0x7F) << 9), 1}},
    };
    for (const auto& c : cases) {
        Prepare(data);
        std::string label;
        for (unsigned n : c.Reads) label += std::to_string(n) + " ";
        for (std::size_t i = 0; i < c.Reads.size(); ++i) {
            EXPECT_EQ(ReadBits(e_, c.Reads[i]), c.Values[i]) << "reads " << label << "read " << i;
        }
        EXPECT_FALSE(e_.InputExhausted);
        // Both files are closed so that Prepare can open them again and the next case starts at
        // bit 0.
        CloseFile(e_.ArchiveFile);
        CloseFile(e_.OutputFile);
    }
}

// The 3 bits left of B5 are used first and 2 more come from 3C, which leaves 8 - 2 = 6.
// CurrentByte holds the unread bits shifted down to bit 0, and once they are used up both fields
// are 0 with no further byte fetched.
TEST_F(MemberIoTest, ReadBitsWithThreeBitsLeftAndFiveWantedLeavesSixOfTheNextByte) {
    Prepare({0xB5, 0x3C});
    ReadBits(e_, 5);
    ASSERT_EQ(e_.BitsLeft, 3);
    EXPECT_EQ(ReadBits(e_, 5), (0xB5 >> 5) | ((0x3C & 3) << 3));
    EXPECT_EQ(e_.BitsLeft, 6);
    EXPECT_EQ(e_.CurrentByte, 0x3C >> 2);
    EXPECT_EQ(ReadBits(e_, 6), 0x3C >> 2);
    EXPECT_EQ(e_.BitsLeft, 0);
    EXPECT_EQ(e_.CurrentByte, 0);
}

// 10000 bytes need three refills of at most 4096, so reads of random width also meet the places
// where the buffer is filled again.
TEST_F(MemberIoTest, ReadBitsMatchesABitByBitReaderOverRefills) {
    std::vector<uint8_t> data = RandomBytes(10000, 3);
    Prepare(data);
    std::mt19937 rng(11);
    std::size_t pos = 0;
    // Stopping while 16 bits remain keeps even the widest read inside the data, which is why the
    // input may not be exhausted in this loop.
    while (pos + 16 <= data.size() * 8) {
        unsigned n = 1 + rng() % 16;
        ASSERT_EQ(ReadBits(e_, n), ReferenceBits(data, pos, n)) << "bit " << pos << " n " << n;
        ASSERT_FALSE(e_.InputExhausted);
        pos += n;
    }
    EXPECT_EQ(e_.StatusCode, 0);
}

TEST_F(MemberIoTest, NextByteDeliversEveryByteThenExhaustsKeepingTheLastByte) {
    // 9000 bytes arrive as refills of 4096, 4096 and 808.
    std::vector<uint8_t> data = RandomBytes(9000, 5);
    Prepare(data);
    for (std::size_t i = 0; i < data.size(); ++i) {
        NextByte(e_);
        ASSERT_EQ(e_.CurrentByte, data[i]) << i;
        if (i == 0) {
            EXPECT_EQ(e_.InCount, kInBufferSize);  // refills are at most 4096 bytes
        }
    }
    // Delivering the last byte does not set the flag; only a request beyond it does. BytesLeft
    // counts what is still to be fetched from the file, so it is already 0.
    EXPECT_FALSE(e_.InputExhausted);
    EXPECT_EQ(e_.BytesLeft, 0);
    for (int i = 0; i < 3; ++i) {
        NextByte(e_);
        EXPECT_TRUE(e_.InputExhausted);
        EXPECT_EQ(e_.CurrentByte, data.back());
    }
    EXPECT_EQ(e_.StatusCode, 0);
}

// The file goes on after the member, as an archive does. Position 3 shows that the refill asked
// for the member's remaining bytes and not for a full buffer.
TEST_F(MemberIoTest, OnlyCompressedSizeBytesAreRead) {
    Prepare({1, 2, 3, 4, 5}, 3);
    for (uint8_t expected : {1, 2, 3}) {
        NextByte(e_);
        EXPECT_EQ(e_.CurrentByte, expected);
    }
    NextByte(e_);
    EXPECT_TRUE(e_.InputExhausted);
    int64_t position = 0;
    ASSERT_EQ(FilePosition(e_.ArchiveFile, position), 0);
    EXPECT_EQ(position, 3);
}

// CurrentByte is still the 0 set by the reset, and the unmoved file position shows that no read
// took place.
TEST_F(MemberIoTest, ACompressedSizeOfZeroExhaustsWithoutReading) {
    Prepare({9, 9, 9}, 0);
    NextByte(e_);
    EXPECT_TRUE(e_.InputExhausted);
    EXPECT_EQ(e_.CurrentByte, 0);
    EXPECT_EQ(e_.InCount, 0u);
    EXPECT_EQ(e_.StatusCode, 0);
    int64_t position = -1;
    ASSERT_EQ(FilePosition(e_.ArchiveFile, position), 0);
    EXPECT_EQ(position, 0);
}

// The header promises 5000 bytes and the file has 100. The 4900 missing ones are given up by
// setting BytesLeft to 0.
TEST_F(MemberIoTest, AnArchiveEndingBeforeTheCompressedSizeEndsTheInput) {
    std::vector<uint8_t> data = RandomBytes(100, 8);
    Prepare(data, 5000);
    std::size_t delivered = 0;
    // The guard ends the loop if the flag is never set, so such an error fails the test and does
    // not hang it.
    for (int guard = 0; guard < 20000 && !e_.InputExhausted; ++guard) {
        NextByte(e_);
        if (!e_.InputExhausted) ++delivered;
    }
    EXPECT_TRUE(e_.InputExhausted);
    EXPECT_EQ(delivered, data.size());
    EXPECT_EQ(e_.StatusCode, 0);  // no status of its own: the CRC judges the member
    EXPECT_EQ(e_.BytesLeft, 0);
}

// The byte that fills the window triggers the flush itself, without waiting for the next one, and
// OutIndex returns to 0. RunningCrc is kept without the final inversion, hence the complement in
// the comparison.
TEST_F(MemberIoTest, ExactlyOneWindowIsFlushedOnceByPutByte) {
    std::vector<uint8_t> bytes = RandomBytes(8193, 1);
    Prepare({}, 0, 8193);
    for (uint8_t b : bytes) PutByte(e_, b);
    EXPECT_EQ(progress_, (Progress{{8193, 8193}}));
    EXPECT_EQ(e_.OutIndex, 0u);
    FinalFlush();  // nothing left: the driver does not flush
    EXPECT_EQ(progress_.size(), 1u);
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(~e_.RunningCrc, testing::Crc32Of(bytes));
    EXPECT_EQ(Output(), bytes);
}

// PutByte flushes the first 8193 bytes and the last one stays at OutIndex 1 until the final flush.
// Progress reports the running total, not the size of each flush.
TEST_F(MemberIoTest, OneByteMoreIsFlushedByTheDriver) {
    std::vector<uint8_t> bytes = RandomBytes(8194, 2);
    Prepare({}, 0, 8194);
    for (uint8_t b : bytes) PutByte(e_, b);
    EXPECT_EQ(progress_, (Progress{{8193, 8194}}));
    EXPECT_EQ(e_.OutIndex, 1u);
    FinalFlush();
    EXPECT_EQ(progress_, (Progress{{8193, 8194}, {8194, 8194}}));
    EXPECT_EQ(e_.BytesOut, 8194);
    EXPECT_EQ(~e_.RunningCrc, testing::Crc32Of(bytes));
    EXPECT_EQ(Output(), bytes);
}

TEST_F(MemberIoTest, TheWindowHoldsByteKAtIndexKModulo8193) {
    Prepare({});
    // Bytes one window apart differ by 39 or 40 modulo 256 (7 * 8193 gives 7, k / 251 adds 32 or
    // 33), so a stale byte from the lap before cannot pass for the right one.
    auto byteAt = [](int64_t k) { return static_cast<uint8_t>((k * 7 + k / 251) & 0xFF); };
    for (int64_t k = 0; k < 20000; ++k) PutByte(e_, byteAt(k));
    // BytesOut includes bytes not yet flushed: after 20000 bytes, distance 1 means byte 19999, at
    // index 19999 - 2 * 8193 = 3613.
    for (int64_t d = 1; d <= 8192; ++d) {
        int64_t k = e_.BytesOut - d;
        ASSERT_EQ(e_.OutWindow[k % kOutWindowSize], byteAt(k)) << "distance " << d;
    }
}

// PutBytes must have the effect of as many PutByte calls: the same file, window,
// counters and progress calls, whatever the pieces and wherever the window stands.
TEST_F(MemberIoTest, PutBytesActsAsThatManyPutByteCalls) {
    std::vector<uint8_t> data = RandomBytes(30000, 13);
    std::mt19937 rng(17);
    // A first piece that ends right at the window's end, pieces of every size (an empty
    // one among them) and a last byte on its own.
    std::vector<uint32_t> pieces = {8193};
    // Of the 38192 bytes, 8193 go in the first piece and 1 is kept for the end, which leaves
    // 29998. About a third of the draws may reach 19999 bytes and so run over more than one
    // window's end.
    for (uint32_t left = 8192 + 30000 - 8193 - 1; left != 0;) {
        uint32_t n = std::min<uint32_t>(left, rng() % 3 == 0 ? rng() % 20000 : rng() % 40);
        pieces.push_back(n);
        left -= n;
    }
    // One draw takes at most 19999 of the 29998 bytes, so there are at least two draws and three
    // pieces, and the insert position exists.
    pieces.insert(pieces.begin() + 3, 0u);

    Prepare({}, 0, 30000 + 8192);
    std::vector<uint8_t> bytes(8192 + data.size(), 'p');
    for (std::size_t i = 0; i < data.size(); ++i) bytes[8192 + i] = data[i];
    std::size_t at = 0;
    for (uint32_t n : pieces) {
        PutBytes(e_, bytes.data() + at, n);
        at += n;
    }
    ASSERT_EQ(at, bytes.size() - 1);
    PutBytes(e_, bytes.data() + at, 1);
    FinalFlush();
    Progress viaPieces = progress_;
    // More bytes than the window holds have been put, so every slot has been written and the
    // comparison does not depend on what the memory held before.
    std::vector<uint8_t> windowViaPieces(e_.OutWindow, e_.OutWindow + kOutWindowSize);
    int64_t outViaPieces = e_.BytesOut;
    uint32_t crcViaPieces = e_.RunningCrc;
    EXPECT_EQ(Output(), bytes);

    // The second run starts from the same state: Output has closed the output file, and the
    // progress calls have to be cleared by hand.
    CloseFile(e_.ArchiveFile);
    progress_.clear();
    Prepare({}, 0, 30000 + 8192);
    for (uint8_t b : bytes) PutByte(e_, b);
    FinalFlush();
    EXPECT_EQ(viaPieces, progress_);
    EXPECT_EQ(outViaPieces, e_.BytesOut);
    EXPECT_EQ(crcViaPieces, e_.RunningCrc);
    EXPECT_EQ(windowViaPieces, std::vector<uint8_t>(e_.OutWindow, e_.OutWindow + kOutWindowSize));
}

TEST_F(MemberIoTest, TheCrcOfKnownVectors) {
    struct Case {
        std::string Text;
        uint32_t Crc;
    };
    const std::vector<Case> cases = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"abc", 0x352441C2},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const auto& c : cases) {
        Prepare({});
        for (char ch : c.Text) PutByte(e_, static_cast<uint8_t>(ch));
        FinalFlush();
        EXPECT_EQ(~e_.RunningCrc, c.Crc) << c.Text;
        // The same text goes straight into UpdateCrc from the same starting value, which separates
        // an error in the CRC from one in the window.
        uint32_t direct = 0xFFFFFFFF;
        codec::UpdateCrc(direct, reinterpret_cast<const uint8_t*>(c.Text.data()), static_cast<uint32_t>(c.Text.size()));
        EXPECT_EQ(~direct, c.Crc) << c.Text;
        CloseFile(e_.ArchiveFile);
        CloseFile(e_.OutputFile);
    }
}

// The old status is overwritten by the 0 of a successful write, which is why FinalFlush looks at
// StatusCode first.
TEST_F(MemberIoTest, EachFlushStoresTheResultOfItsOwnWrite) {
    Prepare({});
    PutByte(e_, 'x');
    e_.StatusCode = ecUserAbort;  // a status that stood before
    FlushOutput(e_);
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(progress_.size(), 1u);
}

TEST_F(MemberIoTest, AFailedWriteZeroesBytesLeftAndSkipsProgress) {
    std::vector<uint8_t> data = RandomBytes(6000, 4);
    Prepare(data);
    FileHandle readOnly;
    ASSERT_EQ(OpenForRead(readOnly, dir_.File("member.bin")), 0);
    // A handle opened for reading makes the next write fail.
    e_.OutputFile = std::move(readOnly);
    NextByte(e_);  // the first refill takes 4096 bytes
    ASSERT_EQ(e_.BytesLeft, 6000 - 4096);
    for (int i = 0; i < 10; ++i) PutByte(e_, 'x');
    FlushOutput(e_);
    EXPECT_NE(e_.StatusCode, 0);
    EXPECT_EQ(e_.BytesLeft, 0);
    EXPECT_TRUE(progress_.empty());
    EXPECT_EQ(ReadFileBytes(dir_.File("member.bin")), data);
    // The bytes already in the buffer are still delivered; then the input ends.
    std::size_t more = 0;
    for (int guard = 0; guard < 10000 && !e_.InputExhausted; ++guard) {
        NextByte(e_);
        if (!e_.InputExhausted) ++more;
    }
    // One byte of the 4096 buffered was taken before the failure, so 4095 remain.
    EXPECT_EQ(more, kInBufferSize - 1);
}

TEST_F(MemberIoTest, AFullDiskIs101AndZeroesBytesLeft) {
    std::vector<uint8_t> data = RandomBytes(6000, 4);
    Prepare(data);
    // The file size limit is set inside the child so that it does not touch this process. Only the
    // returned number is compared, so 200 to 202 stand for a failed step there.
    int result = testing::RunInChild([&] {
        if (!testing::LimitFileSize(100)) return 200;
        NextByte(e_);
        for (int i = 0; i < 8193; ++i) PutByte(e_, 'x');  // the window's flush fails
        if (e_.BytesLeft != 0) return 201;
        if (!progress_.empty()) return 202;
        return static_cast<int>(e_.StatusCode);
    });
    EXPECT_EQ(result, dos::kShortWrite);
}

TEST_F(MemberIoTest, AnAbortStillWritesBufferedOutputAndAsksAgainAtEveryFlush) {
    std::vector<uint8_t> data = RandomBytes(6000, 6);
    Prepare(data, std::nullopt, 16386);
    // Refusing every progress call is how the user's abort reaches the engine.
    answer_ = [](std::size_t) { return false; };
    NextByte(e_);
    for (int i = 0; i < 8193; ++i) PutByte(e_, 'a');
    EXPECT_EQ(e_.StatusCode, ecUserAbort);
    EXPECT_EQ(e_.BytesLeft, 0);
    // Output decoded from the input already in InBuffer is written, and each further
    // flush calls OnProgress again.
    std::size_t more = 0;
    for (int guard = 0; guard < 10000 && !e_.InputExhausted; ++guard) {
        NextByte(e_);
        if (!e_.InputExhausted) ++more;
    }
    EXPECT_EQ(more, kInBufferSize - 1);
    for (int i = 0; i < 8193; ++i) PutByte(e_, 'b');
    EXPECT_EQ(e_.StatusCode, ecUserAbort);
    EXPECT_EQ(progress_, (Progress{{8193, 16386}, {16386, 16386}}));
    std::vector<uint8_t> expected(8193, 'a');
    expected.insert(expected.end(), 8193, 'b');
    EXPECT_EQ(Output(), expected);
}

// The 10000 bytes are copied as 4096, 4096 and 1808, and OutIndex stays 0, so nothing is left for
// a final flush.
TEST_F(MemberIoTest, AStoredMemberIsCopiedInBlocksWithProgressAfterEach) {
    std::vector<uint8_t> data = RandomBytes(10000, 9);
    Prepare(data, std::nullopt, 10000);
    DecodeMember(e_);
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(progress_, (Progress{{4096, 10000}, {8192, 10000}, {10000, 10000}}));
    EXPECT_EQ(e_.OutIndex, 0u);
    EXPECT_EQ(e_.BytesOut, 10000);
    EXPECT_EQ(e_.BytesLeft, 0);
    EXPECT_EQ(~e_.RunningCrc, testing::Crc32Of(data));
    EXPECT_EQ(Output(), data);
}

// Progress is called even with nothing to copy, and the untouched RunningCrc is the complement of
// 0, the CRC of no data.
TEST_F(MemberIoTest, AnEmptyStoredMemberReportsZeroOfZeroOnce) {
    Prepare({});
    DecodeMember(e_);
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(progress_, (Progress{{0, 0}}));
    EXPECT_EQ(e_.RunningCrc, 0xFFFFFFFFu);
    EXPECT_TRUE(Output().empty());
}

// A short archive sets no status here either; BytesOut and the CRC cover just the 5000 bytes that
// were there.
TEST_F(MemberIoTest, AStoredMemberStopsWhereTheArchiveEnds) {
    std::vector<uint8_t> data = RandomBytes(5000, 10);
    Prepare(data, 100000, 100000);
    DecodeMember(e_);
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(e_.BytesOut, 5000);
    EXPECT_EQ(~e_.RunningCrc, testing::Crc32Of(data));
    EXPECT_EQ(Output(), data);
}

// The first block is written before progress is asked, so an abort leaves 4096 bytes in the file.
TEST_F(MemberIoTest, AStoredMemberStopsAtAnAbortOrAFailedWrite) {
    std::vector<uint8_t> data = RandomBytes(10000, 12);
    Prepare(data, std::nullopt, 10000);
    answer_ = [](std::size_t) { return false; };
    DecodeMember(e_);
    EXPECT_EQ(e_.StatusCode, ecUserAbort);
    EXPECT_EQ(progress_.size(), 1u);
    EXPECT_EQ(Output().size(), 4096u);

    CloseFile(e_.ArchiveFile);
    progress_.clear();
    answer_ = [](std::size_t) { return true; };
    Prepare(data, std::nullopt, 10000);
    FileHandle readOnly;
    ASSERT_EQ(OpenForRead(readOnly, dir_.File("member.bin")), 0);
    e_.OutputFile = std::move(readOnly);
    DecodeMember(e_);
    EXPECT_NE(e_.StatusCode, 0);
    EXPECT_TRUE(progress_.empty());
    // BytesOut counts the block although its write failed, so it is no measure of what reached the
    // file.
    EXPECT_EQ(e_.BytesOut, 4096);
}

TEST_F(MemberIoTest, ResetMemberIoPreparesTheCounters) {
    Prepare({});
    e_.BitsLeft = 5;
    e_.CurrentByte = 9;
    e_.InCount = 7;
    e_.InIndex = 3;
    e_.BytesOut = 44;
    e_.OutIndex = 12;
    e_.RunningCrc = 1;
    e_.InputExhausted = true;
    e_.CurrentHeader.CompressedSize = 1234;
    ResetMemberIo(e_);
    EXPECT_EQ(e_.BitsLeft, 0);
    EXPECT_EQ(e_.CurrentByte, 0);
    EXPECT_EQ(e_.InCount, 0u);
    // InIndex starts one past the buffer size with InCount 0, so no byte counts as buffered before
    // the first refill.
    EXPECT_EQ(e_.InIndex, 4097u);
    EXPECT_EQ(e_.BytesLeft, 1234);
    EXPECT_EQ(e_.BytesOut, 0);
    EXPECT_EQ(e_.OutIndex, 0u);
    EXPECT_EQ(e_.RunningCrc, 0xFFFFFFFFu);
    EXPECT_FALSE(e_.InputExhausted);
}

}  // namespace
}  // namespace drelvan
