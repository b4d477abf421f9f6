#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "support/local_time.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/platform_interrupt.h"

namespace drelvan {
namespace {

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

bool IsNullDeviceName(std::string_view name) { return SameIgnoringCase(name, "NUL"); }

// True for a name that ends in a dot and holds something else than dots.
bool DropsTrailingDot(std::string_view name) {
    return name.size() >= 2 && name.back() == '.' && name.find_first_not_of('.') != std::string_view::npos;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of directory dir whose name equals component ignoring case, if any, read
// from the directory itself.
bool ScanCaseBlind(const std::string& dir, std::string_view component, std::string& found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    bool ok = false;
    while (struct dirent* entry = readdir(d)) {
        if (SameIgnoringCase(entry->d_name, component)) {
            found = entry->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

// DOS reads a name that ends in a dot as one with an empty extension: `NOEXT.` is
// `NOEXT`. Where nothing of the name as given exists, the entry of directory dir named
// like component without its final dot (exactly, else case-blind), if any. Names made
// only of dots are left alone.
bool FindWithoutTrailingDot(const std::string& dir, std::string_view component, std::string& found) {
    if (!DropsTrailingDot(component)) return false;
    std::string_view bare = component.substr(0, component.size() - 1);
    std::string exact = dir;
    if (!exact.empty() && exact.back() != '/') exact += '/';
    exact += bare;
    if (Exists(exact)) {
        found = std::string(bare);
        return true;
    }
    return ScanCaseBlind(dir, bare, found);
}

std::string Joined(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

// A name resolved to its host path, with what the listings told of its last component.
struct Resolution {
    std::string Host;
    bool Missing = false;                  // a listing showed that nothing of the name exists
    EntryKind Kind = EntryKind::Unknown;  // what it is, where a listing said
};

// The host path of one component of a name within dir: looked up in the listings of
// directories, where there are, else in the directory itself (an exact match first).
std::string ResolveComponent(const std::string& dir, std::string_view component, HostDirectories* directories,
                             Resolution& r) {
    r.Missing = false;
    r.Kind = EntryKind::Unknown;
    if (component == "." || component == "..") return Joined(dir, component);
    if (directories != nullptr) {
        std::string found;
        EntryKind kind = EntryKind::Unknown;
        using Answer = HostDirectories::Answer;
        Answer answer = directories->Find(dir, component, found, kind);
        if (answer == Answer::Missing && DropsTrailingDot(component)) {
            answer = directories->Find(dir, component.substr(0, component.size() - 1), found, kind);
        }
        if (answer == Answer::Found) {
            r.Kind = kind;
            return Joined(dir, found);
        }
        if (answer == Answer::Missing) {
            r.Missing = true;
            return Joined(dir, component);
        }
        // No listing of dir: ask the host, as without listings.
    }
    std::string candidate = Joined(dir, component);
    if (Exists(candidate)) return candidate;
    std::string found;
    if (ScanCaseBlind(dir, component, found) || FindWithoutTrailingDot(dir, component, found)) return Joined(dir, found);
    return candidate;
}

// HostPath with what the listings told of the last component.
uint16_t Resolve(std::string_view name, NameCharset charset, Resolution& r) {
    std::string& host = r.Host;
    host.clear();
    r.Missing = false;
    r.Kind = EntryKind::Unknown;
    std::string converted;
    if (charset.FromCp437) {
        converted = HostNameOf(name, charset);
        name = converted;
    }
    if (IsNullDeviceName(name)) {
        host = "/dev/null";
        r.Kind = EntryKind::Other;
        return 0;
    }
    if (name.size() >= 2 && name[1] == ':') return dos::kInvalidDrive;
    std::size_t i = 0;
    if (!name.empty() && IsDosSeparator(name[0])) host.push_back('/');
    while (i < name.size()) {
        while (i < name.size() && IsDosSeparator(name[i])) ++i;
        std::size_t start = i;
        while (i < name.size() && !IsDosSeparator(name[i])) ++i;
        if (i == start) break;
        host = ResolveComponent(host, name.substr(start, i - start), charset.Directories, r);
    }
    // A name ending in a separator keeps it, so that it still names a directory.
    if (!name.empty() && IsDosSeparator(name.back()) && !host.empty() && host.back() != '/') {
        host += '/';
        r.Missing = false;
        r.Kind = EntryKind::Unknown;
    }
    if (host.empty()) {
        host.push_back('.');
        r.Missing = false;
        r.Kind = EntryKind::Unknown;
    }
    return 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// 2 or 3 for a missing entry: 2 when the directory it should be in exists.
uint16_t MissingEntryError(const std::string& host) {
    return IsDirectory(ParentOf(host)) ? dos::kFileNotFound : dos::kPathNotFound;
}

uint16_t OpenError(int err, const std::string& host, bool creating) {
    switch (err) {
        case ENOENT: return creating ? dos::kPathNotFound : MissingEntryError(host);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return dos::kPathNotFound;
        case EMFILE:
        case ENFILE: return dos::kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EEXIST:
        case EISDIR:
        case ETXTBSY: return dos::kAccessDenied;
        case ENOSPC:
        case EDQUOT: return dos::kShortWrite;
        case ENOMEM: return dos::kInsufficientMemory;
        default: return creating ? dos::kWriteFault : dos::kReadFault;
    }
}

uint16_t WriteError(int err) {
    switch (err) {
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return dos::kShortWrite;
        case EACCES:
        case EPERM:
        case EBADF: return dos::kAccessDenied;
        default: return dos::kWriteFault;
    }
}

}  // namespace

uint16_t HostPath(std::string_view name, std::string& host, NameCharset charset) {
    Resolution r;
    uint16_t err = Resolve(name, charset, r);
    host = std::move(r.Host);
    return err;
}

// The block read ahead of a regular file opened for reading, and the file position the
// program sees; the descriptor's own offset is moved only when a read needs it.
struct FileHandle::ReadAhead {
    static constexpr uint32_t kSize = 64 * 1024;
    int64_t Start = 0;       // the file offset of Block[0]
    uint32_t Length = 0;     // bytes of Block that hold the file from Start on
    int64_t Position = 0;    // where the next read begins
    int64_t HostOffset = 0;  // the descriptor's offset
    uint8_t Block[kSize];

    bool Holds(int64_t at) const { return at >= Start && at < Start + Length; }
};

namespace {

// Moves the descriptor's offset to at unless it is there already.
bool PlaceHost(int fd, int64_t& hostOffset, int64_t at) {
    if (hostOffset == at) return true;
    if (lseek(fd, at, SEEK_SET) < 0) return false;
    hostOffset = at;
    return true;
}

// One read of up to count bytes at the descriptor's offset; -1 on an error (errno set).
ssize_t ReadOnce(int fd, uint8_t* to, uint32_t count) {
    for (;;) {
        ssize_t n = read(fd, to, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

FileHandle::FileHandle() = default;

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      nullDevice_(std::exchange(other.nullDevice_, false)),
      isOutput_(std::exchange(other.isOutput_, false)),
      nullOutput_(std::exchange(other.nullOutput_, false)),
      ahead_(std::move(other.ahead_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        CloseFile(*this);
        fd_ = std::exchange(other.fd_, -1);
        nullDevice_ = std::exchange(other.nullDevice_, false);
        isOutput_ = std::exchange(other.isOutput_, false);
        nullOutput_ = std::exchange(other.nullOutput_, false);
        ahead_ = std::move(other.ahead_);
    }
    return *this;
}

FileHandle::~FileHandle() { CloseFile(*this); }

uint16_t OpenForRead(FileHandle& file, std::string_view name) {
    CloseFile(file);
    std::string host;
    if (uint16_t err = HostPath(name, host)) return err;
    int fd;
    do fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenError(errno, host, false);
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        close(fd);
        return dos::kAccessDenied;
    }
    file.fd_ = fd;
    file.nullDevice_ = IsNullDeviceName(name);
    file.isOutput_ = false;
    // Only a regular file is read ahead: its offsets can be moved freely, and another
    // kind (a device, a pipe) keeps every read and seek of its own.
    if (known && S_ISREG(st.st_mode)) file.ahead_.reset(new (std::nothrow) FileHandle::ReadAhead);
    return 0;
}

uint16_t CreateOrTruncate(FileHandle& file, std::string_view name, NameCharset charset) {
    CloseFile(file);
    Resolution r;
    if (uint16_t err = Resolve(name, charset, r)) return err;
    const std::string& host = r.Host;
    if (IsNullDeviceName(name)) {
        // Output to the null device goes nowhere: no descriptor, nothing written.
        file.nullDevice_ = true;
        file.nullOutput_ = true;
        return 0;
    }
    if (!host.empty() && host.back() == '/') return dos::kPathNotFound;
    // The listing tells whether the name is a directory; where it cannot, the host does.
    const bool directory = r.Kind == EntryKind::Directory ||
                           (!r.Missing && r.Kind != EntryKind::File && IsDirectory(host));
    if (directory) return dos::kAccessDenied;
    int fd;
    do fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenError(errno, host, true);
    // A file that existed keeps its entry; a new one enters the listing of its directory.
    if (charset.Directories != nullptr && r.Missing) {
        charset.Directories->NoteCreated(host, EntryKind::File);
    }
    file.fd_ = fd;
    file.nullDevice_ = false;
    file.isOutput_ = true;
    platform_detail::RememberOpenOutput(fd, host.c_str());
    return 0;
}

uint16_t ReadBlock(FileHandle& file, void* buffer, uint32_t count, uint32_t& got) {
    got = 0;
    if (!file.IsOpen() || file.nullOutput_) return dos::kAccessDenied;
    auto* out = static_cast<uint8_t*>(buffer);
    const auto readError = [] { return errno == EISDIR ? dos::kAccessDenied : dos::kReadFault; };
    if (!file.ahead_) {
        while (got < count) {
            ssize_t n = ReadOnce(file.Descriptor(), out + got, count - got);
            if (n < 0) return readError();
            if (n == 0) break;
            got += static_cast<uint32_t>(n);
        }
        return 0;
    }
    FileHandle::ReadAhead& a = *file.ahead_;
    constexpr uint32_t kBlock = FileHandle::ReadAhead::kSize;
    while (got < count) {
        if (a.Holds(a.Position)) {
            const auto held = static_cast<uint32_t>(std::min<int64_t>(a.Start + a.Length - a.Position, count - got));
            std::memcpy(out + got, a.Block + (a.Position - a.Start), held);
            got += held;
            a.Position += held;
            continue;
        }
        if (count - got >= kBlock) {
            // A request of a block or more goes straight into the caller's buffer.
            if (!PlaceHost(file.Descriptor(), a.HostOffset, a.Position)) return dos::kReadFault;
            ssize_t n = ReadOnce(file.Descriptor(), out + got, count - got);
            if (n < 0) return readError();
            if (n == 0) break;
            a.HostOffset += n;
            a.Position += n;
            got += static_cast<uint32_t>(n);
            continue;
        }
        // A new block from the position on; just before the block held (a search that
        // steps backwards) the new one ends where the old one began.
        int64_t from = a.Position;
        if (a.Length > 0 && a.Position < a.Start && a.Position + kBlock > a.Start) {
            from = std::max<int64_t>(0, a.Start - kBlock);
        }
        if (!PlaceHost(file.Descriptor(), a.HostOffset, from)) return dos::kReadFault;
        ssize_t n = ReadOnce(file.Descriptor(), a.Block, kBlock);
        if (n < 0) {
            a.Length = 0;
            return readError();
        }
        a.Start = from;
        a.Length = static_cast<uint32_t>(n);
        a.HostOffset = from + n;
        if (!a.Holds(a.Position)) break;  // the file ends before the position
    }
    return 0;
}

uint16_t ReadBlock(FileHandle& file, void* buffer, uint32_t count) {
    uint32_t got = 0;
    if (uint16_t err = ReadBlock(file, buffer, count, got)) return err;
    return got == count ? 0 : dos::kShortRead;
}

uint16_t WriteBlock(FileHandle& file, const void* buffer, uint32_t count) {
    if (!file.IsOpen()) return dos::kAccessDenied;
    if (file.nullOutput_) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(file.Descriptor(), in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Part of the block went out before the failure: a short write.
            return done > 0 ? dos::kShortWrite : WriteError(errno);
        }
        if (n == 0) return dos::kShortWrite;
        done += static_cast<uint32_t>(n);
    }
    return 0;
}

uint16_t SeekTo(FileHandle& file, int64_t position) {
    if (!file.IsOpen()) return dos::kAccessDenied;
    if (position < 0) return 25;  // DOS: seek error
    if (file.nullOutput_) return 0;
    if (file.ahead_) {
        file.ahead_->Position = position;
        return 0;
    }
    return lseek(file.Descriptor(), position, SEEK_SET) < 0 ? 25 : 0;
}

uint16_t FilePosition(FileHandle& file, int64_t& position) {
    position = 0;
    if (!file.IsOpen()) return dos::kAccessDenied;
    if (file.nullOutput_) return 0;
    if (file.ahead_) {
        position = file.ahead_->Position;
        return 0;
    }
    off_t at = lseek(file.Descriptor(), 0, SEEK_CUR);
    if (at < 0) return 25;
    position = at;
    return 0;
}

uint16_t FileLength(FileHandle& file, int64_t& length) {
    length = 0;
    if (!file.IsOpen()) return dos::kAccessDenied;
    if (file.nullOutput_) return 0;
    struct stat st;
    if (fstat(file.Descriptor(), &st) != 0) return dos::kReadFault;
    length = S_ISREG(st.st_mode) ? st.st_size : 0;
    return 0;
}

bool SameRegularFile(const FileHandle& a, const FileHandle& b) {
    if (a.Descriptor() < 0 || b.Descriptor() < 0) return false;
    struct stat sa;
    struct stat sb;
    if (fstat(a.Descriptor(), &sa) != 0 || fstat(b.Descriptor(), &sb) != 0) return false;
    return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool DescriptorsToSpare(const FileHandle& file, int count) {
    if (file.Descriptor() < 0) return false;
    int taken[8];
    if (count > 8) return false;
    int got = 0;
    while (got < count) {
        const int fd = dup(file.Descriptor());
        if (fd < 0) break;
        taken[got++] = fd;
    }
    const bool enough = got == count;
    while (got > 0) close(taken[--got]);
    return enough;
}

uint16_t SkipForward(FileHandle& file, int64_t count) {
    if (count <= 0) return 0;
    if (!file.IsOpen()) return dos::kAccessDenied;
    if (file.nullOutput_) return 0;
    if (file.ahead_) {
        file.ahead_->Position += count;
        return 0;
    }
    return lseek(file.Descriptor(), count, SEEK_CUR) < 0 ? 25 : 0;
}

uint16_t CloseFile(FileHandle& file) {
    file.ahead_.reset();
    if (file.nullOutput_) {
        file.nullOutput_ = false;
        file.nullDevice_ = false;
        return 0;
    }
    if (!file.IsOpen()) return 0;
    int fd = std::exchange(file.fd_, -1);
    if (file.isOutput_) platform_detail::ForgetOpenOutput(fd);
    file.isOutput_ = false;
    file.nullDevice_ = false;
    return close(fd) == 0 ? 0 : (errno == EINTR ? 0 : WriteError(errno));
}

uint16_t DeleteFile(std::string_view name, NameCharset charset) {
    if (IsNullDeviceName(name)) return 0;
    std::string host;
    if (uint16_t err = HostPath(name, host, charset)) return err;
    if (unlink(host.c_str()) == 0) {
        if (charset.Directories != nullptr) charset.Directories->NoteGone(host);
        return 0;
    }
    return OpenError(errno, host, false);
}

uint16_t MakeDirectory(std::string_view path, NameCharset charset) {
    Resolution r;
    if (uint16_t err = Resolve(path, charset, r)) return err;
    std::string& host = r.Host;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    // A new directory whose name ends in a dot is made without it, as DOS would.
    std::size_t slash = host.find_last_of('/');
    std::string_view last = std::string_view(host).substr(slash == std::string::npos ? 0 : slash + 1);
    if (DropsTrailingDot(last) && (r.Missing || !Exists(host))) host.pop_back();
    if (mkdir(host.c_str(), 0777) == 0) {
        if (charset.Directories != nullptr) charset.Directories->NoteCreated(host, EntryKind::Directory);
        return 0;
    }
    int err = errno;
    // Access denied stands for an entry that exists, and only for that: a refusal for
    // lack of permission or on a read-only file system is a failure of its own.
    if (err == EEXIST || Exists(host)) return dos::kAccessDenied;
    switch (err) {
        case EACCES:
        case EPERM: return dos::kCannotMake;
        case EROFS: return dos::kWriteProtected;
        case ENOSPC:
        case EDQUOT: return dos::kShortWrite;
        default: return dos::kPathNotFound;
    }
}

uint16_t SetFileDateTime(FileHandle& file, uint16_t date, uint16_t time) {
    if (!file.IsOpen()) return dos::kAccessDenied;
    if (file.IsNullDevice()) return 0;
    LocalFields stamp;
    stamp.Year = 1980 + (date >> 9);
    stamp.Month = (date >> 5) & 0x0F;
    stamp.Day = date & 0x1F;
    stamp.Hour = time >> 11;
    stamp.Minute = (time >> 5) & 0x3F;
    stamp.Second = (time & 0x1F) * 2;
    time_t seconds = LocalTimeSeconds(stamp);
    if (seconds == static_cast<time_t>(-1)) return dos::kWriteFault;
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(file.Descriptor(), times) == 0 ? 0 : dos::kAccessDenied;
}

bool FindDirectory(std::string_view name, NameCharset charset) {
    Resolution r;
    if (Resolve(name, charset, r) != 0 || IsNullDeviceName(name) || r.Missing) return false;
    if (r.Kind == EntryKind::Directory) return true;
    if (r.Kind == EntryKind::File || r.Kind == EntryKind::Other) return false;
    return IsDirectory(r.Host);
}

bool NamesNullDevice(std::string_view name) { return IsNullDeviceName(name); }

bool FindFirstFile(std::string_view name, NameCharset charset) {
    Resolution r;
    if (Resolve(name, charset, r) != 0) return false;
    if (IsNullDeviceName(name) || r.Missing) return false;
    if (r.Kind == EntryKind::File) return true;
    if (r.Kind == EntryKind::Directory || r.Kind == EntryKind::Other) return false;
    struct stat st;
    return stat(r.Host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace drelvan
