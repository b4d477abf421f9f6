// The decoders still on the engine (stored and shrunk members go through the codec:
// DecodeMember in engine/member_io.h). Each is called without arguments beyond the
// engine, reads the member's compressed data through NextByte or ReadBits and writes
// through PutByte.
#pragma once

#include "engine/engine_state.h"

namespace drelvan {

void Expand(Engine& engine);    // methods 2 to 5
void Explode(Engine& engine);   // method 6
void Inflate(Engine& engine);   // method 8

}  // namespace drelvan
