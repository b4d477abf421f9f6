// One archive of a drelx run, in the mode the command line chose: its members read,
// selected by the patterns, and listed, tested, written to standard output or
// extracted; every problem said on standard error and its exit status kept.
#pragma once

#include <string>

#include "drelx/exit_status.h"
#include "drelx/run_context.h"

namespace drelx {

// The status of the archive at path (an existing file).
ExitStatus RunArchive(const std::string& path, RunContext& context);

// Writes bytes to standard output; false when it fails.
bool WriteStandardOutput(const std::string& text);

}  // namespace drelx
