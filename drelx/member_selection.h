// The members of an archive that the command line's patterns select.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "drelx/archive_index.h"
#include "drelx/exit_status.h"
#include "drelx/run_context.h"

namespace drelx {

// The members the patterns select, in archive order; every include pattern that
// matched nothing is reported (11).
std::vector<std::size_t> SelectMembers(const ArchiveIndex& index, const std::string& archive, RunContext& c,
                                       StatusKeeper& status);

}  // namespace drelx
