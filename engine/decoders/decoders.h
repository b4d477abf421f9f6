// The decoders: each is called without arguments beyond the engine, reads the
// member's compressed data through NextByte or ReadBits and writes through PutByte.
#pragma once

#include "engine/engine_state.h"

namespace drelvan {

void Unshrink(Engine& engine);  // method 1
void Expand(Engine& engine);    // methods 2 to 5
void Explode(Engine& engine);   // method 6

}  // namespace drelvan
