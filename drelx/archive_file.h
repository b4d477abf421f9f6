// An archive opened by its host path, read by position only: every read is checked
// against the file's length, so nothing outside the file is ever asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drelx {

class ArchiveFile {
public:
    ArchiveFile() = default;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile();

    // 0, or the errno of the failure (EISDIR for a directory).
    int Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    int64_t Size() const { return size_; }

    // Reads count bytes at offset; false when they do not all lie in the file or the
    // read fails.
    bool ReadAt(int64_t offset, void* buffer, std::size_t count) const;
    // Reads up to count bytes at offset (fewer at the end of the file); -1 when the
    // read fails.
    long long ReadSomeAt(int64_t offset, void* buffer, std::size_t count) const;

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

}  // namespace drelx
