// The run flow after the command line: open the archive, run one job (view, test
// or extract) with the engine's option bits and hooks set for it, and write the
// final message chosen by the status the job left.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/engine_state.h"
#include "frontend/front_end.h"

namespace drelvan {

// The final message for a status (by its remainder modulo 10000); empty for none.
std::string_view FinalMessage(uint16_t status);

// Opens fe.ZipFileName with engine, runs the job and writes the final message.
// The caller then ends the program with exit code 0.
void RunJob(FrontEnd& fe, Engine& engine);

}  // namespace drelvan
