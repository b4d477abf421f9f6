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
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/platform.h"
#include "support/platform_files_detail.h"
#include "support/platform_interrupt.h"

namespace drelvan {
namespace {

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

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

// Extracting many files into one directory looks up every new name case-blind, and
// reading the directory each time would make that quadratic. So the names of the few
// large directories looked up last are kept, keyed case-blind, while their inode and
// modification time stay the same; the program's own creations in them are added as
// they happen. Directories of fewer entries are read every time (they never push a
// large one out: looking up the target directory in a small parent between two files
// must not cost the large listing), as are all after a failure.
constexpr std::size_t kIndexedEntries = 1024;
constexpr std::size_t kIndexesKept = 4;

struct CaseBlindHash {
    std::size_t operator()(std::string_view name) const {
        std::size_t h = 14695981039346656037ull;
        for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiUpper(c))) * 1099511628211ull;
        return h;
    }
};
struct CaseBlindEqual {
    bool operator()(std::string_view a, std::string_view b) const { return SameIgnoringCase(a, b); }
};

struct DirectoryIndex {
    std::string Dir;  // as HostPath names it ("" for the current directory)
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Modified = {};
    // The first name of each case-blind class, in directory order.
    std::unordered_set<std::string, CaseBlindHash, CaseBlindEqual> Names;
};

// The kept indexes, the one used last at the end.
std::vector<DirectoryIndex>& Indexes() {
    static std::vector<DirectoryIndex> indexes;
    return indexes;
}

// The kept index of dir, moved to the end as the one used last; null when none.
DirectoryIndex* KeptIndex(const std::string& dir) {
    auto& indexes = Indexes();
    for (auto it = indexes.begin(); it != indexes.end(); ++it) {
        if (it->Dir == dir) {
            std::rotate(it, it + 1, indexes.end());
            return &indexes.back();
        }
    }
    return nullptr;
}

void DropIndex(const std::string& dir) {
    if (KeptIndex(dir) != nullptr) Indexes().pop_back();
}

bool SameStamp(const struct stat& st, const DirectoryIndex& index) {
    return st.st_dev == index.Device && st.st_ino == index.Inode && st.st_mtim.tv_sec == index.Modified.tv_sec &&
           st.st_mtim.tv_nsec == index.Modified.tv_nsec;
}

// Reads dir into index; false when it cannot be read whole.
bool BuildIndex(const std::string& dir, const struct stat& st, DirectoryIndex& index) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    try {
        index.Dir = dir;
        while (struct dirent* entry = readdir(d)) index.Names.emplace(entry->d_name);
    } catch (const std::bad_alloc&) {
        index.Names.clear();
        closedir(d);
        return false;
    }
    closedir(d);
    index.Device = st.st_dev;
    index.Inode = st.st_ino;
    index.Modified = st.st_mtim;
    return true;
}

bool FindIn(const DirectoryIndex& index, std::string_view component, std::string& found) {
    auto it = index.Names.find(std::string(component));
    if (it == index.Names.end()) return false;
    found = *it;
    return true;
}

// The entry of directory dir whose name equals component ignoring case, if any.
bool FindCaseBlind(const std::string& dir, std::string_view component, std::string& found) {
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        DropIndex(dir);
        return ScanCaseBlind(dir, component, found);
    }
    DirectoryIndex* kept = KeptIndex(dir);
    if (kept != nullptr && SameStamp(st, *kept)) return FindIn(*kept, component, found);
    DropIndex(dir);
    DirectoryIndex fresh;
    if (!BuildIndex(dir, st, fresh)) return ScanCaseBlind(dir, component, found);
    bool ok = FindIn(fresh, component, found);
    if (fresh.Names.size() >= kIndexedEntries) {
        auto& indexes = Indexes();
        try {
            if (indexes.size() == kIndexesKept) indexes.erase(indexes.begin());
            indexes.push_back(std::move(fresh));
        } catch (const std::bad_alloc&) {
            indexes.clear();
        }
    }
    return ok;
}

// Called after the program made the entry host: keeps the index of its directory current.
void NoteCreated(const std::string& host) {
    std::size_t slash = host.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : (slash == 0 ? std::string("/") : host.substr(0, slash));
    DirectoryIndex* index = KeptIndex(dir);
    if (index == nullptr) return;
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || st.st_dev != index->Device || st.st_ino != index->Inode) {
        DropIndex(dir);
        return;
    }
    try {
        index->Names.emplace(host.substr(slash == std::string::npos ? 0 : slash + 1));
    } catch (const std::bad_alloc&) {
        DropIndex(dir);
        return;
    }
    index->Modified = st.st_mtim;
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
    return FindCaseBlind(dir, bare, found);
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

void platform_detail::NoteEntryGone(const std::string& host) {
    std::string dir = ParentOf(host);
    DirectoryIndex* index = KeptIndex(dir);
    if (index == nullptr) return;
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || st.st_dev != index->Device || st.st_ino != index->Inode) {
        DropIndex(dir);
        return;
    }
    const std::string name = host.substr(host.find_last_of('/') + 1);  // all of it when there is no `/`
    auto it = index->Names.find(name);
    if (it != index->Names.end() && *it == name) index->Names.erase(it);
    index->Modified = st.st_mtim;
}

uint16_t HostPath(std::string_view name, std::string& host, NameCharset charset) {
    host.clear();
    std::string converted;
    if (charset.FromCp437) {
        converted = HostNameOf(name, charset);
        name = converted;
    }
    if (IsNullDeviceName(name)) {
        host = "/dev/null";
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
        std::string_view component = name.substr(start, i - start);
        std::string dir = host;
        std::string candidate = host;
        if (!candidate.empty() && candidate.back() != '/') candidate += '/';
        candidate += component;
        if (component != "." && component != ".." && !Exists(candidate)) {
            std::string found;
            if (FindCaseBlind(dir, component, found) || FindWithoutTrailingDot(dir, component, found)) {
                candidate = host;
                if (!candidate.empty() && candidate.back() != '/') candidate += '/';
                candidate += found;
            }
        }
        host = std::move(candidate);
    }
    // A name ending in a separator keeps it, so that it still names a directory.
    if (!name.empty() && IsDosSeparator(name.back()) && !host.empty() && host.back() != '/') host += '/';
    if (host.empty()) host.push_back('.');
    return 0;
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      nullDevice_(std::exchange(other.nullDevice_, false)),
      isOutput_(std::exchange(other.isOutput_, false)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        CloseFile(*this);
        fd_ = std::exchange(other.fd_, -1);
        nullDevice_ = std::exchange(other.nullDevice_, false);
        isOutput_ = std::exchange(other.isOutput_, false);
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
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return dos::kAccessDenied;
    }
    file.fd_ = fd;
    file.nullDevice_ = IsNullDeviceName(name);
    file.isOutput_ = false;
    return 0;
}

uint16_t CreateOrTruncate(FileHandle& file, std::string_view name, NameCharset charset) {
    CloseFile(file);
    std::string host;
    if (uint16_t err = HostPath(name, host, charset)) return err;
    bool nullDevice = IsNullDeviceName(name);
    if (!nullDevice && !host.empty() && host.back() == '/') return dos::kPathNotFound;
    if (!nullDevice && IsDirectory(host)) return dos::kAccessDenied;
    int flags = nullDevice ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd;
    do fd = open(host.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenError(errno, host, true);
    if (!nullDevice) NoteCreated(host);
    file.fd_ = fd;
    file.nullDevice_ = nullDevice;
    file.isOutput_ = !nullDevice;
    if (file.isOutput_) platform_detail::RememberOpenOutput(fd, host.c_str());
    return 0;
}

uint16_t ReadBlock(FileHandle& file, void* buffer, uint32_t count, uint32_t& got) {
    got = 0;
    if (!file.IsOpen()) return dos::kAccessDenied;
    auto* out = static_cast<uint8_t*>(buffer);
    while (got < count) {
        ssize_t n = read(file.Descriptor(), out + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EISDIR ? dos::kAccessDenied : dos::kReadFault;
        }
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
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
    return lseek(file.Descriptor(), position, SEEK_SET) < 0 ? 25 : 0;
}

uint16_t FilePosition(FileHandle& file, int64_t& position) {
    position = 0;
    if (!file.IsOpen()) return dos::kAccessDenied;
    off_t at = lseek(file.Descriptor(), 0, SEEK_CUR);
    if (at < 0) return 25;
    position = at;
    return 0;
}

uint16_t FileLength(FileHandle& file, int64_t& length) {
    length = 0;
    if (!file.IsOpen()) return dos::kAccessDenied;
    struct stat st;
    if (fstat(file.Descriptor(), &st) != 0) return dos::kReadFault;
    length = S_ISREG(st.st_mode) ? st.st_size : 0;
    return 0;
}

uint16_t SkipForward(FileHandle& file, int64_t count) {
    if (count <= 0) return 0;
    if (!file.IsOpen()) return dos::kAccessDenied;
    return lseek(file.Descriptor(), count, SEEK_CUR) < 0 ? 25 : 0;
}

uint16_t CloseFile(FileHandle& file) {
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
        DropIndex(ParentOf(host));  // read again at the next lookup
        return 0;
    }
    return OpenError(errno, host, false);
}

uint16_t MakeDirectory(std::string_view path, NameCharset charset) {
    std::string host;
    if (uint16_t err = HostPath(path, host, charset)) return err;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    // A new directory whose name ends in a dot is made without it, as DOS would.
    std::size_t slash = host.find_last_of('/');
    std::string_view last = std::string_view(host).substr(slash == std::string::npos ? 0 : slash + 1);
    if (DropsTrailingDot(last) && !Exists(host)) host.pop_back();
    if (mkdir(host.c_str(), 0777) == 0) {
        NoteCreated(host);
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
    struct tm stamp;
    std::memset(&stamp, 0, sizeof stamp);
    stamp.tm_year = 80 + (date >> 9);
    stamp.tm_mon = ((date >> 5) & 0x0F) - 1;
    stamp.tm_mday = date & 0x1F;
    stamp.tm_hour = time >> 11;
    stamp.tm_min = (time >> 5) & 0x3F;
    stamp.tm_sec = (time & 0x1F) * 2;
    stamp.tm_isdst = -1;
    time_t seconds = mktime(&stamp);
    if (seconds == static_cast<time_t>(-1)) return dos::kWriteFault;
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(file.Descriptor(), times) == 0 ? 0 : dos::kAccessDenied;
}

bool FindDirectory(std::string_view name, NameCharset charset) {
    std::string host;
    if (HostPath(name, host, charset) != 0 || IsNullDeviceName(name)) return false;
    return IsDirectory(host);
}

bool NamesNullDevice(std::string_view name) { return IsNullDeviceName(name); }

bool FindFirstFile(std::string_view name, NameCharset charset) {
    std::string host;
    if (HostPath(name, host, charset) != 0) return false;
    if (IsNullDeviceName(name)) return false;
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace drelvan
