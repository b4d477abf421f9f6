/*
 * Both sinks copy what fits; a shortfall makes BufferSink ask for a stop, while RoomSink only
 * reports the smaller count.
 */
#include "codec/sink.h"

#include <cstring>

namespace drelvan::codec {

SinkAnswer BufferSink::Take(const uint8_t* data, std::size_t size) {
    std::size_t n = size < left_ ? size : left_;
    if (n != 0) std::memcpy(at_, data, n);
    at_ += n;
    left_ -= n;
    written_ += n;
    if (n < size) {
        overflowed_ = true;
        return {n, true};
    }
    return {n, false};
}

SinkAnswer RoomSink::Take(const uint8_t* data, std::size_t size) {
    std::size_t n = size < left_ ? size : left_;
    // Before the first Offer at_ is null, which memcpy does not allow even for 0 bytes.
    if (n != 0) std::memcpy(at_, data, n);
    at_ += n;
    left_ -= n;
    return {n, false};
}

}  // namespace drelvan::codec
