// Unshrink (method 1), declared in decoders.h, and its plain twin: both decode the
// same bytes with the same flushes; Unshrink reads codes from a wide local buffer and
// writes whole strings, UnshrinkPlain reads every code with ReadBits and writes every
// byte with PutByte. Tests hold the two against each other.
#pragma once

#include "engine/engine_state.h"

namespace drelvan {

// Unshrink one code and one byte at a time.
void UnshrinkPlain(Engine& engine);

}  // namespace drelvan
