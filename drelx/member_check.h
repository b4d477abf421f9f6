// -t and -p: every selected file member decoded and checked, its data kept from
// no one (-t) or written to standard output (-p).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "drelx/archive_file.h"
#include "drelx/archive_index.h"
#include "drelx/exit_status.h"
#include "drelx/run_context.h"

namespace drelx {

ExitStatus CheckMembers(const std::string& archive, const ArchiveFile& file, const ArchiveIndex& index,
                        const std::vector<std::size_t>& selected, RunContext& c, bool toStandardOutput);

}  // namespace drelx
