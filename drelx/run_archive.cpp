#include "drelx/run_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "codec/member_decoder.h"
#include "drelx/archive_file.h"
#include "drelx/archive_index.h"
#include "drelx/dos_stamp.h"
#include "drelx/interrupt_watch.h"
#include "drelx/listing.h"
#include "drelx/member_names.h"
#include "drelx/pattern.h"
#include "drelx/target_tree.h"
#include "drelx/terminal_input.h"

namespace drelx {
namespace {

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string ErrorText(int error) { return std::strerror(error); }

// The members the patterns select, in archive order; every include pattern that
// matched nothing is reported (11).
std::vector<std::size_t> SelectMembers(const ArchiveIndex& index, const std::string& archive, RunContext& c,
                                       StatusKeeper& status) {
    const Options& o = c.Opts;
    std::vector<bool> used(o.Members.size(), false);
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < index.Members.size(); ++i) {
        const std::string name = Utf8NameOf(index.Members[i]);
        bool take = o.Members.empty();
        for (std::size_t k = 0; k < o.Members.size(); ++k) {
            if (MatchPattern(o.Members[k], name, o.CaseBlind)) {
                used[k] = true;
                take = true;
            }
        }
        if (!take) continue;
        bool excluded = false;
        for (const std::string& pattern : o.Excluded) {
            if (MatchPattern(pattern, name, o.CaseBlind)) excluded = true;
        }
        if (!excluded) selected.push_back(i);
    }
    for (std::size_t k = 0; k < o.Members.size(); ++k) {
        if (!used[k]) {
            c.Report.Warning(archive, "", "no member matches " + o.Members[k]);
            status.Note(ExitStatus::NoMatch);
        }
    }
    return selected;
}

// Why a member cannot be decoded here (its method or its encryption); empty when it can.
std::string Unsupported(const MemberEntry& m) {
    if (m.Encrypted()) return "encrypted: skipped";
    if (!drelvan::codec::IsDecodableMethod(m.Method)) return "method " + MethodName(m.Method) + " is not supported: skipped";
    return {};
}

ExitStatus StatusOfDecode(const DecodeOutcome& outcome) {
    switch (outcome.Result) {
        case DecodeResult::Ok: return ExitStatus::Ok;
        case DecodeResult::Interrupted: return ExitStatus::Interrupted;
        default: return ExitStatus::Damaged;
    }
}

std::string DecodeProblem(const DecodeOutcome& outcome, const MemberEntry& m) {
    switch (outcome.Result) {
        case DecodeResult::BadCrc:
            return "bad CRC " + Hex8(outcome.Crc) + " (should be " + Hex8(m.Crc) + ")";
        case DecodeResult::BadLength:
            return "wrong length: " + std::to_string(outcome.Bytes) + " bytes (should be " +
                   std::to_string(m.UncompressedSize) + ")";
        default:
            return DecodeResultText(outcome.Result);
    }
}

uint64_t TotalSize(const ArchiveIndex& index, const std::vector<std::size_t>& selected) {
    uint64_t total = 0;
    for (const std::size_t i : selected) {
        if (!index.Members[i].IsDirectory()) total += index.Members[i].UncompressedSize;
    }
    return total;
}

// -t and -p: every selected file member decoded into output (nothing for -t).
ExitStatus DecodeAll(const std::string& archive, const ArchiveFile& file, const ArchiveIndex& index,
                     const std::vector<std::size_t>& selected, RunContext& c, bool toStandardOutput) {
    StatusKeeper status;
    std::size_t tested = 0;
    std::size_t failed = 0;
    c.Report.StartProgress(toStandardOutput ? 0 : TotalSize(index, selected));
    for (const std::size_t i : selected) {
        const MemberEntry& m = index.Members[i];
        if (m.IsDirectory()) continue;
        const std::string name = Utf8NameOf(m);
        if (const std::string why = Unsupported(m); !why.empty()) {
            c.Report.Warning(archive, name, why);
            status.Note(ExitStatus::Unsupported);
            continue;
        }
        ++tested;
        int64_t dataOffset = 0;
        std::string why;
        if (!LocateMemberData(file, m, dataOffset, why)) {
            c.Report.Error(archive, name, why);
            status.Note(ExitStatus::Damaged);
            ++failed;
            continue;
        }
        DecodeOutcome outcome;
        if (toStandardOutput) {
            DescriptorOutput out(STDOUT_FILENO);
            outcome = DecodeMemberData(file, m, dataOffset, out, c.Buffers, nullptr);
            if (outcome.Result == DecodeResult::OutputFailed) {
                c.Report.Error(archive, name, "standard output: " + ErrorText(out.WriteError()));
                status.Note(IsNoRoomError(out.WriteError()) ? ExitStatus::DiskFull : ExitStatus::Damaged);
                break;
            }
        } else {
            DiscardOutput out;
            outcome = DecodeMemberData(file, m, dataOffset, out, c.Buffers, &c.Report);
            c.Report.MemberDone(m.UncompressedSize);
        }
        if (outcome.Result == DecodeResult::Interrupted) {
            status.Note(ExitStatus::Interrupted);
            break;
        }
        if (outcome.Result != DecodeResult::Ok) {
            c.Report.Error(archive, name, DecodeProblem(outcome, m));
            status.Note(StatusOfDecode(outcome));
            ++failed;
        } else if (!toStandardOutput) {
            c.Report.Info(archive, name, "OK");
        }
    }
    c.Report.EndProgress();
    if (!toStandardOutput && status.Status() != ExitStatus::Interrupted) {
        if (failed == 0) {
            c.Report.Info(archive, "", "no errors in " + std::to_string(tested) + (tested == 1 ? " member" : " members"));
        } else {
            c.Report.Error(archive, "", "errors in " + std::to_string(failed) + " of " + std::to_string(tested) +
                                            (tested == 1 ? " member" : " members"));
        }
    }
    return status.Status();
}

enum class Decision { Write, Skip, Interrupted };

// Decides about an existing file at path (the reply r may change it): by -o and -n,
// by the replies All and None, or by asking on the terminal.
Decision DecideOverwrite(const std::string& archive, const std::string& name, TargetPath& path, int root,
                         UniqueFd& parent, RunContext& c, StatusKeeper& status) {
    for (;;) {
        if (EntryAt(parent.Get(), path.Leaf) == EntryKind::None) return Decision::Write;
        switch (c.Replace) {
            case Overwrite::Always: return Decision::Write;
            case Overwrite::Never:
                c.Report.Info(archive, name, JoinPath(path) + " exists: skipped");
                return Decision::Skip;
            case Overwrite::Ask: break;
        }
        if (!InputIsTerminal()) {
            c.Report.Warning(archive, name,
                             JoinPath(path) + " exists: skipped (no terminal to ask; -o replaces, -n skips)");
            status.Note(ExitStatus::Warning);
            return Decision::Skip;
        }
        c.Report.Ask("replace " + c.Report.Shown(JoinPath(path)) + "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
        const std::optional<std::string> reply = ReadReplyLine();
        if (InterruptWatch::Interrupted()) return Decision::Interrupted;
        if (!reply) {
            c.Replace = Overwrite::Never;  // the end of input: no one answers any more
            continue;
        }
        const std::string& r = *reply;
        if (r == "y" || r == "Y" || r == "yes") return Decision::Write;
        if (r == "n" || r == "no") return Decision::Skip;
        if (r == "A") {
            c.Replace = Overwrite::Always;
            return Decision::Write;
        }
        if (r == "N") {
            c.Replace = Overwrite::Never;
            return Decision::Skip;
        }
        if (r == "r") {
            c.Report.Ask("new name: ");
            const std::optional<std::string> typed = ReadReplyLine();
            if (InterruptWatch::Interrupted()) return Decision::Interrupted;
            if (!typed) return Decision::Skip;
            TargetPath renamed;
            std::string why;
            if (!SplitTargetPath(*typed, renamed, why)) {
                c.Report.Warning(archive, name, "cannot use the new name: " + why);
                continue;
            }
            UniqueFd newParent;
            if (const int error = OpenParentDirectory(root, renamed, newParent, why); error != 0) {
                c.Report.Warning(archive, name, why + ": " + ErrorText(error));
                continue;
            }
            path = std::move(renamed);
            parent = std::move(newParent);
            continue;
        }
        // Any other reply: ask again.
    }
}

// One directory entry: the directory and its parents made.
void ExtractDirectory(const std::string& archive, const std::string& name, const TargetPath& path, int root,
                      RunContext& c, StatusKeeper& status) {
    UniqueFd parent;
    std::string why;
    if (const int error = OpenParentDirectory(root, path, parent, why); error != 0) {
        c.Report.Warning(archive, name, why + ": " + ErrorText(error));
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    const int error = MakeDirectoryAt(parent.Get(), path.Leaf);
    if (error == EEXIST) {
        c.Report.Warning(archive, name, "a file stands where the directory " + JoinPath(path) + " would go: kept");
        status.Note(ExitStatus::Warning);
    } else if (error != 0) {
        c.Report.Warning(archive, name, "cannot make the directory " + JoinPath(path) + ": " + ErrorText(error));
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
    } else {
        c.Report.Info(archive, name, "created " + JoinPath(path) + "/");
    }
}

// One file member: decoded into a temporary file beside its name, renamed onto it
// when complete and good.
void ExtractFile(const std::string& archive, const ArchiveFile& file, const MemberEntry& m, const std::string& name,
                 TargetPath path, int root, RunContext& c, StatusKeeper& status) {
    if (const std::string why = Unsupported(m); !why.empty()) {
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
        c.Report.Warning(archive, name, why + ": " + ErrorText(error) + ": not extracted");
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    switch (DecideOverwrite(archive, name, path, root, parent, c, status)) {
        case Decision::Write: break;
        case Decision::Skip: return;
        case Decision::Interrupted: status.Note(ExitStatus::Interrupted); return;
    }
    mode_t existingMode = 0;
    const EntryKind existing = EntryAt(parent.Get(), path.Leaf, &existingMode);
    if (existing == EntryKind::Directory) {
        c.Report.Warning(archive, name, "a directory stands at " + JoinPath(path) + ": not replaced");
        status.Note(ExitStatus::Warning);
        return;
    }
    const bool keepMode = existing == EntryKind::Other && S_ISREG(existingMode);
    TemporaryOutput out;
    if (const int error = out.Create(parent.Get(), path.Leaf, keepMode ? (existingMode & 07777) : 0666); error != 0) {
        c.Report.Warning(archive, name, "cannot create " + JoinPath(path) + ": " + ErrorText(error));
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    const DecodeOutcome outcome = DecodeMemberData(file, m, dataOffset, out, c.Buffers, &c.Report);
    c.Report.MemberDone(m.UncompressedSize);
    if (outcome.Result == DecodeResult::Interrupted) {
        status.Note(ExitStatus::Interrupted);
        return;
    }
    if (outcome.Result == DecodeResult::OutputFailed) {
        const int error = out.WriteError();
        c.Report.Error(archive, name, "cannot write " + JoinPath(path) + ": " + ErrorText(error));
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
    const bool stamped = DosStampToTime(ReadDosStamp(m.ModDate, m.ModTime), modified);
    if (const int error = out.Commit(stamped, modified); error != 0) {
        c.Report.Warning(archive, name, "cannot create " + JoinPath(path) + ": " + ErrorText(error));
        status.Note(IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning);
        return;
    }
    c.Report.Info(archive, name, "extracted " + JoinPath(path));
}

ExitStatus ExtractAll(const std::string& archive, const ArchiveFile& file, const ArchiveIndex& index,
                      const std::vector<std::size_t>& selected, RunContext& c) {
    StatusKeeper status;
    UniqueFd root;
    if (const int error = OpenTargetRoot(c.Opts.TargetDir, root); error != 0) {
        c.Report.Error(archive, "", "cannot open the target directory " + c.Opts.TargetDir + ": " + ErrorText(error));
        return IsNoRoomError(error) ? ExitStatus::DiskFull : ExitStatus::Warning;
    }
    c.Report.StartProgress(TotalSize(index, selected));
    for (const std::size_t i : selected) {
        const MemberEntry& m = index.Members[i];
        const std::string name = Utf8NameOf(m);
        const bool directory = m.IsDirectory();
        if (directory && c.Opts.JunkPaths) continue;
        TargetPath path;
        std::string why;
        if (!SplitTargetPath(c.Opts.LowerCase ? LowerIfAllUpper(name) : name, path, why)) {
            c.Report.Warning(archive, name, why + ": not extracted");
            status.Note(ExitStatus::Warning);
            continue;
        }
        if (path.StrippedRoot) {
            c.Report.Warning(archive, name, "leading / or drive letter dropped");
            status.Note(ExitStatus::Warning);
        }
        if (c.Opts.JunkPaths) path.Directories.clear();
        if (directory) {
            ExtractDirectory(archive, name, path, root.Get(), c, status);
        } else {
            ExtractFile(archive, file, m, name, std::move(path), root.Get(), c, status);
        }
        const ExitStatus now = status.Status();
        if (now == ExitStatus::Interrupted || now == ExitStatus::DiskFull) break;
    }
    c.Report.EndProgress();
    return status.Status();
}

}  // namespace

bool WriteStandardOutput(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0) {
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
        c.Report.Error(path, "", "cannot open the archive: " + ErrorText(error));
        return ExitStatus::NotFound;
    }
    ArchiveIndex index;
    switch (ReadArchiveIndex(file, index)) {
        case IndexResult::Read: break;
        case IndexResult::NotArchive:
            c.Report.Error(path, "", "not a ZIP archive: neither an end record nor a local header");
            return ExitStatus::NotFound;
        case IndexResult::ReadFailed:
            c.Report.Error(path, "", "the archive cannot be read: " + ErrorText(errno));
            return ExitStatus::Damaged;
    }
    StatusKeeper status;
    status.Note(index.Status);
    for (const std::string& problem : index.Problems) {
        if (index.Status == ExitStatus::Damaged) {
            c.Report.Error(path, "", problem);
        } else {
            c.Report.Warning(path, "", problem);
        }
    }
    if (index.Members.empty() && !index.Recovered && c.Opts.RunMode != Mode::Comment) {
        c.Report.Warning(path, "", "the archive holds no members");
        status.Note(ExitStatus::Warning);
    }
    if (c.Opts.RunMode == Mode::Comment) {
        WriteStandardOutput(CommentText(index, c.OutputTerminal));
        return status.Status();
    }
    const std::vector<std::size_t> selected = SelectMembers(index, path, c, status);
    switch (c.Opts.RunMode) {
        case Mode::List:
        case Mode::Verbose:
            if (c.Opts.Json) {
                WriteStandardOutput(JsonListing(path, index, selected));
            } else {
                ListingRequest request;
                request.Verbose = c.Opts.RunMode == Mode::Verbose;
                request.Header = c.Opts.Quiet == 0;
                request.Terminal = c.OutputTerminal;
                WriteStandardOutput(TextListing(path, index, selected, request));
            }
            break;
        case Mode::Test: status.Note(DecodeAll(path, file, index, selected, c, false)); break;
        case Mode::Pipe: status.Note(DecodeAll(path, file, index, selected, c, true)); break;
        case Mode::Extract: status.Note(ExtractAll(path, file, index, selected, c)); break;
        case Mode::Comment: break;
    }
    if (InterruptWatch::Interrupted()) status.Note(ExitStatus::Interrupted);
    return status.Status();
}

}  // namespace drelx
