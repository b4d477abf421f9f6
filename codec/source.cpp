#include "codec/source.h"

#include <cstring>

namespace drelvan::codec {

Refill CallbackSource::RefillSpan() {
    if (done_) return Refill::Ended;
    const long long got = read_(context_, buffer_, capacity_);
    if (got < 0) {
        done_ = failed_ = true;
        Fault = 1;
        failedByte_ = buffer_[0];
        Next = End = buffer_;
        return Refill::Failed;
    }
    if (got == 0) {
        done_ = true;
        Next = End = buffer_;
        return Refill::Ended;
    }
    const auto count = static_cast<std::size_t>(got) < capacity_ ? static_cast<std::size_t>(got) : capacity_;
    Next = buffer_;
    End = buffer_ + count;
    return Refill::Got;
}

void PushSource::Offer(const uint8_t* data, std::size_t size, bool ended) {
    // Bytes of the last piece still in the span were handed back as untaken and come
    // again at the front of this piece; bytes in the carry stay and come first.
    if (!InCarry()) Next = End = carry_;
    piece_ = data;
    pieceLeft_ = size;
    ended_ = ended;
}

std::size_t PushSource::Untaken() const { return (InCarry() ? 0 : Held()) + pieceLeft_; }

Refill PushSource::RefillSpan() {
    if (pieceLeft_ == 0) {
        // Decoders gather before every step, so this happens only at the end.
        Next = End = carry_;
        return Refill::Ended;
    }
    Next = piece_;
    End = piece_ + pieceLeft_;
    piece_ += pieceLeft_;
    pieceLeft_ = 0;
    return Refill::Got;
}

bool PushSource::Gather(std::size_t bytes) {
    const std::size_t held = Held();
    if (held + pieceLeft_ >= bytes || ended_) return true;
    // Too few for the step: everything given so far goes to the carry, in order.
    if (held != 0) std::memmove(carry_, Next, held);
    if (pieceLeft_ != 0) std::memcpy(carry_ + held, piece_, pieceLeft_);
    Next = carry_;
    End = carry_ + held + pieceLeft_;
    piece_ += pieceLeft_;
    pieceLeft_ = 0;
    return false;
}

}  // namespace drelvan::codec
