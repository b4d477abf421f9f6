// Fuzz target for one method family of the codec, chosen at build time
// (DRELVAN_FUZZ_METHOD: 0 stored, 1 shrunk, 2 reduced, 6 imploded, 8 deflated): raw
// member data is decoded from memory through the quick path into a sink that keeps
// nothing but a count. The input's header (decoder_input.h) chooses the method
// variant, the uncompressed size, a sink that asks to stop and a heap shortage.
//
// Findings: any sanitizer report, a heap block left behind, a status that the method
// may not end with, a hang (-timeout) or a blow-up (-rss_limit_mb).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/bit_input.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "codec/source.h"
#include "fuzz/decoder_input.h"
#include "support/heap.h"

#ifndef DRELVAN_FUZZ_METHOD
#error "DRELVAN_FUZZ_METHOD must name the method family to fuzz"
#endif

namespace drelvan {
namespace {

// Output beyond this makes the sink stop the decoder, so that a legitimately huge
// member cannot pass for a hang; every window wraps well before it.
constexpr std::size_t kOutputBound = 256 << 10;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "codec fuzzer: %s\n", what);
    std::abort();
}

class CountingSink final : public codec::Sink {
public:
    explicit CountingSink(std::size_t stopAt) : stopAt_(stopAt) {}
    codec::SinkAnswer Take(const uint8_t*, std::size_t size) override {
        Count += size;
        return {size, Count >= stopAt_ && size != 0};
    }
    std::size_t Count = 0;

private:
    std::size_t stopAt_;
};

}  // namespace
}  // namespace drelvan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    using namespace drelvan;
    testing::DecoderInput input;
    if (!testing::ParseDecoderInput(bytes, size, input)) return -1;

    codec::MemberParams params;
    params.Method = DRELVAN_FUZZ_METHOD;
    if (params.Method == codec::kMethodReducedFirst) params.Method = static_cast<uint16_t>(2 + (input.Variant & 3));
    if (params.Method == codec::kMethodImploded) params.Flags = static_cast<uint16_t>(input.Variant & 6);
    params.UncompressedSize = input.UncompressedSize;

    Heap heap;
    if (input.HeapRequests != 0) heap.SetRequestLimit(input.HeapRequests - 1u);
    const std::size_t stopAt = input.AbortAtProgressCall != 0 ? input.AbortAtProgressCall * 4096u : kOutputBound;
    CountingSink sink(stopAt);
    std::vector<uint8_t> window(codec::kWindowSize);
    codec::CodecStatus status;
    {
        codec::MemorySource source(input.Data, input.DataSize);
        codec::OutputWindow out(window.data(), sink);
        codec::BitInput in(source);
        codec::MemberDecoder decoder(params, heap);
        status = decoder.Run(in, out);
        if (status == codec::CodecStatus::StreamEnd && out.Index > 0) out.Flush();
    }
    switch (status) {
        case codec::CodecStatus::StreamEnd:
            break;
        case codec::CodecStatus::InvalidData:
            if (params.Method != codec::kMethodDeflated) Fail("invalid data from a decoder other than Inflate");
            break;
        case codec::CodecStatus::NoMemory:
            if (input.HeapRequests == 0) Fail("no memory without a shortage");
            break;
        case codec::CodecStatus::SinkStopped:
            if (sink.Count < stopAt) Fail("stopped without the sink asking");
            break;
        case codec::CodecStatus::NeedInput:
        case codec::CodecStatus::NeedOutput:
            Fail("a decoder on a whole buffer waited");
    }
    if (heap.BlocksInUse() != 0) Fail("heap blocks left behind");
    return 0;
}
