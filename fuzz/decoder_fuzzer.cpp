// Fuzz target for one decoder, chosen at build time (DRELVAN_FUZZ_DECODER names it):
// raw member data goes through the decoder exactly as the extraction driver prepares a
// member, into the null device. The input's header (decoder_input.h) chooses the
// method variant, the sizes, an OnProgress refusal and a heap shortage.
//
// Findings: any sanitizer report, a heap block or descriptor left behind, a status
// that no decoder may leave, a hang (-timeout) or a blow-up (-rss_limit_mb).
#include <cstdio>
#include <cstdlib>

#include "engine/decoders/decoders.h"
#include "engine/engine_state.h"
#include "engine/member_io.h"
#include "fuzz/decoder_input.h"
#include "fuzz/memory_file.h"
#include "support/heap.h"

#ifndef DRELVAN_FUZZ_DECODER
#error "DRELVAN_FUZZ_DECODER must name the decoder to fuzz"
#endif

namespace drelvan {
namespace {

// Output beyond this makes OnProgress refuse (the member then ends as the input already
// buffered runs out), so that a legitimately huge member cannot pass for a hang and
// time goes to decoding paths rather than to long outputs. Every window wraps well
// before it.
constexpr int64_t kOutputBound = 256 << 10;

enum class Kind { Unshrink, Expand, Explode, Inflate };

Kind KindOf(void (*decoder)(Engine&)) {
    return decoder == &Unshrink ? Kind::Unshrink
           : decoder == &Expand ? Kind::Expand
           : decoder == &Explode ? Kind::Explode
                                 : Kind::Inflate;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "decoder fuzzer: %s\n", what);
    std::abort();
}

bool StatusAllowed(uint16_t status) {
    switch (status) {
        case 0:
        case dos::kInsufficientMemory:
        case ecUserAbort:
        case ecFormatError:
            return true;
        default:
            return false;
    }
}

}  // namespace
}  // namespace drelvan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    using namespace drelvan;
    testing::DecoderInput input;
    if (!testing::ParseDecoderInput(bytes, size, input)) return -1;

    static testing::MemoryFile file;
    // Measured per input: the fuzzer itself may open descriptors between inputs.
    const int freeDescriptor = testing::LowestFreeDescriptor();
    file.Fill(input.Data, input.DataSize);

    void (*decoder)(Engine&) = &DRELVAN_FUZZ_DECODER;
    const Kind kind = KindOf(decoder);
    Engine e;
    EngineInit(e);
    switch (kind) {
        case Kind::Unshrink: e.CurrentHeader.Method = 1; break;
        case Kind::Expand: e.CurrentHeader.Method = static_cast<uint16_t>(2 + (input.Variant & 3)); break;
        case Kind::Explode:
            e.CurrentHeader.Method = 6;
            e.CurrentHeader.Flags = static_cast<uint16_t>(input.Variant & 6);
            break;
        case Kind::Inflate: e.CurrentHeader.Method = 8; break;
    }
    e.CurrentHeader.UncompressedSize = input.UncompressedSize;
    e.CurrentHeader.CompressedSize = static_cast<uint32_t>(input.DataSize + ((input.Options & 1) ? 1000 : 0));

    uint32_t calls = 0;
    e.OnProgress = [&](uint32_t, uint32_t) {
        ++calls;
        if (input.AbortAtProgressCall != 0 && calls == input.AbortAtProgressCall) return false;
        return e.BytesOut <= kOutputBound;
    };

    const std::size_t blocksBefore = HeapBlocksInUse();
    {
        HeapBlock<uint8_t> window(kOutWindowSize);
        HeapBlock<uint8_t> inputBuffer(kInBufferSize);
        if (!window || !inputBuffer) Fail("no memory for the member buffers");
        if (OpenForRead(e.ArchiveFile, file.Path()) != 0) Fail("cannot open the input");
        if (CreateOrTruncate(e.OutputFile, "NUL") != 0) Fail("cannot open the null device");
        e.OutWindow = window.Get();
        e.InBuffer = inputBuffer.Get();
        ResetMemberIo(e);

        const std::size_t blocksHeld = HeapBlocksInUse();
        if (input.HeapRequests != 0) SetHeapRequestLimit(input.HeapRequests - 1u);
        decoder(e);
        SetHeapRequestLimit(std::nullopt);
        if (HeapBlocksInUse() != blocksHeld) Fail("the decoder left heap blocks behind");
        if (e.OutIndex > 0 && e.StatusCode == 0) FlushOutput(e);

        if (!StatusAllowed(e.StatusCode)) {
            std::fprintf(stderr, "decoder fuzzer: status %u\n", e.StatusCode);
            std::abort();
        }
        if (e.StatusCode == dos::kInsufficientMemory && input.HeapRequests == 0) Fail("status 8 without a shortage");
        if (e.StatusCode == ecUserAbort && calls == 0) Fail("status 2926 without a refusal");
        if (kind != Kind::Inflate && e.StatusCode == ecFormatError) Fail("status 9964 from a decoder other than Inflate");
        CloseFile(e.OutputFile);
        CloseFile(e.ArchiveFile);
        e.OutWindow = nullptr;
        e.InBuffer = nullptr;
    }
    if (HeapBlocksInUse() != blocksBefore) Fail("heap blocks left behind");
    if (testing::LowestFreeDescriptor() != freeDescriptor) Fail("a descriptor was left open");
    return 0;
}
