// The decoders: each is called without arguments beyond the engine, reads the
// member's compressed data through NextByte or ReadBits and writes through PutByte.
#pragma once

#include "engine/engine_state.h"

namespace drelvan {

void Unshrink(Engine& engine);  // method 1
void Inflate(Engine& engine);   // method 8

}  // namespace drelvan
