// One archive of a drelx run, in the mode the command line chose: its members read,
// selected by the patterns, and listed, tested, written to standard output or
// extracted; every problem said on standard error and its exit status kept.
#pragma once

#include <string>

#include "drelx/exit_status.h"
#include "drelx/member_decode.h"
#include "drelx/options.h"
#include "drelx/reporter.h"

namespace drelx {

// What lasts from one archive to the next.
struct RunContext {
    RunContext(const Options& options, Reporter& reporter, bool outputTerminal)
        : Opts(options), Report(reporter), OutputTerminal(outputTerminal), Replace(options.Replace) {}
    const Options& Opts;
    Reporter& Report;
    bool OutputTerminal;  // standard output is a terminal
    Overwrite Replace;    // changed by the replies All and None
    DecodeBuffers Buffers;
};

// The status of the archive at path (an existing file).
ExitStatus RunArchive(const std::string& path, RunContext& context);

// Writes bytes to standard output; false when it fails.
bool WriteStandardOutput(const std::string& text);

}  // namespace drelx
