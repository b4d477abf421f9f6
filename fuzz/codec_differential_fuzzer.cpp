// Differential fuzz target of the codec: every input is decoded by the quick and the
// plain path of its decoder, whole and in pieces of input and output room drawn from
// the input itself (one byte at a time among them), and all runs must agree in the
// bytes, the status, the input position and the heap blocks left. The header
// (decoder_input.h) chooses the method family in the high bits of Options (0 stored,
// 1 shrunk, 2 reduced, 3 imploded, 4 deflated), the variant, the size and a heap
// shortage.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "codec/member_decoder.h"
#include "fixtures/codec_run.h"
#include "fuzz/decoder_input.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "codec differential fuzzer: %s\n", what);
    std::abort();
}

// Output is bounded by stopping the sink, so that long members cost no more than
// short ones.
constexpr std::size_t kOutputBound = 96 << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    using namespace drelvan;
    testing::DecoderInput input;
    if (!testing::ParseDecoderInput(bytes, size, input)) return -1;
    static const uint16_t kFamilies[5] = {codec::kMethodStored, codec::kMethodShrunk, codec::kMethodReducedFirst,
                                          codec::kMethodImploded, codec::kMethodDeflated};
    codec::MemberParams params;
    params.Method = kFamilies[(input.Options >> 4) % 5];
    if (params.Method == codec::kMethodReducedFirst) params.Method = static_cast<uint16_t>(2 + (input.Variant & 3));
    if (params.Method == codec::kMethodImploded) params.Flags = static_cast<uint16_t>(input.Variant & 6);
    params.UncompressedSize = input.UncompressedSize;
    const std::vector<uint8_t> data(input.Data, input.Data + input.DataSize);

    testing::CodecRunOptions options;
    options.StopAfter = kOutputBound;
    if (input.HeapRequests != 0) options.HeapRequests = input.HeapRequests - 1u;
    const testing::CodecRunResult quick = testing::RunCodec(params, data, options);

    std::vector<testing::CodecRunOptions> others;
    testing::CodecRunOptions plain = options;
    plain.Path = codec::DecodePath::Plain;
    others.push_back(plain);
    // Pieces from the variant and the size bytes, so that the fuzzer steers them too.
    testing::CodecRunOptions pieces = options;
    for (int i = 0; i < 8; ++i) {
        pieces.Pieces.push_back((bytes[(3 + i) % 8] * 7u + static_cast<unsigned>(i)) % 97);
        pieces.Rooms.push_back((bytes[(5 + i) % 8] * 131u + static_cast<unsigned>(i) * 977u) % 9000);
    }
    others.push_back(pieces);
    testing::CodecRunOptions plainPieces = pieces;
    plainPieces.Path = codec::DecodePath::Plain;
    others.push_back(plainPieces);
    if (data.size() <= 512) {
        testing::CodecRunOptions ones = options;
        ones.Pieces = {1};
        ones.Rooms = {1};
        ones.StopAfter = 16 << 10;
        others.push_back(ones);
    }
    std::vector<testing::CodecRunResult> runs;
    for (const auto& other : others) {
        runs.push_back(testing::RunCodec(params, data, other));
        const testing::CodecRunResult& run = runs.back();
        // One-byte runs are cut shorter; compare what both produced.
        const bool cut = other.Pieces == std::vector<std::size_t>{1};
        if (run.Status != quick.Status && !cut) Fail("the status differs");
        if (run.HeapBlocksLeft != 0 || quick.HeapBlocksLeft != 0) Fail("heap blocks left behind");
        if (cut) {
            const std::size_t n = std::min(run.Output.size(), quick.Output.size());
            if (!std::equal(run.Output.begin(), run.Output.begin() + static_cast<std::ptrdiff_t>(n), quick.Output.begin()))
                Fail("the bytes differ (one-byte pieces)");
            continue;
        }
        if (run.Output != quick.Output) Fail("the bytes differ");
        if (run.InputFetched != quick.InputFetched || run.BitsHeld != quick.BitsHeld) Fail("the input position differs");
        if (run.Exhausted != quick.Exhausted) Fail("the end of input differs");
    }
    // Inflate's quick path pauses for input and room where the plain path does.
    if (params.Method == codec::kMethodDeflated && runs[1].Pauses != runs[2].Pauses)
        Fail("the paths pause at different points");
    if (quick.Status == codec::CodecStatus::NeedInput || quick.Status == codec::CodecStatus::NeedOutput)
        Fail("a decoder waited on a whole buffer");
    return 0;
}
