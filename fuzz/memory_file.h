// The fuzz input as a file the engine can open by name: an anonymous in-memory file,
// reopened through /proc/self/fd so that every open starts at offset 0 and owns its
// own descriptor, exactly like an archive on disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace drelvan::testing {

class MemoryFile {
public:
    MemoryFile() {
        fd_ = memfd_create("drelvan-fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { close(fd_); }

    // Replaces the file's contents by size bytes.
    void Fill(const uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }

    // A DOS-style name of at most 79 characters under which OpenForRead finds the file.
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// The lowest free descriptor number; a descriptor leaked since an earlier call raises it.
inline int LowestFreeDescriptor() {
    int probe = dup(2);
    if (probe < 0) std::abort();
    close(probe);
    return probe;
}

}  // namespace drelvan::testing
