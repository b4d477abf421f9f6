// Fuzz target for one method family, chosen at build time (DRELVAN_FUZZ_METHOD: 0
// stored, 1 shrunk, 2 reduced, 6 imploded, 8 deflated), through the public C calls:
// raw member data is decoded from memory with drelvan_decompress and, for one input
// in four (Options bits 1 and 2 set), again through the push stream in pieces of
// input and rooms of output chosen by the input's header (decoder_input.h: the
// variant, the size; the progress and heap bytes choose the pieces and the rooms).
//
// Findings: any sanitizer report, a byte written past the room, a result that is
// not one of the decoding results, DRELVAN_OK with fewer bytes than the size, the
// stream and the one call disagreeing in the result or the bytes, a stream that
// stops making progress, a hang (-timeout) or a blow-up (-rss_limit_mb).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "drelvan/drelvan.h"
#include "fuzz/decoder_input.h"

#ifndef DRELVAN_FUZZ_METHOD
#error "DRELVAN_FUZZ_METHOD must name the method family to fuzz"
#endif

namespace {

// Sizes are taken modulo this, so that the room of a legitimately long member
// costs no more than a fuzzer input should; every window wraps well before it.
constexpr uint32_t kSizeBound = 64u << 10;
constexpr std::size_t kGuardBytes = 16;
constexpr unsigned char kGuard = 0xA5;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "codec fuzzer: %s\n", what);
    std::abort();
}

bool GuardsIntact(const unsigned char* guard) {
    return std::all_of(guard, guard + kGuardBytes, [](unsigned char b) { return b == kGuard; });
}

bool DecodingResult(int result) {
    return result == DRELVAN_OK || result == DRELVAN_ERROR_DATA || result == DRELVAN_ERROR_INPUT_ENDED ||
           result == DRELVAN_ERROR_OUTPUT_FULL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    drelvan::testing::DecoderInput input;
    if (!drelvan::testing::ParseDecoderInput(bytes, size, input)) return -1;

    int method = DRELVAN_FUZZ_METHOD;
    unsigned flags = 0;
    if (method == 2) method = 2 + (input.Variant & 3);
    if (method == 6) flags = input.Variant & 6u;
    const std::size_t outSize = input.UncompressedSize % (kSizeBound + 1);
    // The member's bytes in a buffer of their own, so that a read past them is seen.
    const std::vector<unsigned char> data(input.Data, input.Data + input.DataSize);
    const unsigned char* in = data.empty() ? nullptr : data.data();

    // The room is left unset (a size can be large) but for the guard bytes after it.
    const std::unique_ptr<unsigned char[]> whole(new unsigned char[outSize + kGuardBytes]);
    std::fill_n(whole.get() + outSize, kGuardBytes, kGuard);
    std::size_t written = SIZE_MAX;
    const int result = drelvan_decompress(method, flags, in, data.size(), whole.get(), outSize, &written);
    if (!DecodingResult(result)) Fail("a result that decoding may not end with");
    if (written > outSize || !GuardsIntact(whole.get() + outSize)) Fail("the one call wrote past the room");
    if (result == DRELVAN_OK && written != outSize) Fail("DRELVAN_OK with fewer bytes than the size");

    // The push stream decodes one input in four again, in pieces, and must agree with
    // the one call: it costs more than the one call, and the differential target
    // already holds whole runs against runs in pieces on every input.
    if ((input.Options & 6) != 6) return 0;
    drelvan_stream* stream = nullptr;
    if (drelvan_stream_new(&stream, method, flags, outSize) != DRELVAN_OK) Fail("no stream");
    // Pieces of 0 to 400 bytes (or the whole input at once) and rooms of 1 byte up;
    // longer outputs get larger rooms, so that a run takes a bounded number of calls.
    const std::size_t pieceStep = input.AbortAtProgressCall;
    const std::size_t roomBase = 1 + written / 128;
    const std::size_t roomStep = input.HeapRequests * 37u % 9000;
    // One buffer for the pieces and one for the rooms, each piece copied to the
    // front and the guard bytes laid after each room anew.
    std::vector<unsigned char> pieceBuffer(std::max<std::size_t>(data.size(), 401));
    std::vector<unsigned char> roomBuffer(roomBase + 9000 + kGuardBytes);
    std::size_t taken = 0;
    std::size_t produced = 0;
    int streamResult = DRELVAN_MORE;
    std::size_t idle = 0;
    for (std::size_t call = 0; streamResult == DRELVAN_MORE; ++call) {
        const std::size_t want = pieceStep == 0 ? data.size() : (pieceStep * (call + 1)) % 401;
        const std::size_t n = std::min(want, data.size() - taken);
        const bool ended = taken + n == data.size();
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(taken), n, pieceBuffer.begin());
        const std::size_t room = roomBase + (roomStep * call) % 9000;
        std::fill_n(roomBuffer.begin() + static_cast<std::ptrdiff_t>(room), kGuardBytes, kGuard);
        const unsigned char* at = n == 0 ? nullptr : pieceBuffer.data();
        std::size_t inLeft = n;
        unsigned char* out = roomBuffer.data();
        std::size_t outLeft = room;
        streamResult = drelvan_stream_decode(stream, &at, &inLeft, &out, &outLeft, ended ? 1 : 0);
        if (inLeft > n || outLeft > room || !GuardsIntact(roomBuffer.data() + room)) {
            Fail("the stream wrote past the room");
        }
        const std::size_t wrote = room - outLeft;
        if (produced + wrote > written ||
            !std::equal(roomBuffer.begin(), roomBuffer.begin() + static_cast<std::ptrdiff_t>(wrote),
                        whole.get() + produced)) {
            Fail("the stream's bytes differ from the one call's");
        }
        produced += wrote;
        taken += n - inLeft;
        idle = (n == inLeft && wrote == 0 && (n != 0 || ended)) ? idle + 1 : 0;
        if (idle > 1000) Fail("the stream makes no progress");
    }
    drelvan_stream_free(stream);
    if (streamResult != result) Fail("the stream's result differs from the one call's");
    if (produced != written) Fail("the stream gave fewer bytes than the one call");
    return 0;
}
