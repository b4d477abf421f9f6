// Compressed input for the decoders. A source holds a span of bytes not yet taken,
// [Next, End); when the decoder has used it up it asks for the next span. Sources
// that refill at once (a buffer, a file, a read callback) never make a decoder wait;
// a pausing source (a push stream) may have no more bytes *for now*, and decoders
// ask it with Gather before every step that may read, so that a step never starts
// without the bytes it may need.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drelvan::codec {

enum class Refill : uint8_t {
    Got,     // a new span of at least one byte
    Ended,   // no more bytes, ever; the span is empty
    Failed,  // a read failed: no more bytes (later refills say Ended); see FailedByte
};

class Source {
public:
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const uint8_t* Next = nullptr;
    const uint8_t* End = nullptr;

    std::size_t Held() const { return static_cast<std::size_t>(End - Next); }
    bool CanPause() const { return canPause_; }

    // Replaces the used-up span (Next == End) with the next one. After Ended or
    // Failed every further call says Ended.
    virtual Refill RefillSpan() = 0;

    // The byte that a failed read leaves where the next byte would have been: the
    // first byte of the source's buffer from its last good read.
    uint8_t FailedByte() const { return failedByte_; }

    // Only for a pausing source (the others answer true at once): true when `bytes`
    // bytes can be taken now (the span and what the source can hand over without
    // waiting), or when the source has ended, so that fewer will ever come; false
    // when it has taken every byte it was given into a carry of its own and waits
    // for more. `bytes` is at most kMaxGather.
    virtual bool Gather(std::size_t bytes) {
        (void)bytes;
        return true;
    }
    static constexpr std::size_t kMaxGather = 48;

protected:
    explicit Source(bool canPause) : canPause_(canPause) {}
    ~Source() = default;

    uint8_t failedByte_ = 0;

private:
    bool canPause_;
};

// One whole buffer: the span is the buffer, and a refill finds that it has ended.
class MemorySource final : public Source {
public:
    MemorySource(const void* data, std::size_t size) : Source(false) {
        Next = static_cast<const uint8_t*>(data);
        End = Next + size;
    }
    Refill RefillSpan() override { return Refill::Ended; }
};

// Bytes from a read callback into a buffer of the caller's: read(context, buffer,
// capacity) answers the count read, 0 at the end of the input, or a negative count
// for a failed read.
class CallbackSource final : public Source {
public:
    using ReadFunction = long long (*)(void* context, uint8_t* buffer, std::size_t capacity);

    CallbackSource(ReadFunction read, void* context, uint8_t* buffer, std::size_t capacity)
        : Source(false), read_(read), context_(context), buffer_(buffer), capacity_(capacity) {
        Next = End = buffer_;
    }
    Refill RefillSpan() override;
    bool ReadFailed() const { return failed_; }
    // Non-zero once a read has failed: the word a bit input is told to watch, so
    // that a decoder fetches no more once the input has failed.
    uint16_t Fault = 0;

private:
    ReadFunction read_;
    void* context_;
    uint8_t* buffer_;
    std::size_t capacity_;
    bool done_ = false;
    bool failed_ = false;
};

// Input pushed in pieces of any size. Each call of the decoder offers the caller's
// piece; bytes a decoder cannot use yet wait in a small carry, so that no step
// starts before the bytes it may need are there, and pieces down to one byte work.
class PushSource final : public Source {
public:
    PushSource() : Source(true) {}

    // The caller's piece for this call; `ended`: no bytes come after it.
    void Offer(const uint8_t* data, std::size_t size, bool ended);
    // Bytes of the piece offered last that the decoder has not taken: they stay the
    // caller's, to be offered again (the carry holds none of them).
    std::size_t Untaken() const;
    // Bytes given to the source (the carry's included) that the decoder has not
    // fetched yet.
    std::size_t Pending() const { return Held() + pieceLeft_; }

    Refill RefillSpan() override;
    bool Gather(std::size_t bytes) override;

private:
    bool InCarry() const { return Next >= carry_ && Next <= carry_ + sizeof carry_; }

    uint8_t carry_[kMaxGather] = {};
    const uint8_t* piece_ = nullptr;  // the part of the caller's piece not yet in the span
    std::size_t pieceLeft_ = 0;
    bool ended_ = false;
};

}  // namespace drelvan::codec
