// The archives an ARCHIVE argument names: the host path as given when it exists,
// else with .zip or .ZIP added, else, for a wildcard, every file it matches.
#pragma once

#include <string>
#include <vector>

namespace drelx {

// The paths, in order; none when nothing of the name exists.
std::vector<std::string> ResolveArchives(const std::string& argument);

}  // namespace drelx
