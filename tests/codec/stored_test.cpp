// Stored data through the codec: spans go to the sink as they come, an empty member
// gives one empty span, a failed read ends the member without writing, and pieces of
// input and room of any size give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/member_decoder.h"
#include "codec/sink.h"
#include "codec/source.h"
#include "codec/stored.h"
#include "fixtures/codec_run.h"

namespace drelvan::codec {
namespace {

// Takes everything and notes the size of each span, so an empty span is seen even though it adds
// nothing to Bytes.
class SpanSink final : public Sink {
public:
    SinkAnswer Take(const uint8_t* data, std::size_t size) override {
        Spans.push_back(size);
        Bytes.insert(Bytes.end(), data, data + size);
        return {size, false};
    }
    std::vector<std::size_t> Spans;
    std::vector<uint8_t> Bytes;
};

TEST(Stored, AnEmptyMemberGivesOneEmptySpan) {
    MemorySource in(nullptr, 0);
    SpanSink out;
    StoredDecoder stored;
    EXPECT_EQ(stored.Run(in, out), CodecStatus::StreamEnd);
    EXPECT_EQ(out.Spans, std::vector<std::size_t>{0});
}

// Fills the whole buffer on the first call and fails on the second, counting calls through
// context. A third call would succeed again, so a decoder reading on after the failure would show
// up as extra spans.
long long FailingRead(void* context, uint8_t* buffer, std::size_t capacity) {
    int& calls = *static_cast<int*>(context);
    if (calls++ == 1) return -1;
    for (std::size_t i = 0; i < capacity; ++i) buffer[i] = static_cast<uint8_t>(i);
    return static_cast<long long>(capacity);
}

TEST(Stored, AFailedReadEndsTheMemberWithoutWriting) {
    int calls = 0;
    uint8_t buffer[16];
    CallbackSource in(&FailingRead, &calls, buffer, sizeof buffer);
    SpanSink out;
    StoredDecoder stored;
    // The status is the same as for a complete member; it is the source, through ReadFailed and
    // Fault, that tells of the failure.
    EXPECT_EQ(stored.Run(in, out), CodecStatus::StreamEnd);
    EXPECT_EQ(out.Spans, std::vector<std::size_t>{16});
    EXPECT_TRUE(in.ReadFailed());
    EXPECT_NE(in.Fault, 0);
}

TEST(Stored, PiecesOfInputAndRoomGiveTheSameBytes) {
    std::mt19937 rng(7);
    for (int k = 0; k < 300; ++k) {
        std::vector<uint8_t> data(rng() % 3000);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> output(data.size() + 1, 0xAA);
        PushSource in;
        RoomSink out;
        StoredDecoder stored;
        std::size_t offered = 0;
        std::size_t produced = 0;
        CodecStatus status = CodecStatus::NeedInput;
        int calls = 0;
        while (status != CodecStatus::StreamEnd) {
            // Piece and room may both be 0, so a single round may make no progress; the limit
            // turns a decoder that is stuck into a failure instead of an endless loop.
            ASSERT_LT(++calls, 100000);
            const std::size_t piece = std::min<std::size_t>(rng() % 300, data.size() - offered);
            // The last argument is true only when this piece reaches the end of the data; empty
            // data gets it at once, with a piece of 0 bytes.
            in.Offer(data.data() + offered, piece, offered + piece == data.size());
            const std::size_t room = std::min<std::size_t>(rng() % 200, data.size() - produced);
            out.Offer(output.data() + produced, room);
            status = stored.Run(in, out);
            ASSERT_NE(status, CodecStatus::SinkStopped);
            // Untaken bytes are offered again: of a piece of 250 with 50 left, offered moves by
            // 200 and the next piece starts at the first byte not taken.
            offered += piece - in.Untaken();
            produced += room - out.Left();
        }
        EXPECT_EQ(produced, data.size());
        output.resize(produced);
        EXPECT_EQ(output, data) << "case " << k;
    }
}

TEST(Stored, EveryWayOfRunningGivesTheSameBytes) {
    std::mt19937 rng(11);
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 8193u, 30000u}) {
        std::vector<uint8_t> data(size);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        const auto run = testing::ExpectSameCodecRuns(MemberParams{kMethodStored, 0, size}, data);
        EXPECT_EQ(run.Output, data);
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
    }
}

}  // namespace
}  // namespace drelvan::codec
