// One member's decoder, chosen by its ZIP method: the method table of the codec.
// The decoder's state lives here, so that Run can stop where the input or the
// output room runs out and go on at the next call.
#pragma once

#include <cstdint>
#include <type_traits>
#include <variant>

#include "codec/bit_input.h"
#include "codec/codec_status.h"
#include "codec/expand.h"
#include "codec/explode.h"
#include "codec/inflate.h"
#include "codec/output_window.h"
#include "codec/stored.h"
#include "codec/unshrink.h"
#include "support/heap.h"

namespace drelvan::codec {

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodShrunk = 1;
inline constexpr uint16_t kMethodReducedFirst = 2;  // factor 1; 3, 4, 5 are factors 2 to 4
inline constexpr uint16_t kMethodReducedLast = 5;
inline constexpr uint16_t kMethodImploded = 6;
inline constexpr uint16_t kMethodDeflated = 8;

// What a decoder needs to know of its member.
struct MemberParams {
    uint16_t Method = 0;
    uint16_t Flags = 0;             // general-purpose bits: 1 and 2 choose the implode variant
    uint64_t UncompressedSize = 0;  // where Expand and Explode stop
};

// True for the methods the codec decodes: 0 to 6 and 8.
bool IsDecodableMethod(uint16_t method);

// Each decoder has one body over two readers: the quick one (wide bit buffer, block
// copies) and the plain one (a byte, a bit field, a byte of output at a time), which
// stays to be held against it. Both give the same bytes, status and input position.
enum class DecodePath : uint8_t { Quick, Plain };

class MemberDecoder {
public:
    // A decoder for params.Method, which must be decodable. Tables and windows come
    // from heap when the decoder first runs.
    MemberDecoder(const MemberParams& params, Heap& heap, DecodePath path = DecodePath::Quick);

    // Decodes as far as the input and the output room allow. Stored data goes to the
    // window's sink directly; every other method writes through the window. The
    // caller flushes what is left in the window after StreamEnd.
    CodecStatus Run(BitInput& in, OutputWindow& out);

private:
    std::variant<StoredDecoder, UnshrinkDecoder, ExpandDecoder, ExplodeDecoder, InflateDecoder> state_;
};

}  // namespace drelvan::codec
