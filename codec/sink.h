// Decoded output leaves a decoder in flushes: the output window hands each flush to
// a sink (decoders without a window hand over spans of their own). A sink takes all
// of a flush, or, when it has no room for now, part of it, the rest being offered
// again once the caller has made room; it may also ask the decoder to stop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drelvan::codec {

struct SinkAnswer {
    std::size_t Taken = 0;  // bytes taken from the front of the flush
    bool Stop = false;      // the decoder is to stop at once (SinkStopped)
};

class Sink {
public:
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Takes bytes of one flush, in order; called again with the rest when it took
    // fewer than size.
    virtual SinkAnswer Take(const uint8_t* data, std::size_t size) = 0;

protected:
    Sink() = default;
    ~Sink() = default;
};

// Output into a caller's buffer of fixed capacity. A flush that does not fit is
// taken as far as it fits and the decoder is stopped (Overflowed tells).
class BufferSink final : public Sink {
public:
    BufferSink(void* buffer, std::size_t capacity) : at_(static_cast<uint8_t*>(buffer)), left_(capacity) {}

    SinkAnswer Take(const uint8_t* data, std::size_t size) override;
    std::size_t Written() const { return written_; }
    bool Overflowed() const { return overflowed_; }

private:
    uint8_t* at_;
    std::size_t left_;
    std::size_t written_ = 0;
    bool overflowed_ = false;
};

// Output into pieces of room the caller offers call by call: a flush is taken as
// far as the room goes, and the decoder waits (NeedOutput) for more room.
class RoomSink final : public Sink {
public:
    void Offer(uint8_t* room, std::size_t size) {
        at_ = room;
        left_ = size;
    }
    // Room offered last that is still unused.
    std::size_t Left() const { return left_; }
    uint8_t* At() const { return at_; }

    SinkAnswer Take(const uint8_t* data, std::size_t size) override;

private:
    uint8_t* at_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace drelvan::codec
