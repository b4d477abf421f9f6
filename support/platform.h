// Platform services in DOS terms, provided on POSIX.
//
// Names are DOS paths: `\` and `/` both separate components, each component is
// found case-blind among the entries that exist (an exact match first), `NUL`
// (any case, alone) is the null device and a drive prefix such as `C:` names no
// drive here (error 15). A component that ends in a dot is looked up as given first
// and, where nothing of that name exists, without the dot (DOS `NOEXT.` is `NOEXT`).
// Every file operation returns 0 or a DOS error number: 2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 15 invalid drive, 19 write-protected,
// 29 write fault, 30 read fault, 82 cannot make directory entry, 100 short read,
// 101 short write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "drelvan/status.h"
#include "support/host_directories.h"
#include "support/host_text.h"
#include "support/short_string.h"

namespace drelvan {

// The DOS error numbers (namespace dos) are in drelvan/status.h.

// An open file; closed when its owner goes away. A regular file opened for reading is
// read ahead in large blocks: reads and seeks within the block read make no system call.
class FileHandle {
public:
    FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();

    // The null device opened for output is open without a descriptor.
    bool IsOpen() const { return fd_ >= 0 || nullOutput_; }
    int Descriptor() const { return fd_; }
    bool IsNullDevice() const { return nullDevice_; }

private:
    friend uint16_t OpenForRead(FileHandle&, std::string_view);
    friend uint16_t CreateOrTruncate(FileHandle&, std::string_view, NameCharset);
    friend uint16_t CloseFile(FileHandle&);
    friend uint16_t ReadBlock(FileHandle&, void*, uint32_t, uint32_t&);
    friend uint16_t SeekTo(FileHandle&, int64_t);
    friend uint16_t FilePosition(FileHandle&, int64_t&);
    friend uint16_t SkipForward(FileHandle&, int64_t);
    friend uint16_t WriteBlock(FileHandle&, const void*, uint32_t);
    friend uint16_t FileLength(FileHandle&, int64_t&);
    friend class TemporaryFile;
    struct ReadAhead;

    int fd_ = -1;
    bool nullDevice_ = false;
    bool isOutput_ = false;
    bool nullOutput_ = false;  // the null device as output: every write succeeds unwritten
    std::unique_ptr<ReadAhead> ahead_;  // the read-ahead block; null when reads go straight to the host
};

// Opens an existing file read-only.
uint16_t OpenForRead(FileHandle& file, std::string_view name);
// Creates or truncates a file for writing; `NUL` is the null device.
//
// The file operations that take a NameCharset name files that the program makes from
// archive text: the name's characters are brought into the host's character set by it
// (HostNameOf) before the name is looked up. Without one the name is host text already.
uint16_t CreateOrTruncate(FileHandle& file, std::string_view name, NameCharset charset = {});
// Reads exactly count bytes; a short read is 100.
uint16_t ReadBlock(FileHandle& file, void* buffer, uint32_t count);
// Reads up to count bytes; a short read (also 0 bytes at the end) is no error.
uint16_t ReadBlock(FileHandle& file, void* buffer, uint32_t count, uint32_t& got);
// Writes count bytes; a short write is 101. A count of 0 leaves the file unchanged, and
// so does any count on the null device (nothing is written to it).
uint16_t WriteBlock(FileHandle& file, const void* buffer, uint32_t count);
uint16_t SeekTo(FileHandle& file, int64_t position);
uint16_t FilePosition(FileHandle& file, int64_t& position);
uint16_t FileLength(FileHandle& file, int64_t& length);
// Moves forward by count bytes; a count of 0 or less does nothing.
uint16_t SkipForward(FileHandle& file, int64_t count);
uint16_t CloseFile(FileHandle& file);
// True when both are open on the same regular file (the same file system entry).
bool SameRegularFile(const FileHandle& a, const FileHandle& b);
// True when count more descriptors can be had now beside the open file's (tried, and
// given back at once).
bool DescriptorsToSpare(const FileHandle& file, int count);
uint16_t DeleteFile(std::string_view name, NameCharset charset = {});
// Makes one directory. 5 only when an entry of that name exists (a directory, or a file
// in the way); a creation refused for lack of permission is 82, on a read-only file
// system 19. Where nothing of the name exists, a last component that ends in a dot is
// created without it.
uint16_t MakeDirectory(std::string_view path, NameCharset charset = {});
// Sets the modification time from DOS date and time stamps, read as local time.
uint16_t SetFileDateTime(FileHandle& file, uint16_t date, uint16_t time);
// True when a regular file of that name exists (directories are not found).
bool FindFirstFile(std::string_view name, NameCharset charset = {});
// True when a directory of that name exists.
bool FindDirectory(std::string_view name, NameCharset charset = {});
// True when name is `NUL` (any case, alone), the null device.
bool NamesNullDevice(std::string_view name);

// A temporary file made in the host directory of an existing file, to take that file's
// place once it is complete. Until it has replaced its target or been removed, a Ctrl-C
// removes it, and so does its owner going away: no temporary name is left behind.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { Remove(); }

    // Opens file on a new, empty temporary file beside the existing regular file name
    // (found case-blind; a symbolic link is followed to the file it names), with that
    // file's permission bits and, where the host allows it, its owner. 0; 2 when no
    // regular file of that name exists; 5 when it may not be written or the temporary
    // file cannot be made; 4 when too many files are open. A temporary file held
    // before is removed first.
    uint16_t Create(FileHandle& file, std::string_view name, NameCharset charset = {});
    // True from a successful Create until Replace or Remove.
    bool Exists() const { return !host_.empty(); }
    // Renames the temporary file, closed by now, onto the file it was made for. 0, or
    // the DOS error of the rename; the temporary file is gone in either case.
    uint16_t Replace();
    // Removes the temporary file, if any; the file it was made for stays as it was.
    void Remove();

private:
    HostDirectories* directories_ = nullptr;  // the listings that learn of its going
    std::string host_;    // the temporary file's host path; empty when there is none
    std::string target_;  // the host path of the file it replaces
    int slot_ = -1;       // its entry among the files a Ctrl-C removes
};

// The host path a DOS name resolves to (case-blind per component); "" with error
// 15 for a drive prefix. For the null device it gives "/dev/null".
uint16_t HostPath(std::string_view name, std::string& host, NameCharset charset = {});

// True when the host sets no limit on the program's address space or data: work that
// only saves time may then take memory without taking it from work that needs it.
bool MemoryUnlimited();
// The processors the program may run on now (at least 1).
unsigned ProcessorsAvailable();

// Console. Output is flushed after every write that does not end a line.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
// One key without echo, type-ahead discarded (on a terminal). An extended key gives
// its second code shifted left by 8. At the end of input: Enter (13).
uint16_t ReadKey();
// One echoed line, at most capacity characters kept (on a UTF-8 host a character is a
// UTF-8 sequence); at the end of input: empty.
std::string ConsoleReadLine(std::size_t capacity, HostCharset charset = HostCharset::Bytes);
// True when standard output is a terminal.
bool ConsoleIsTerminal();

// The character set of the host's console and file names, from the locale of the
// environment (LC_ALL, LC_CTYPE, LANG as the C library reads them): Utf8 when its
// codeset is UTF-8. Read once, at start-up; the program's own LC_CTYPE stays "C".
// Like the local time of the date stamps, this is a host mapping: the program's
// logic reads no environment variable.
HostCharset ReadHostCharset();

// Ends the program with code, the terminal restored.
[[noreturn]] void Terminate(int code);

// Installs the Ctrl-C handling: at any moment the program ends with 255, the terminal
// mode restored and a partly written output file deleted.
void InstallInterruptHandler();

}  // namespace drelvan
