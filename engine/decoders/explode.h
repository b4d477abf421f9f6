// Explode (method 6), declared in decoders.h, and its bit-by-bit twin: both decode
// the same bytes; Explode resolves most codes through lookup tables, ExplodeLinear
// searches every code linearly. Tests hold the two against each other.
#pragma once

#include "engine/engine_state.h"

namespace drelvan {

// Explode with the linear Shannon-Fano search only.
void ExplodeLinear(Engine& engine);

}  // namespace drelvan
