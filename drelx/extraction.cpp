/*
 * Writes the selected members of one archive below a target directory. ExtractAll opens the root,
 * turns each name into a target path and passes it to ExtractDirectory or ExtractFile, which open
 * the parent directory relative to that root. Failures are reported and noted in one shared
 * StatusKeeper instead of being returned, and ExtractAll reads it after each member to decide
 * whether to go on. A file passes its checks, the overwrite decision, decoding and Commit in that
 * order.
 */
#include "drelx/extraction.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "drelx/dos_stamp.h"
#include "drelx/member_names.h"
#include "drelx/member_problems.h"
#include "drelx/overwrite_question.h"
#include "drelx/target_tree.h"

namespace drelx {
namespace {

// One directory entry: the directory and its parents made.
void ExtractDirectory(const std::string& archive, const std::string& name, const TargetPath& path, int root,
                      RunContext& c, StatusKeeper& status) {
    UniqueFd parent;
    std::string why;
    if (const int error = OpenParentDirectory(root, path, parent, why); error != 0) {
        c.Report.Warning(archive, name, why + ": " + ErrnoText(error));
        // Lack of room is kept apart from other errors because it ends the whole run in
        // ExtractAll, while a warning costs only this entry.
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    const int error = MakeDirectoryAt(parent.Get(), path.Leaf);
    if (error == EEXIST) {
        c.Report.Warning(archive, name, "a file stands where the directory " + JoinPath(path) + " would go: kept");
        status.Note(ExitStatus::Warning);
    } else if (error != 0) {
        c.Report.Warning(archive, name, "cannot make the directory " + JoinPath(path) + ": " + ErrnoText(error));
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
    } else {
        c.Report.Info(archive, name, "created " + JoinPath(path) + "/");
    }
}

// One file member: decoded into a temporary file beside its name, renamed onto it
// when complete and good.
void ExtractFile(const std::string& archive, const ArchiveFile& file, const MemberEntry& m, const std::string& name,
                 TargetPath path, int root, RunContext& c, StatusKeeper& status) {
    // Method, encryption and data position are checked before the target is touched, so a member
    // that cannot be decoded creates no parent directories and raises no overwrite question.
    if (const std::string why = UnsupportedReason(m); !why.empty()) {
        c.Report.Warning(archive, name, why);
        status.Note(ExitStatus::Unsupported);
        return;
    }
    int64_t dataOffset = 0;
    std::string why;
    if (!LocateMemberData(file, m, dataOffset, why)) {
        c.Report.Error(archive, name, why);
        status.Note(ExitStatus::Damaged);
        return;
    }
    UniqueFd parent;
    if (const int error = OpenParentDirectory(root, path, parent, why); error != 0) {
        c.Report.Warning(archive, name, why + ": " + ErrnoText(error) + ": not extracted");
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    switch (DecideOverwrite(archive, name, path, root, parent, c, status)) {
        case Decision::Write: break;
        case Decision::Skip: return;
        case Decision::Interrupted: status.Note(ExitStatus::Interrupted); return;
    }
    mode_t existingMode = 0;
    // Looked up only now, with path and parent as the overwrite decision left them.
    const EntryKind existing = EntryAt(parent.Get(), path.Leaf, &existingMode);
    if (existing == EntryKind::Directory) {
        c.Report.Warning(archive, name, "a directory stands at " + JoinPath(path) + ": not replaced");
        status.Note(ExitStatus::Warning);
        return;
    }
    // A regular file that is replaced hands its permission bits to the new one: mode 0100755
    // masked with 07777 gives 0755. Anything else starts from 0666.
    const bool keepMode = existing == EntryKind::Other && S_ISREG(existingMode);
    TemporaryOutput out;
    if (const int error = out.Create(parent.Get(), path.Leaf, keepMode ? (existingMode & 07777) : 0666); error != 0) {
        c.Report.Warning(archive, name, "cannot create " + JoinPath(path) + ": " + ErrnoText(error));
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    const DecodeOutcome outcome = DecodeMemberData(file, m, dataOffset, out, c.Buffers, &c.Report);
    c.Report.MemberDone(m.UncompressedSize);
    // An interruption and a failed write say nothing about the member's data, so they are sorted
    // out before the remaining results are reported as decoding problems. None of these returns
    // reaches Commit, so a file already at the target keeps its content.
    if (outcome.Result == DecodeResult::Interrupted) {
        status.Note(ExitStatus::Interrupted);
        return;
    }
    if (outcome.Result == DecodeResult::OutputFailed) {
        const int error = out.WriteError();
        c.Report.Error(archive, name, "cannot write " + JoinPath(path) + ": " + ErrnoText(error));
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    if (outcome.Result != DecodeResult::Ok) {
        c.Report.Error(archive, name,
                       DecodeProblem(outcome, m) + ": not extracted" + (existing != EntryKind::None ? ", the file kept" : ""));
        status.Note(StatusOfDecode(outcome));
        return;
    }
    std::time_t modified = 0;
    // An impossible stamp does not stop the extraction; stamped is then false and tells Commit so.
    const bool stamped = DosStampToTime(ReadDosStamp(m.ModDate, m.ModTime), modified);
    if (const int error = out.Commit(stamped, modified); error != 0) {
        c.Report.Warning(archive, name, "cannot create " + JoinPath(path) + ": " + ErrnoText(error));
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    c.Report.Info(archive, name, "extracted " + JoinPath(path));
}

}  // namespace

ExitStatus ExtractAll(const std::string& archive, const ArchiveFile& file, const ArchiveIndex& index,
                      const std::vector<std::size_t>& selected, RunContext& c) {
    StatusKeeper status;
    UniqueFd root;
    if (const int error = OpenTargetRoot(c.Opts.TargetDir, root); error != 0) {
        c.Report.Error(archive, "", "cannot open the target directory " + c.Opts.TargetDir + ": " + ErrnoText(error));
        return IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning;
    }
    c.Report.StartProgress(SelectedFileBytes(index, selected));
    for (const std::size_t i : selected) {
        const MemberEntry& m = index.Members[i];
        const std::string name = Utf8NameOf(m);
        const bool directory = m.IsDirectory();
        // Without paths a directory entry has nothing to contribute, so it is passed over without
        // a message.
        if (directory && c.Opts.JunkPaths) continue;
        TargetPath path;
        std::string why;
        // Lower-casing affects only the target path; reports keep the name as the archive has it.
        if (!SplitTargetPath(c.Opts.LowerCase ? LowerIfAllUpper(name) : name, path, why)) {
            c.Report.Warning(archive, name, why + ": not extracted");
            status.Note(ExitStatus::Warning);
            continue;
        }
        if (path.StrippedRoot) {
            c.Report.Warning(archive, name, "leading / or drive letter dropped");
            status.Note(ExitStatus::Warning);
        }
        // Cleared only after the split, so a name that SplitTargetPath refuses is refused here
        // too. Members from different directories can now share a target, and the later one then
        // meets the overwrite decision.
        if (c.Opts.JunkPaths) path.Directories.clear();
        if (directory) {
            ExtractDirectory(archive, name, path, root.Get(), c, status);
        } else {
            ExtractFile(archive, file, m, name, std::move(path), root.Get(), c, status);
        }
        const ExitStatus now = status.Status();
        // These two are the highest severities, so an earlier damaged member cannot hide them in
        // the kept status. Leaving by break, not return, still ends the progress display.
        if (now == ExitStatus::Interrupted || now == ExitStatus::DiskFull) break;
    }
    c.Report.EndProgress();
    return status.Status();
}

}  // namespace drelx
