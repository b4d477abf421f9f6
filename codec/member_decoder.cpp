/*
 * Maps a member's method number to one of five decoders, built once in the constructor, and sends
 * each Run to it by visiting the variant.
 */
#include "codec/member_decoder.h"

namespace drelvan::codec {

// Method 7 lies between the two tests and is refused.
bool IsDecodableMethod(uint16_t method) { return method <= kMethodImploded || method == kMethodDeflated; }

MemberDecoder::MemberDecoder(const MemberParams& params, Heap& heap, DecodePath path) {
    switch (params.Method) {
        case kMethodShrunk:
            state_.emplace<UnshrinkDecoder>(params, heap, path);
            break;
        case kMethodReducedFirst:  // reduced, factors 1 to 4
        case 3:
        case 4:
        case kMethodReducedLast:
            state_.emplace<ExpandDecoder>(params, heap, path);
            break;
        case kMethodImploded:
            state_.emplace<ExplodeDecoder>(params, heap, path);
            break;
        case kMethodDeflated:
            state_.emplace<InflateDecoder>(heap, path == DecodePath::Quick);
            break;
        // Method 0 lands here, but so does any number IsDecodableMethod refuses, so the caller has
        // to test the method first.
        default:
            state_.emplace<StoredDecoder>();
            break;
    }
}

CodecStatus MemberDecoder::Run(BitInput& in, OutputWindow& out) {
    return std::visit(
        [&](auto& decoder) -> CodecStatus {
            using Decoder = std::decay_t<decltype(decoder)>;
            // This decoder gets the sink itself, so its bytes leave the window's Index and
            // BytesOut unchanged.
            if constexpr (std::is_same_v<Decoder, StoredDecoder>) {
                return decoder.Run(in.In, out.Target());
            } else {
                return decoder.Run(in, out);
            }
        },
        state_);
}

}  // namespace drelvan::codec
