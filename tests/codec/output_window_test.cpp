// The output window: flushes every 8193 bytes with the window's bytes kept as
// history, PutBytes flushing where single Puts would, and a sink with little room
// taking a flush in parts while the window stays closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/output_window.h"
#include "codec/sink.h"

namespace drelvan::codec {
namespace {

// Records every flush as it is handed over; takes at most Room bytes in all until
// given more.
class RecordingSink final : public Sink {
public:
    SinkAnswer Take(const uint8_t* data, std::size_t size) override {
        std::size_t n = size < Room ? size : Room;
        // SIZE_MAX means no limit and is left alone; a finite Room is used up across calls, so a
        // test has to set it again to let more through.
        if (Room != SIZE_MAX) Room -= n;
        // The size offered is noted, not the size taken, so a flush taken in parts shows as a row
        // of shrinking remainders.
        Calls.push_back(size);
        Bytes.insert(Bytes.end(), data, data + n);
        // With StopAfter 1 the first call counts down to 0 and asks to stop, though its bytes are
        // still taken; at 0 the countdown is not touched and no stop is asked.
        return {n, StopAfter != 0 && --StopAfter == 0};
    }
    std::size_t Room = SIZE_MAX;
    int StopAfter = 0;
    std::vector<std::size_t> Calls;
    std::vector<uint8_t> Bytes;
};

std::vector<uint8_t> Pattern(std::size_t n) {
    std::vector<uint8_t> v(n);
    // i * 7 alone repeats every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is 1,
    // and a wrongly placed copy shows.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return v;
}

TEST(OutputWindow, FlushesWhenFullAndKeepsTheBytesAsHistory) {
    std::vector<uint8_t> block(kWindowSize);
    RecordingSink sink;
    OutputWindow out(block.data(), sink);
    const auto bytes = Pattern(kWindowSize + 5);
    for (uint8_t b : bytes) out.Put(b);
    EXPECT_EQ(sink.Calls, std::vector<std::size_t>{kWindowSize});
    EXPECT_EQ(out.Index, 5u);
    EXPECT_EQ(out.BytesOut, static_cast<int64_t>(kWindowSize + 5));
    // Byte k of the output stays at k % 8193 until overwritten.
    EXPECT_EQ(block[6], bytes[6]);
    // Byte 8197 lands at 8197 % 8193 = 4, the last position overwritten in the second round.
    EXPECT_EQ(block[4], bytes[kWindowSize + 4]);
}

TEST(OutputWindow, PutBytesFlushesWherePutWould) {
    for (std::size_t start : {0u, 1u, 8000u, 8192u}) {
        // From 8000 there are 193 bytes to the flush, so 192 stops one short and 193 fills the
        // window exactly; 20000 crosses more than one flush.
        for (std::size_t count : {0u, 1u, 192u, 193u, 8193u, 20000u}) {
            std::vector<uint8_t> a(kWindowSize);
            std::vector<uint8_t> b(kWindowSize);
            RecordingSink sinkA;
            RecordingSink sinkB;
            OutputWindow one(a.data(), sinkA);
            OutputWindow many(b.data(), sinkB);
            const auto prefix = Pattern(start);
            const auto bytes = Pattern(count + 3);
            for (uint8_t x : prefix) {
                one.Put(x);
                many.Put(x);
            }
            for (std::size_t i = 0; i < count; ++i) one.Put(bytes[i + 3]);
            EXPECT_EQ(many.PutBytes(bytes.data() + 3, static_cast<uint32_t>(count)), count);
            EXPECT_EQ(sinkA.Calls, sinkB.Calls) << start << "+" << count;
            EXPECT_EQ(sinkA.Bytes, sinkB.Bytes);
            EXPECT_EQ(one.Index, many.Index);
            EXPECT_EQ(one.BytesOut, many.BytesOut);
            EXPECT_EQ(a, b);
        }
    }
}

TEST(OutputWindow, ASinkWithLittleRoomTakesAFlushInPartsWhileTheWindowStaysClosed) {
    std::vector<uint8_t> block(kWindowSize);
    RecordingSink sink;
    sink.Room = 3000;
    OutputWindow out(block.data(), sink);
    const auto bytes = Pattern(kWindowSize);
    EXPECT_EQ(out.PutBytes(bytes.data(), kWindowSize), kWindowSize);
    EXPECT_FALSE(out.Open());
    EXPECT_FALSE(out.Drain());  // no room: nothing more taken
    sink.Room = 3000;
    EXPECT_FALSE(out.Drain());  // 6000 of 8193 taken
    sink.Room = 5000;
    EXPECT_TRUE(out.Drain());
    EXPECT_TRUE(out.Open());
    EXPECT_EQ(sink.Bytes, bytes);
    // Each remainder is offered once with no room, taking nothing, and again once Room is raised:
    // 8193 - 3000 = 5193, then 5193 - 3000 = 2193.
    EXPECT_EQ(sink.Calls, (std::vector<std::size_t>{8193, 5193, 5193, 2193, 2193}));
}

TEST(OutputWindow, PutBytesStopsAtAFlushTheSinkCannotTake) {
    std::vector<uint8_t> block(kWindowSize);
    RecordingSink sink;
    sink.Room = 0;
    OutputWindow out(block.data(), sink);
    const auto bytes = Pattern(2 * kWindowSize);
    // The count returned covers only the bytes stored in the window, half of those given; the rest
    // would overwrite bytes the sink has not taken.
    EXPECT_EQ(out.PutBytes(bytes.data(), 2 * kWindowSize), kWindowSize);
    EXPECT_FALSE(out.Open());
    EXPECT_FALSE(out.Stopped());
}

TEST(OutputWindow, ASinkThatAsksToStopClosesTheWindowForGood) {
    std::vector<uint8_t> block(kWindowSize);
    RecordingSink sink;
    sink.StopAfter = 1;
    OutputWindow out(block.data(), sink);
    const auto bytes = Pattern(kWindowSize);
    out.PutBytes(bytes.data(), kWindowSize);
    EXPECT_TRUE(out.Stopped());
    // StopAfter is back at 0, so the sink would not ask again; the window itself has to remember
    // the stop.
    EXPECT_FALSE(out.Drain());
}

TEST(BufferSink, TakesWhatFitsAndStopsOnOverflow) {
    // The fifth byte lies past the capacity given to the sink and stays 0 unless the sink writes
    // too far.
    uint8_t buffer[5] = {};
    BufferSink sink(buffer, 4);
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(sink.Take(data, 3).Taken, 3u);
    SinkAnswer answer = sink.Take(data, 3);
    EXPECT_EQ(answer.Taken, 1u);
    EXPECT_TRUE(answer.Stop);
    EXPECT_TRUE(sink.Overflowed());
    EXPECT_EQ(sink.Written(), 4u);
    EXPECT_EQ(buffer[4], 0);  // nothing past the capacity
}

}  // namespace
}  // namespace drelvan::codec
