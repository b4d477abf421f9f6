/*
 * Decides whether a member is written, skipped or the run stopped when its target name may be
 * taken. Each pass of the loop looks at the current name, applies the standing answer in the
 * RunContext, and only then asks. A rename replaces path and parent and goes round again, so the
 * new name is checked like the first.
 */
#include "drelx/overwrite_question.h"

#include <optional>

#include "drelx/interrupt_watch.h"
#include "drelx/member_problems.h"
#include "drelx/terminal_input.h"

namespace drelx {

Decision DecideOverwrite(const std::string& archive, const std::string& name, TargetPath& path, int root,
                         UniqueFd& parent, RunContext& c, StatusKeeper& status) {
    for (;;) {
        // A free name is written whatever Replace says. EntryAt does not follow links, so a
        // dangling symbolic link counts as existing.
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
        // This comes before the test for a missing reply: if Ctrl-C ended the read without one, it
        // would pass for the end of input and set Never.
        if (InterruptWatch::Interrupted()) return Decision::Interrupted;
        if (!reply) {
            c.Replace = Overwrite::Never;  // the end of input: no one answers any more
            // The next pass reaches the Never case, which reports the skip.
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
            // The new directory is opened into a local, so after a failure path and parent still
            // belong together and the question is put again for the old name.
            UniqueFd newParent;
            if (const int error = OpenParentDirectory(root, renamed, newParent, why); error != 0) {
                c.Report.Warning(archive, name, why + ": " + ErrnoText(error));
                continue;
            }
            path = std::move(renamed);
            parent = std::move(newParent);
            continue;
        }
        // Any other reply: ask again.
    }
}

}  // namespace drelx
