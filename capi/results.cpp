// The texts of the results, the library's version and the CRC-32 call.
#include <cstddef>
#include <cstdint>

#include "codec/crc32.h"
#include "drelvan/drelvan.h"

extern "C" {

// The texts are string literals, so the caller must not free them; a value outside the list gets a
// text too, not null.
const char* drelvan_result_text(int result) {
    switch (result) {
        case DRELVAN_OK:
            return "ok";
        case DRELVAN_MORE:
            return "more input or output room needed";
        case DRELVAN_ERROR_DATA:
            return "invalid data";
        case DRELVAN_ERROR_INPUT_ENDED:
            return "input ended early";
        case DRELVAN_ERROR_OUTPUT_FULL:
            return "output would not fit";
        case DRELVAN_ERROR_METHOD:
            return "unsupported method";
        case DRELVAN_ERROR_ENCRYPTED:
            return "encrypted member";
        case DRELVAN_ERROR_MEMORY:
            return "no memory";
        case DRELVAN_ERROR_READ:
            return "the read callback failed";
        case DRELVAN_ERROR_WRITE_STOPPED:
            return "the write callback asked to stop";
        case DRELVAN_ERROR_ARGUMENT:
            return "invalid argument";
        default:
            return "unknown result";
    }
}

const char* drelvan_version(void) { return DRELVAN_VERSION_STRING; }

// The crc passed in and returned is the complemented value. Complementing it on entry restores the
// running state, so a result can be passed back in to continue over the next buffer. Start with 0,
// which becomes 0xFFFFFFFF; a size of 0 returns crc unchanged.
uint32_t drelvan_crc32(uint32_t crc, const void* data, size_t size) {
    uint32_t c = ~crc;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The codec's CRC counts in 32 bits; longer buffers go in pieces.
    constexpr size_t kPiece = size_t{1} << 30;
    while (size != 0) {
        // A buffer of 2.5 GiB goes in pieces of 1, 1 and 0.5 GiB, so the cast to 32 bits below
        // loses nothing.
        const size_t n = size < kPiece ? size : kPiece;
        drelvan::codec::UpdateCrc(c, bytes, static_cast<uint32_t>(n));
        bytes += n;
        size -= n;
    }
    return ~c;
}

}  // extern "C"
