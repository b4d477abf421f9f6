/*
 * Opens and creates files below a target root through directory descriptors instead of whole
 * paths. OpenTargetRoot gives the root, OpenParentDirectory walks from it to a member's directory,
 * and TemporaryOutput writes there under a temporary name that Commit changes to the final one.
 * Functions returning int give 0 or an errno value.
 */
#include "drelx/target_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "drelx/interrupt_watch.h"

namespace drelx {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Release empties the other object before Reset closes the old descriptor, so exactly one
    // owner remains. Self-assignment must do nothing.
    if (this != &other) Reset(other.Release());
    return *this;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

int OpenTargetRoot(const std::string& path, UniqueFd& root) {
    const std::string dir = path.empty() ? std::string(".") : path;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Make the missing directories, each prefix in turn.
        for (std::size_t i = 1; i <= dir.size(); ++i) {
            // Stops at each slash and at the end: `out/a/b` makes out, out/a and out/a/b. Starting
            // at 1 keeps a leading slash from giving an empty prefix.
            if (i < dir.size() && dir[i] != '/') continue;
            const std::string prefix = dir.substr(0, i);
            // An existing prefix is no error here; if it is not a directory, a later step or the
            // open below fails.
            if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        }
        fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return errno;
    root.Reset(fd);
    return 0;
}

int OpenParentDirectory(int root, const TargetPath& path, UniqueFd& parent, std::string& why) {
    // Works on a duplicate, because the loop closes each directory as it moves on and the caller's
    // root must stay open. With no directories in the path, the duplicate itself becomes the
    // parent.
    UniqueFd current(fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!current.IsOpen()) return errno;
    std::string walked;
    for (const std::string& component : path.Directories) {
        walked += component;
        // One component at a time, since O_NOFOLLOW covers only the last part of a path; a single
        // open of the whole path would follow links in the middle. This relies on components
        // without slashes.
        int fd = openat(current.Get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // EEXIST means something else made the name since the failed open. The second open
            // uses the same flags, so a link put there is refused as well.
            if (mkdirat(current.Get(), component.c_str(), 0777) != 0 && errno != EEXIST) {
                // Saved before the text is built, because an allocation may change errno.
                const int error = errno;
                why = "cannot make the directory " + walked;
                return error;
            }
            fd = openat(current.Get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP || error == ENOTDIR) {
                why = walked + " is a symbolic link or a file, not a directory";
            } else {
                why = "cannot open the directory " + walked;
            }
            return error;
        }
        current.Reset(fd);
        walked += "/";
    }
    parent = std::move(current);
    return 0;
}

EntryKind EntryAt(int dir, const std::string& name, mode_t* mode) {
    struct stat st = {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::None;
    if (mode != nullptr) *mode = st.st_mode;
    return S_ISDIR(st.st_mode) ? EntryKind::Directory : EntryKind::Other;
}

int MakeDirectoryAt(int dir, const std::string& name) {
    if (mkdirat(dir, name.c_str(), 0777) == 0) return 0;
    const int error = errno;
    // An existing directory counts as success. A symbolic link to a directory does not, because
    // EntryAt looks at the link itself.
    if (error == EEXIST) return EntryAt(dir, name) == EntryKind::Directory ? 0 : EEXIST;
    return error;
}

int TemporaryOutput::Create(int dir, const std::string& name, mode_t mode) {
    // Removes an unfinished file left by an earlier Create, so one object never owns two.
    Discard();
    // A name of its own in the target's directory: the process id and a count tried
    // until one is free.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".drelx-%ld-%u.tmp", static_cast<long>(getpid()), attempt);
        std::string candidate = suffix;
        // O_EXCL fails on any existing name, so an opened file is always newly made. Only that
        // failure moves on to the next number.
        const int fd = openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_.Reset(fd);
            // The directory descriptor is borrowed, not duplicated: it must stay open until Commit
            // or Discard.
            dir_ = dir;
            temporary_ = std::move(candidate);
            name_ = name;
            writeError_ = 0;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

bool TemporaryOutput::Write(const uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd_.Get(), data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                if (InterruptWatch::Interrupted()) {
                    writeError_ = EINTR;
                    return false;
                }
                continue;
            }
            writeError_ = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int TemporaryOutput::Commit(bool stamped, std::time_t modified) {
    // An empty name means there is no file to commit: none was created, or it was already
    // committed or discarded.
    if (temporary_.empty()) return EBADF;
    if (stamped) {
        struct timespec times[2] = {};
        // Leaves the access time alone. The stamp goes on after the last write, which would change
        // it, and before the close, which ends the use of the descriptor.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = modified;
        futimens(fd_.Get(), times);
    }
    // Released first, so that Discard cannot close the same number again after a failed close.
    const int fd = fd_.Release();
    if (close(fd) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    // The rename stays within one directory and replaces an existing target in one step, so the
    // old file remains until the new one is complete. It comes after the close because that can
    // still report a write error.
    if (renameat(dir_, temporary_.c_str(), dir_, name_.c_str()) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    temporary_.clear();
    return 0;
}

void TemporaryOutput::Discard() {
    // May be called at any time and repeatedly: without a descriptor or a name it does nothing.
    fd_.Reset();
    if (!temporary_.empty()) {
        unlinkat(dir_, temporary_.c_str(), 0);
        temporary_.clear();
    }
}

bool DescriptorOutput::Write(const uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd_, data + done, size - done);
        if (n < 0) {
            // A signal other than an interrupt only repeats the write; after an interrupt
            // writeError_ holds EINTR.
            if (errno == EINTR && !InterruptWatch::Interrupted()) continue;
            writeError_ = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A full disk, an exhausted quota and a file over the size limit count alike.
bool IsNoRoomError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace drelx
