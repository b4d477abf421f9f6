// The C calls as C++ functions over a heap of the caller's, so that tests can make
// every memory shortage happen. The extern "C" calls of <drelvan/drelvan.h> give
// each call and each stream a heap of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capi/member_sinks.h"
#include "codec/bit_input.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "codec/source.h"
#include "drelvan/drelvan.h"
#include "support/heap.h"

namespace drelvan::capi {

// Input is read from the read callback in pieces of this size.
inline constexpr uint32_t kCallbackPiece = 16384;

// drelvan_decompress on heap; the arguments are checked already.
int DecompressInMemory(const codec::MemberParams& params, const void* in, std::size_t inSize, void* out,
                       std::size_t outSize, std::size_t* outWritten, Heap& heap);

// drelvan_decompress_stream on heap; the arguments are checked already.
int DecompressThroughCallbacks(const codec::MemberParams& params, drelvan_read_fn read, void* readContext,
                               drelvan_write_fn write, void* writeContext, Heap& heap);

// One member decoded in pieces: the state behind a drelvan_stream. Its blocks come
// from heap, which must outlive it.
class PushStream {
public:
    // Takes the output window from heap at once (HasWindow tells whether it could).
    PushStream(const codec::MemberParams& params, Heap& heap);
    PushStream(const PushStream&) = delete;
    PushStream& operator=(const PushStream&) = delete;

    // False when there was no memory for the output window: the stream is unusable.
    bool HasWindow() const { return static_cast<bool>(window_); }

    // drelvan_stream_decode; the arguments are checked already.
    int Decode(const unsigned char** in, std::size_t* inLeft, unsigned char** out, std::size_t* outLeft,
               bool inputEnded);

private:
    // Decoding until the decoder stops, then Flushing the window's last bytes into
    // the rooms offered, then Done with the result.
    enum class Phase : uint8_t { Decoding, Flushing, Done };

    codec::MemberParams params_;
    Heap& heap_;
    HeapBlock<uint8_t> window_;
    codec::PushSource source_;
    codec::BitInput in_;
    StreamRoomSink sink_;
    codec::OutputWindow out_;
    codec::MemberDecoder decoder_;
    Phase phase_ = Phase::Decoding;
    codec::CodecStatus endStatus_ = codec::CodecStatus::StreamEnd;
    bool finalFlush_ = false;  // the window's last bytes are still to be flushed
    int result_ = DRELVAN_MORE;
};

}  // namespace drelvan::capi
