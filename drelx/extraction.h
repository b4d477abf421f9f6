// Extraction: every selected member made below the target directory, directories
// as directories, files through a temporary file renamed onto their name when they
// are complete and good.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "drelx/archive_file.h"
#include "drelx/archive_index.h"
#include "drelx/exit_status.h"
#include "drelx/run_context.h"

namespace drelx {

ExitStatus ExtractAll(const std::string& archive, const ArchiveFile& file, const ArchiveIndex& index,
                      const std::vector<std::size_t>& selected, RunContext& c);

}  // namespace drelx
