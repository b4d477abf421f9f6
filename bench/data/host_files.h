// Files of this machine as benchmark input: found below a folder, in sorted path order,
// and taken alternately from a text and a binary list so that both kinds weigh alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drelvan::bench {

struct HostFile {
    std::string Path;
    std::uintmax_t Size;
};

// Regular files below root of minSize to maxSize bytes (symbolic links left out), in
// sorted path order.
std::vector<HostFile> CollectFiles(const std::string& root, std::uintmax_t minSize, std::uintmax_t maxSize);

// The contents of files taken from both lists alternately, by bytes, until total bytes
// are taken or both lists are used up; unreadable and empty files are passed over.
std::vector<std::vector<uint8_t>> TakeByBytes(const std::vector<HostFile>& text, const std::vector<HostFile>& binary,
                                              std::uintmax_t total);

// The contents of count files taken from both lists alternately, one from each in turn.
std::vector<std::vector<uint8_t>> TakeByCount(const std::vector<HostFile>& text, const std::vector<HostFile>& binary,
                                              std::size_t count);

}  // namespace drelvan::bench
