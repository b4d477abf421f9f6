// The push stream: drelvan_stream_new, drelvan_stream_decode, drelvan_stream_free.
#include <new>

#include "capi/member_calls.h"
#include "capi/member_end.h"

namespace drelvan::capi {
namespace {

// Runs within the constructor's initializer list, because out_ takes the block's pointer there. A
// refused request is not reported here; drelvan_stream_new finds it through HasWindow.
HeapBlock<uint8_t> ObtainWindow(Heap& heap) {
    HeapBlock<uint8_t> window(heap);
    window.Obtain(codec::kWindowSize);
    return window;
}

}  // namespace

PushStream::PushStream(const codec::MemberParams& params, Heap& heap)
    : params_(params),
      heap_(heap),
      window_(ObtainWindow(heap)),
      in_(source_),
      sink_(params.UncompressedSize),
      out_(window_.Get(), sink_),
      decoder_(params, heap) {}

// Goes from Decoding through Flushing to Done, possibly within one call, and returns DRELVAN_MORE
// until the end has been judged. The caller's pointers and counts are advanced only at the end, by
// what this call took and wrote.
int PushStream::Decode(const unsigned char** in, std::size_t* inLeft, unsigned char** out, std::size_t* outLeft,
                       bool inputEnded) {
    // After the end the stored result is repeated, and the caller's pointers and counts stay as
    // they are.
    if (phase_ == Phase::Done) return result_;
    const std::size_t offered = *inLeft;
    const std::size_t room = *outLeft;
    source_.Offer(*in, offered, inputEnded);
    sink_.Offer(*out, room);

    int result = DRELVAN_MORE;
    if (phase_ == Phase::Decoding) {
        const codec::CodecStatus status = decoder_.Run(in_, out_);
        if (status != codec::CodecStatus::NeedInput && status != codec::CodecStatus::NeedOutput) {
            endStatus_ = status;
            phase_ = Phase::Flushing;
            // What the decoder left in the window goes out too, also after invalid data.
            finalFlush_ = status == codec::CodecStatus::StreamEnd || status == codec::CodecStatus::InvalidData;
        }
    }
    if (phase_ == Phase::Flushing) {
        // A flush cut short for lack of room leaves the window closed; it has to be completed
        // before the final flush can start.
        if (!out_.Open() && !out_.Stopped()) out_.Drain();
        if (finalFlush_ && out_.Open()) {
            // Cleared before the flush, so that a flush that runs out of room is continued by
            // Drain at the next call and not started again.
            finalFlush_ = false;
            if (out_.Index > 0) out_.Flush();
        }
        if (out_.Stopped() || (out_.Open() && !finalFlush_)) {
            MemberEnd end;
            end.Status = endStatus_;
            end.Produced = sink_.Produced();
            end.Size = params_.UncompressedSize;
            end.Overflowed = sink_.Overflowed();
            end.HeapRefused = heap_.RequestsRefused() != 0;
            result_ = result = JudgeMemberEnd(params_.Method, end, in_);
            phase_ = Phase::Done;
        }
    }

    // With 100 bytes offered and 30 untaken, *in moves on by 70 and *inLeft falls to 30.
    const std::size_t taken = offered - source_.Untaken();
    *in += taken;
    *inLeft -= taken;
    const std::size_t written = room - sink_.RoomLeft();
    *out += written;
    *outLeft -= written;
    return result;
}

}  // namespace drelvan::capi

struct drelvan_stream {
    explicit drelvan_stream(const drelvan::codec::MemberParams& params) : Stream(params, MemoryHeap) {}
    drelvan::Heap MemoryHeap;  // first: it outlives the stream's blocks
    drelvan::capi::PushStream Stream;
};

extern "C" {

int drelvan_stream_new(drelvan_stream** stream, int method, unsigned flags, uint64_t uncompressed_size) {
    if (stream == nullptr) return DRELVAN_ERROR_ARGUMENT;
    *stream = nullptr;
    // Checked at full width, before the casts to uint16_t below: a method of 65544 would narrow to
    // 8.
    const int check = drelvan::capi::CheckMember(method, flags);
    if (check != DRELVAN_OK) return check;
    drelvan::codec::MemberParams params;
    params.Method = static_cast<uint16_t>(method);
    params.Flags = static_cast<uint16_t>(flags);
    params.UncompressedSize = uncompressed_size;
    auto* made = new (std::nothrow) drelvan_stream(params);
    if (made == nullptr) return DRELVAN_ERROR_MEMORY;
    // The null test above covers only the stream object itself; the window is a separate request
    // made in the constructor.
    if (!made->Stream.HasWindow()) {
        delete made;
        return DRELVAN_ERROR_MEMORY;
    }
    *stream = made;
    return DRELVAN_OK;
}

int drelvan_stream_decode(drelvan_stream* stream, const unsigned char** in, size_t* in_left, unsigned char** out,
                          size_t* out_left, int input_ended) {
    if (stream == nullptr || in == nullptr || in_left == nullptr || out == nullptr || out_left == nullptr) {
        return DRELVAN_ERROR_ARGUMENT;
    }
    // A null buffer is accepted with a count of 0, so the end of input can be signalled without
    // passing bytes.
    if ((*in == nullptr && *in_left != 0) || (*out == nullptr && *out_left != 0)) return DRELVAN_ERROR_ARGUMENT;
    return stream->Stream.Decode(in, in_left, out, out_left, input_ended != 0);
}

void drelvan_stream_free(drelvan_stream* stream) { delete stream; }

}  // extern "C"
