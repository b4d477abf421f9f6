/*
 * Passes decoded bytes on, either copied into the room of the current call or through the write
 * callback, clipping each flush to what remains of the member's size.
 */
#include "capi/member_sinks.h"

#include <cstring>

namespace drelvan::capi {

codec::SinkAnswer StreamRoomSink::Take(const uint8_t* data, std::size_t size) {
    std::size_t n = size < room_ ? size : room_;
    // With 8 bytes offered, room for 3 and 4 left, 3 are taken without a stop; with room for 10, 4
    // are taken and the decoder stops.
    if (n > left_) n = static_cast<std::size_t>(left_);
    if (n != 0) std::memcpy(at_, data, n);
    at_ += n;
    room_ -= n;
    left_ -= n;
    produced_ += n;
    // Past the size: stop once everything up to it has been handed over.
    if (left_ == 0 && n < size) {
        overflowed_ = true;
        return {n, true};
    }
    return {n, false};
}

codec::SinkAnswer WriteCallbackSink::Take(const uint8_t* data, std::size_t size) {
    std::size_t n = size;
    if (n > left_) n = static_cast<std::size_t>(left_);
    if (n != 0) {
        const int answer = write_(context_, data, n);
        left_ -= n;
        produced_ += n;
        if (answer != 0) {
            writeStopped_ = true;
            return {n, true};
        }
    }
    if (n < size) {
        overflowed_ = true;
        return {n, true};
    }
    return {n, false};
}

}  // namespace drelvan::capi
