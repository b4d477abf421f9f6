#include "codec/member_decoder.h"

namespace drelvan::codec {

bool IsDecodableMethod(uint16_t method) { return method <= kMethodImploded || method == kMethodDeflated; }

MemberDecoder::MemberDecoder(const MemberParams& params, Heap& heap, DecodePath path) {
    switch (params.Method) {
        case kMethodDeflated:
            state_.emplace<InflateDecoder>(params, heap, path);
            break;
        default:
            state_.emplace<StoredDecoder>();
            break;
    }
}

CodecStatus MemberDecoder::Run(BitInput& in, OutputWindow& out) {
    return std::visit(
        [&](auto& decoder) -> CodecStatus {
            using Decoder = std::decay_t<decltype(decoder)>;
            if constexpr (std::is_same_v<Decoder, StoredDecoder>) {
                return decoder.Run(in.In, out.Target());
            } else {
                return decoder.Run(in, out);
            }
        },
        state_);
}

}  // namespace drelvan::codec
