/*
 * Opens a host file read-only and reads it by absolute offset with pread, so calls share no file
 * position. The length taken at Open bounds each later read, and ReadAt is ReadSomeAt with an
 * all-or-nothing answer.
 */
#include "drelx/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace drelx {

ArchiveFile::~ArchiveFile() {
    if (fd_ >= 0) close(fd_);
}

int ArchiveFile::Open(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st = {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return EISDIR;
    }
    // The old descriptor is given up only here, so a failed Open leaves the object on the file it
    // had.
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    // Anything but a regular file, such as a pipe, counts as empty, so reads from it give 0 bytes.
    size_ = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    return 0;
}

long long ArchiveFile::ReadSomeAt(int64_t offset, void* buffer, std::size_t count) const {
    if (offset < 0 || offset >= size_) return 0;
    if (static_cast<uint64_t>(size_ - offset) < count) count = static_cast<std::size_t>(size_ - offset);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd_, static_cast<char*>(buffer) + done, count - done, offset + static_cast<int64_t>(done));
        if (n < 0) {
            // A signal that arrives before any byte was read is no failure.
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

bool ArchiveFile::ReadAt(int64_t offset, void* buffer, std::size_t count) const {
    if (offset < 0 || offset > size_ || static_cast<uint64_t>(size_ - offset) < count) return false;
    return ReadSomeAt(offset, buffer, count) == static_cast<long long>(count);
}

}  // namespace drelx
