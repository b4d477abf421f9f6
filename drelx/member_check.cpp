/*
 * Decodes the selected file members one after another, to standard output or into an output that
 * discards them, and notes each problem in one exit status. A member that is unsupported, cannot
 * be located or fails its checks is reported and the loop goes on; an interrupt or a failed write
 * to standard output ends it.
 */
#include "drelx/member_check.h"

#include <unistd.h>

#include "drelx/member_names.h"
#include "drelx/member_problems.h"
#include "drelx/target_tree.h"

namespace drelx {

ExitStatus CheckMembers(const std::string& archive, const ArchiveFile& file, const ArchiveIndex& index,
                        const std::vector<std::size_t>& selected, RunContext& c, bool toStandardOutput) {
    StatusKeeper status;
    std::size_t tested = 0;
    std::size_t failed = 0;
    c.Report.StartProgress(toStandardOutput ? 0 : SelectedFileBytes(index, selected));
    for (const std::size_t i : selected) {
        const MemberEntry& m = index.Members[i];
        if (m.IsDirectory()) continue;
        const std::string name = Utf8NameOf(m);
        if (const std::string why = UnsupportedReason(m); !why.empty()) {
            c.Report.Warning(archive, name, why);
            status.Note(ExitStatus::Unsupported);
            continue;
        }
        // Counted after the unsupported members have been passed over: with five files, one
        // unsupported and one damaged, the summary says errors in 1 of 4 members.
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
                c.Report.Error(archive, name, "standard output: " + ErrnoText(out.WriteError()));
                status.Note(IsNoRoomError(out.WriteError()) ? ExitStatus::DiskFull : ExitStatus::Damaged);
                // Ends the loop, not just this member, because later members would go to the same
                // descriptor.
                break;
            }
        } else {
            DiscardOutput out;
            outcome = DecodeMemberData(file, m, dataOffset, out, c.Buffers, &c.Report);
            // Given the size from the index whatever the outcome, even when decoding broke off
            // early.
            c.Report.MemberDone(m.UncompressedSize);
        }
        if (outcome.Result == DecodeResult::Interrupted) {
            status.Note(ExitStatus::Interrupted);
            break;
        }
        // With standard output, the decoded bytes have already been written by the time a bad
        // length or CRC is found here.
        if (outcome.Result != DecodeResult::Ok) {
            c.Report.Error(archive, name, DecodeProblem(outcome, m));
            status.Note(StatusOfDecode(outcome));
            ++failed;
        } else if (!toStandardOutput) {
            c.Report.Info(archive, name, "OK");
        }
    }
    c.Report.EndProgress();
    // After an interrupt the counts cover only part of the selection, so no summary is given.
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

}  // namespace drelx
