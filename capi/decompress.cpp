// One member held in memory: drelvan_decompress.
#include "capi/member_calls.h"
#include "capi/member_end.h"

namespace drelvan::capi {

int DecompressInMemory(const codec::MemberParams& params, const void* in, std::size_t inSize, void* out,
                       std::size_t outSize, std::size_t* outWritten, Heap& heap) {
    HeapBlock<uint8_t> window(heap);
    if (!window.Obtain(codec::kWindowSize)) return DRELVAN_ERROR_MEMORY;
    codec::MemorySource source(in, inSize);
    // The room is the size: a flush that does not fit is taken up to it, and the
    // decoder is stopped.
    codec::BufferSink sink(out, outSize);
    codec::OutputWindow windowOut(window.Get(), sink);
    codec::BitInput bits(source);
    codec::MemberDecoder decoder(params, heap);
    const codec::CodecStatus status = decoder.Run(bits, windowOut);
    // Bytes decoded ahead of invalid data are still flushed to out, so a damaged member yields its
    // readable beginning along with the error.
    const bool flush = status == codec::CodecStatus::StreamEnd || status == codec::CodecStatus::InvalidData;
    if (flush && windowOut.Index > 0 && windowOut.Open()) windowOut.Flush();
    // Set after the flush and for failed members too, so the caller knows how much of out was
    // filled.
    if (outWritten != nullptr) *outWritten = sink.Written();
    MemberEnd end;
    end.Status = status;
    end.Produced = sink.Written();
    end.Size = outSize;
    end.Overflowed = sink.Overflowed();
    end.HeapRefused = heap.RequestsRefused() != 0;
    return JudgeMemberEnd(params.Method, end, bits);
}

}  // namespace drelvan::capi

extern "C" int drelvan_decompress(int method, unsigned flags, const void* in, size_t in_size, void* out,
                                  size_t out_size, size_t* out_written) {
    // Cleared ahead of the checks, so a call refused for its arguments, method or flags, or for
    // lack of a window, reports 0 bytes.
    if (out_written != nullptr) *out_written = 0;
    // A null pointer is accepted with a size of 0, which lets an empty member be decoded without
    // buffers.
    if ((in == nullptr && in_size != 0) || (out == nullptr && out_size != 0)) return DRELVAN_ERROR_ARGUMENT;
    const int check = drelvan::capi::CheckMember(method, flags);
    if (check != DRELVAN_OK) return check;
    drelvan::codec::MemberParams params;
    params.Method = static_cast<uint16_t>(method);
    params.Flags = static_cast<uint16_t>(flags);
    // The room doubles as the expected size, so it must match exactly: a deflated member that ends
    // by itself after 90 bytes in a room of 100 gives DRELVAN_ERROR_DATA, a stored one
    // DRELVAN_ERROR_INPUT_ENDED.
    params.UncompressedSize = out_size;
    drelvan::Heap heap;
    return drelvan::capi::DecompressInMemory(params, in, in_size, out, out_size, out_written, heap);
}
