/*
 * Turns a folder into benchmark input in two steps: CollectFiles lists paths and sizes without
 * opening a file, and TakeByBytes or TakeByCount open listed files one at a time and return their
 * contents without the paths. Both takers walk their two lists front to back, so the order of the
 * lists decides which files are used.
 */
#include "host_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

namespace drelvan::bench {

namespace {

std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file is reported like an unreadable one, so the callers need a single test for
    // both.
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace

std::vector<HostFile> CollectFiles(const std::string& root, std::uintmax_t minSize, std::uintmax_t maxSize) {
    std::vector<HostFile> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        // is_regular_file follows links, so a link to a file passes it and needs the second test.
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        std::uintmax_t size = it->file_size(e2);
        if (e2 || size < minSize || size > maxSize) continue;
        files.push_back({it->path().string(), size});
    }
    // Directory iteration has no specified order; sorting makes a later selection repeatable.
    std::sort(files.begin(), files.end(), [](const HostFile& a, const HostFile& b) { return a.Path < b.Path; });
    return files;
}

std::vector<std::vector<uint8_t>> TakeByBytes(const std::vector<HostFile>& text, const std::vector<HostFile>& binary,
                                              std::uintmax_t total) {
    std::vector<std::vector<uint8_t>> taken;
    std::uintmax_t textBytes = 0, binaryBytes = 0;
    std::size_t ti = 0, bi = 0;
    // Files are taken whole, so the last one may carry the sum past total.
    while (textBytes + binaryBytes < total && (ti < text.size() || bi < binary.size())) {
        // Text goes next while it is not ahead in bytes: with text files of 10 bytes and binary
        // ones of 25 the order is text, binary, text, text, binary.
        bool takeText = bi >= binary.size() || (ti < text.size() && textBytes <= binaryBytes);
        const HostFile& f = takeText ? text[ti++] : binary[bi++];
        auto bytes = ReadWhole(f.Path);
        if (!bytes) continue;
        (takeText ? textBytes : binaryBytes) += bytes->size();
        taken.push_back(std::move(*bytes));
    }
    return taken;
}

std::vector<std::vector<uint8_t>> TakeByCount(const std::vector<HostFile>& text, const std::vector<HostFile>& binary,
                                              std::size_t count) {
    std::vector<std::vector<uint8_t>> taken;
    std::size_t ti = 0, bi = 0;
    bool takeText = true;
    while (taken.size() < count && (ti < text.size() || bi < binary.size())) {
        if (takeText ? ti >= text.size() : bi >= binary.size()) takeText = !takeText;
        const HostFile& f = takeText ? text[ti++] : binary[bi++];
        // Flipped before the read, so an unreadable file still uses up its list's turn.
        takeText = !takeText;
        if (auto bytes = ReadWhole(f.Path)) taken.push_back(std::move(*bytes));
    }
    return taken;
}

}  // namespace drelvan::bench
