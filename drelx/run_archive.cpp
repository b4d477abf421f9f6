/*
 * Takes one archive from opening to its final status: the index is read, its problems are
 * reported, members are selected and the mode's work is done. An archive that cannot be opened or
 * indexed returns at once. After that, statuses are noted in one StatusKeeper, which gives the
 * result.
 */
#include "drelx/run_archive.h"

#include <unistd.h>

#include <cerrno>

#include "drelx/archive_file.h"
#include "drelx/archive_index.h"
#include "drelx/extraction.h"
#include "drelx/interrupt_watch.h"
#include "drelx/listing.h"
#include "drelx/member_check.h"
#include "drelx/member_problems.h"
#include "drelx/member_selection.h"

namespace drelx {

bool WriteStandardOutput(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0) {
            // Other signals only cause a retry, but after an interrupt the write is given up, so a
            // blocked output cannot keep the program from ending.
            if (errno == EINTR && !InterruptWatch::Interrupted()) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

ExitStatus RunArchive(const std::string& path, RunContext& c) {
    ArchiveFile file;
    if (const int error = file.Open(path); error != 0) {
        c.Report.Error(path, "", "cannot open the archive: " + ErrnoText(error));
        return ExitStatus::NotFound;
    }
    ArchiveIndex index;
    switch (ReadArchiveIndex(file, index)) {
        case IndexResult::Read: break;
        case IndexResult::NotArchive:
            c.Report.Error(path, "", "not a ZIP archive: neither an end record nor a local header");
            return ExitStatus::NotFound;
        case IndexResult::ReadFailed:
            c.Report.Error(path, "", "the archive cannot be read: " + ErrnoText(errno));
            return ExitStatus::Damaged;
    }
    StatusKeeper status;
    status.Note(index.Status);
    for (const std::string& problem : index.Problems) {
        // The index has one status for all its problems, so they are all reported as errors or all
        // as warnings.
        if (index.Status == ExitStatus::Damaged) {
            c.Report.Error(path, "", problem);
        } else {
            c.Report.Warning(path, "", problem);
        }
    }
    // Comment mode is left out because an archive without members can still have a comment to
    // show.
    if (index.Members.empty() && !index.Recovered && c.Opts.RunMode != Mode::Comment) {
        c.Report.Warning(path, "", "the archive holds no members");
        status.Note(ExitStatus::Warning);
    }
    // This returns before the selection, so member patterns given with -z are neither matched nor
    // reported as unmatched.
    if (c.Opts.RunMode == Mode::Comment) {
        WriteStandardOutput(CommentText(index, c.OutputTerminal));
        return status.Status();
    }
    // Selection may itself note NoMatch, and the mode still runs on whatever was selected, even on
    // nothing.
    const std::vector<std::size_t> selected = SelectMembers(index, path, c, status);
    switch (c.Opts.RunMode) {
        case Mode::List:
        case Mode::Verbose:
            if (c.Opts.Json) {
                WriteStandardOutput(JsonListing(path, index, selected));
            } else {
                ListingRequest request;
                request.Verbose = c.Opts.RunMode == Mode::Verbose;
                // A single -q already drops the header of the text listing; the JSON form takes no
                // such setting.
                request.Header = c.Opts.Quiet == 0;
                request.Terminal = c.OutputTerminal;
                WriteStandardOutput(TextListing(path, index, selected, request));
            }
            break;
        // Test and Pipe make the same call and differ only in the last argument, which is true
        // when the data is to be written out.
        case Mode::Test: status.Note(CheckMembers(path, file, index, selected, c, false)); break;
        case Mode::Pipe: status.Note(CheckMembers(path, file, index, selected, c, true)); break;
        case Mode::Extract: status.Note(ExtractAll(path, file, index, selected, c)); break;
        // Handled by the return above; the case only completes the switch.
        case Mode::Comment: break;
    }
    // Asked once more after the work, so that an interrupt during any of the modes reaches the
    // status.
    if (InterruptWatch::Interrupted()) status.Note(ExitStatus::Interrupted);
    return status.Status();
}

}  // namespace drelx
