// The engine's memory never ends the program: a request that cannot be met yields no
// block, and the operation that made it ends with status 8 (dos::kInsufficientMemory).
#pragma once

#include "drelvan/export.h"

namespace drelvan {

// Installs the failure policy (a request that cannot be met yields no block); call it
// once per process, before the first engine call.
DRELVAN_API void InstallHeapFailurePolicy();

}  // namespace drelvan
