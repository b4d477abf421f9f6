// The sinks of the C calls. Each hands a member's output to the caller up to the
// member's uncompressed size and no further: a flush that reaches past the size is
// taken up to it, and then the decoder is stopped and the overflow noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/sink.h"
#include "drelvan/drelvan.h"

namespace drelvan::capi {

// Output into the room of each stream call; the decoder waits for more room.
class StreamRoomSink final : public codec::Sink {
public:
    explicit StreamRoomSink(uint64_t size) : left_(size) {}

    void Offer(unsigned char* room, std::size_t size) {
        at_ = room;
        room_ = size;
    }
    // Room of the last offer still unused.
    std::size_t RoomLeft() const { return room_; }

    codec::SinkAnswer Take(const uint8_t* data, std::size_t size) override;

    uint64_t Produced() const { return produced_; }
    bool Overflowed() const { return overflowed_; }

private:
    unsigned char* at_ = nullptr;
    std::size_t room_ = 0;
    uint64_t left_;  // bytes still allowed before the size is reached
    uint64_t produced_ = 0;
    bool overflowed_ = false;
};

// Output to the write callback, one call per flush (never an empty one).
class WriteCallbackSink final : public codec::Sink {
public:
    WriteCallbackSink(drelvan_write_fn write, void* context, uint64_t size)
        : write_(write), context_(context), left_(size) {}

    codec::SinkAnswer Take(const uint8_t* data, std::size_t size) override;

    uint64_t Produced() const { return produced_; }
    bool Overflowed() const { return overflowed_; }
    bool WriteStopped() const { return writeStopped_; }

private:
    drelvan_write_fn write_;
    void* context_;
    uint64_t left_;
    uint64_t produced_ = 0;
    bool overflowed_ = false;
    bool writeStopped_ = false;
};

}  // namespace drelvan::capi
