// The decoders still on the engine (every other method goes through the codec:
// DecodeMember in engine/member_io.h). Each is called without arguments beyond the
// engine, reads the member's compressed data through NextByte or ReadBits and writes
// through PutByte.
#pragma once

#include "engine/engine_state.h"

namespace drelvan {

void Inflate(Engine& engine);   // method 8

}  // namespace drelvan
