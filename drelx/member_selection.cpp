/*
 * Walks the members once, testing each name in UTF-8 against the include patterns and then the
 * exclude patterns, and returns the positions of those kept.
 */
#include "drelx/member_selection.h"

#include "drelx/member_names.h"
#include "drelx/pattern.h"

namespace drelx {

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
                // There is no break after a match: a later pattern that also fits this name must
                // be marked too, or it would be reported as matching nothing.
                used[k] = true;
                take = true;
            }
        }
        if (!take) continue;
        bool excluded = false;
        for (const std::string& pattern : o.Excluded) {
            if (MatchPattern(pattern, name, o.CaseBlind)) excluded = true;
        }
        // An excluded member has already marked its include patterns, so `a*` with `-x a*` may
        // select nothing without a warning.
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

}  // namespace drelx
