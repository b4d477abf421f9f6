// One member through a read and a write callback: drelvan_decompress_stream.
#include "capi/member_calls.h"
#include "capi/member_end.h"

namespace drelvan::capi {
namespace {

// The caller's read callback as the codec's callback source calls it. A count
// larger than the room asked for is a failed read.
struct ReadCallback {
    drelvan_read_fn Read;
    void* Context;
};

// The context is the ReadCallback local to DecompressThroughCallbacks, so it is valid only while
// that call runs.
long long ReadThrough(void* context, uint8_t* buffer, std::size_t capacity) {
    const auto& callback = *static_cast<const ReadCallback*>(context);
    const ptrdiff_t got = callback.Read(callback.Context, buffer, capacity);
    // The sign is tested first, so the cast sees no negative count. With a capacity of 16384, a
    // count of 16384 passes and 16385 becomes -1.
    if (got < 0 || static_cast<std::size_t>(got) > capacity) return -1;
    return static_cast<long long>(got);
}

}  // namespace

int DecompressThroughCallbacks(const codec::MemberParams& params, drelvan_read_fn read, void* readContext,
                               drelvan_write_fn write, void* writeContext, Heap& heap) {
    HeapBlock<uint8_t> window(heap);
    HeapBlock<uint8_t> buffer(heap);
    // Both blocks are obtained before the source and sink exist, so a shortage here returns before
    // either callback has been called.
    if (!window.Obtain(codec::kWindowSize) || !buffer.Obtain(kCallbackPiece)) return DRELVAN_ERROR_MEMORY;
    ReadCallback callback{read, readContext};
    codec::CallbackSource source(&ReadThrough, &callback, buffer.Get(), kCallbackPiece);
    WriteCallbackSink sink(write, writeContext, params.UncompressedSize);
    codec::OutputWindow windowOut(window.Get(), sink);
    // A failed read halts the bit input: the decoder fetches nothing more.
    codec::BitInput bits(source, &source.Fault);
    codec::MemberDecoder decoder(params, heap);
    const codec::CodecStatus status = decoder.Run(bits, windowOut);
    // The window may still hold decoded bytes that the sink has not seen. They are delivered after
    // invalid data too, so the caller gets what was decoded before the error; after any other
    // status nothing more is written.
    const bool flush = status == codec::CodecStatus::StreamEnd || status == codec::CodecStatus::InvalidData;
    if (flush && windowOut.Index > 0 && windowOut.Open()) windowOut.Flush();
    MemberEnd end;
    end.Status = status;
    // The sink is asked only after the last flush, since that flush can still add to the count,
    // overflow the size or meet a write callback that asks to stop.
    end.Produced = sink.Produced();
    end.Size = params.UncompressedSize;
    end.Overflowed = sink.Overflowed();
    end.HeapRefused = heap.RequestsRefused() != 0;
    end.ReadFailed = source.ReadFailed();
    end.WriteStopped = sink.WriteStopped();
    return JudgeMemberEnd(params.Method, end, bits);
}

}  // namespace drelvan::capi

extern "C" int drelvan_decompress_stream(int method, unsigned flags, uint64_t uncompressed_size, drelvan_read_fn read,
                                         void* read_context, drelvan_write_fn write, void* write_context) {
    if (read == nullptr || write == nullptr) return DRELVAN_ERROR_ARGUMENT;
    const int check = drelvan::capi::CheckMember(method, flags);
    if (check != DRELVAN_OK) return check;
    drelvan::codec::MemberParams params;
    // CheckMember has refused methods outside 0 to 0xFFFF, so this cast loses nothing. The cast of
    // flags below keeps the low 16 bits: 0x10002 becomes 2.
    params.Method = static_cast<uint16_t>(method);
    params.Flags = static_cast<uint16_t>(flags);
    params.UncompressedSize = uncompressed_size;
    // A new heap for each call keeps the count of refused requests, which decides between a memory
    // and a data error, to this member alone.
    drelvan::Heap heap;
    return drelvan::capi::DecompressThroughCallbacks(params, read, read_context, write, write_context, heap);
}
