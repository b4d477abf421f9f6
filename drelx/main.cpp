// drelx: lists, tests and extracts ZIP archives of every early method for scripts and
// whole collections, with the option letters and exit statuses of the Unix unzip
// command, on the same archive records, codec and host text as drelvan.

#include <unistd.h>

#include <string>
#include <vector>

#include "drelx/archive_names.h"
#include "drelx/exit_status.h"
#include "drelx/interrupt_watch.h"
#include "drelx/options.h"
#include "drelx/reporter.h"
#include "drelx/run_archive.h"

int main(int argc, char** argv) {
    using namespace drelx;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseOptions(args);
    Reporter report(parsed.Parsed.Quiet, isatty(STDERR_FILENO) == 1);
    if (!parsed.Error.empty()) {
        report.Plain(parsed.Error);
        report.Plain("usage: drelx [options] ARCHIVE [MEMBER...] [-x MEMBER...]; drelx --help tells more");
        return static_cast<int>(ExitStatus::Usage);
    }
    const Options& options = parsed.Parsed;
    if (options.Help) {
        WriteStandardOutput(UsageText());
        return 0;
    }
    if (options.Version) {
        WriteStandardOutput("drelx 1.0 (DRELVAN)\n");
        return 0;
    }

    InterruptWatch interrupts;
    RunContext context(options, report, isatty(STDOUT_FILENO) == 1);
    StatusKeeper status;
    const std::vector<std::string> archives = ResolveArchives(options.Archive);
    if (archives.empty()) {
        report.Error(options.Archive, "", "no such archive (nor with .zip or .ZIP)");
        status.Note(ExitStatus::NotFound);
    }
    for (const std::string& archive : archives) {
        status.Note(RunArchive(archive, context));
        if (status.Status() == ExitStatus::Interrupted || status.Status() == ExitStatus::DiskFull) break;
    }
    if (status.Status() == ExitStatus::Interrupted) report.Plain("interrupted");
    return static_cast<int>(status.Status());
}
