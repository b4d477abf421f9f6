// Archives written by an independent encoder: the program is called as
// `PROGRAM create ARCHIVE -m METHOD FILE...` in the folder that holds the files, so that
// the archive holds their plain names.
#pragma once

#include <string>
#include <vector>

namespace drelvan::bench {

// Runs the encoder with its standard output and error discarded; true when it exits
// with status 0 and the archive exists.
bool RunPeerCreate(const std::string& program, const std::string& folder, const std::string& archive,
                   const std::string& method, const std::vector<std::string>& names);

}  // namespace drelvan::bench
