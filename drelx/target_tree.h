// Files and directories below the target directory, made with plain POSIX calls
// relative to directory descriptors: every component is opened with O_NOFOLLOW, so a
// symbolic link already present in the target is never followed, and no name leaves
// the target. A file is written to a temporary file in its own directory and renamed
// over its name only when it is complete; until then its owner removes it on every
// other path (a failed write, a bad CRC, Ctrl-C).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "drelx/member_decode.h"
#include "drelx/member_names.h"

namespace drelx {

// An open descriptor, closed by its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens (making it and its parents when missing) the target directory, a host path
// used as given. 0 or an errno.
int OpenTargetRoot(const std::string& path, UniqueFd& root);

// Opens the directory of path below root, making the missing components. 0, or an
// errno with why naming the component (ELOOP or ENOTDIR: a link or a file stands there).
int OpenParentDirectory(int root, const TargetPath& path, UniqueFd& parent, std::string& why);

enum class EntryKind { None, Directory, Other };
// What stands at name in dir (a symbolic link is Other, never followed).
EntryKind EntryAt(int dir, const std::string& name, mode_t* mode = nullptr);

// Makes the directory name in dir. 0, EEXIST when something other than a directory
// stands there, or another errno.
int MakeDirectoryAt(int dir, const std::string& name);

// The temporary file of one member.
class TemporaryOutput final : public MemberOutput {
public:
    TemporaryOutput() = default;
    ~TemporaryOutput() { Discard(); }

    // Makes an empty temporary file in dir for the file name, with the permission
    // bits mode (less the umask). 0 or an errno.
    int Create(int dir, const std::string& name, mode_t mode);
    bool Write(const uint8_t* data, std::size_t size) override;
    // The errno of the write that failed, 0 while none has.
    int WriteError() const { return writeError_; }
    // Sets the modification time (when stamped), closes the file and renames it onto
    // its name. 0 or an errno; the temporary file is gone either way.
    int Commit(bool stamped, std::time_t modified);
    // Removes the temporary file, if any.
    void Discard();

private:
    int dir_ = -1;
    UniqueFd fd_;
    std::string temporary_;
    std::string name_;
    int writeError_ = 0;
};

// Data written to a descriptor (standard output for -p), EINTR retried.
class DescriptorOutput final : public MemberOutput {
public:
    explicit DescriptorOutput(int fd) : fd_(fd) {}
    bool Write(const uint8_t* data, std::size_t size) override;
    int WriteError() const { return writeError_; }

private:
    int fd_;
    int writeError_ = 0;
};

// Nothing kept: the test of a member.
class DiscardOutput final : public MemberOutput {
public:
    bool Write(const uint8_t*, std::size_t) override { return true; }
};

// True for the errors of a write that found no room (ENOSPC, EDQUOT, EFBIG).
bool IsNoRoomError(int error);

}  // namespace drelx
