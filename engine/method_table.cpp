#include "engine/method_table.h"

#include "engine/member_io.h"

namespace drelvan {
namespace {

constexpr DecoderFunction kDecoders[9] = {
    DecodeMember,  // 0 stored
    DecodeMember,  // 1 shrunk
    DecodeMember,  // 2 reduced, factor 1
    DecodeMember,  // 3 reduced, factor 2
    DecodeMember,  // 4 reduced, factor 3
    DecodeMember,  // 5 reduced, factor 4
    DecodeMember,  // 6 imploded
    nullptr,     // 7 (tokenized: not decoded)
    DecodeMember,  // 8 deflated
};

}  // namespace

DecoderFunction DecoderFor(uint16_t method) { return method < 9 ? kDecoders[method] : nullptr; }

}  // namespace drelvan
