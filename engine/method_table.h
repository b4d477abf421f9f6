// Method dispatch: the decoder for each compression method, or none.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace drelvan {

using DecoderFunction = void (*)(Engine&);

// The decoder of method, or null for a method this program does not decode.
DecoderFunction DecoderFor(uint16_t method);

}  // namespace drelvan
