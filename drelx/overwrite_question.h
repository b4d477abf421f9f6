// What to do about a file that exists where a member goes: by -o and -n, by the
// replies All and None given before, or by asking on the terminal, where the reply r
// gives the member another name.
#pragma once

#include <string>

#include "drelx/exit_status.h"
#include "drelx/member_names.h"
#include "drelx/run_context.h"
#include "drelx/target_tree.h"

namespace drelx {

enum class Decision { Write, Skip, Interrupted };

// path and parent (its directory below root) may be changed by a rename. Without a
// terminal to ask the file is skipped, reported, and status notes 1.
Decision DecideOverwrite(const std::string& archive, const std::string& name, TargetPath& path, int root,
                         UniqueFd& parent, RunContext& c, StatusKeeper& status);

}  // namespace drelx
