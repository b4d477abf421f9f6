// DRELVAN: lists, tests and extracts ZIP archives from a DOS-style console.

#include "engine/engine_state.h"
#include "frontend/command_line.h"
#include "frontend/front_end.h"
#include "frontend/run_job.h"
#include "support/heap.h"
#include "support/platform.h"

int main(int argc, char** argv) {
    using namespace drelvan;
    InstallHeapFailurePolicy();
    InstallInterruptHandler();

    // One engine and one front-end state for the whole run. Static, so that they live
    // until the program ends through Terminate and release their blocks then.
    static Engine engine;
    static FrontEnd frontEnd;
    EngineInit(engine);
    if (argc > 1) frontEnd.Arguments.assign(argv + 1, argv + argc);
    // The host's character set, read once from the locale, and whether the output is
    // a terminal decide how archive text is shown and how file names are made.
    frontEnd.Output = ConsoleOutput{ReadHostCharset(), ConsoleIsTerminal()};
    frontEnd.Console.ReadLine = [charset = frontEnd.Output.Charset](std::size_t capacity) {
        return ConsoleReadLine(capacity, charset);
    };

    PrintBanner(frontEnd);
    if (ParseCommandLine(frontEnd)) RunJob(frontEnd, engine);
    Terminate(0);
}
