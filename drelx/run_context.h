// What lasts from one archive of a drelx run to the next: the options, the reporter,
// the replies All and None, and the decoding buffers.
#pragma once

#include "drelx/member_decode.h"
#include "drelx/options.h"
#include "drelx/reporter.h"

namespace drelx {

struct RunContext {
    RunContext(const Options& options, Reporter& reporter, bool outputTerminal)
        : Opts(options), Report(reporter), OutputTerminal(outputTerminal), Replace(options.Replace) {}
    const Options& Opts;
    Reporter& Report;
    bool OutputTerminal;  // standard output is a terminal
    Overwrite Replace;    // changed by the replies All and None
    DecodeBuffers Buffers;
};

}  // namespace drelx
