// Temporary files that replace an existing file once complete (support/platform.h).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "support/platform.h"
#include "support/platform_interrupt.h"

namespace drelvan {
namespace {

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file that writing to host would change: host itself, or the file a symbolic link
// leads to, so that the link stays and the file it names gets the new contents.
bool ResolveTarget(const std::string& host, std::string& target) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) {
        target = host;
        return true;
    }
    char resolved[PATH_MAX];
    if (realpath(host.c_str(), resolved) == nullptr) return false;
    target = resolved;
    return true;
}

// The old file's owner where the host allows it (root may give any, others only their
// own groups; otherwise the file stays owned by whoever runs the program, as a new file
// would be), then its permission bits, without set-user and set-group, which a write
// to the old file would have cleared as well.
void TakeOwnerAndMode(int fd, const struct stat& old) {
    bool owned = fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    bool moded = fchmod(fd, old.st_mode & 0777) == 0;  // else it keeps mode 0600
    static_cast<void>(owned);
    static_cast<void>(moded);
}

uint16_t RenameError(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EBUSY:
        case EISDIR: return dos::kAccessDenied;
        case EROFS: return dos::kWriteProtected;
        case ENOSPC:
        case EDQUOT: return dos::kShortWrite;
        default: return dos::kWriteFault;
    }
}

}  // namespace

uint16_t TemporaryFile::Create(FileHandle& file, std::string_view name, NameCharset charset) {
    Remove();
    CloseFile(file);
    std::string host;
    if (uint16_t err = HostPath(name, host, charset)) return err;
    if (NamesNullDevice(name)) return dos::kFileNotFound;
    std::string target;
    struct stat old;
    if (!ResolveTarget(host, target) || stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        return dos::kFileNotFound;
    }
    // A file that may not be written is not replaced either, even where its directory
    // would allow the rename.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return dos::kAccessDenied;

    std::string pattern = DirectoryOf(target) + "/.drelvan-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    int fd = -1;
    int slot = -1;
    {
        // The file and the note that a Ctrl-C must remove it come into being together.
        platform_detail::InterruptsHeld held;
        fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            return errno == EMFILE || errno == ENFILE ? dos::kTooManyOpenFiles : dos::kAccessDenied;
        }
        slot = platform_detail::RememberTemporary(path.data());
        if (slot < 0) {
            close(fd);
            unlink(path.data());
            return dos::kAccessDenied;
        }
    }
    TakeOwnerAndMode(fd, old);

    directories_ = charset.Directories;
    host_ = path.data();
    target_ = std::move(target);
    slot_ = slot;
    file.fd_ = fd;
    file.nullDevice_ = false;
    file.isOutput_ = false;
    return 0;
}

uint16_t TemporaryFile::Replace() {
    if (host_.empty()) return dos::kFileNotFound;
    int err = 0;
    {
        platform_detail::InterruptsHeld held;
        if (rename(host_.c_str(), target_.c_str()) != 0) {
            err = errno;
            unlink(host_.c_str());
        }
        platform_detail::ForgetTemporary(slot_);
    }
    if (directories_ != nullptr) directories_->NoteGone(host_);
    directories_ = nullptr;
    host_.clear();
    target_.clear();
    slot_ = -1;
    return err == 0 ? 0 : RenameError(err);
}

void TemporaryFile::Remove() {
    if (host_.empty()) return;
    {
        platform_detail::InterruptsHeld held;
        unlink(host_.c_str());
        platform_detail::ForgetTemporary(slot_);
    }
    if (directories_ != nullptr) directories_->NoteGone(host_);
    directories_ = nullptr;
    host_.clear();
    target_.clear();
    slot_ = -1;
}

}  // namespace drelvan
