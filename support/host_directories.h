// The listings of host directories that answer the program's case-blind name lookups.
//
// Each directory is read once; its listing is kept while the directory's device, inode
// and modification time stay the same, and the program's own creations and removals in
// it are entered as they happen. A listing is checked against its directory (one status
// call) at most once between two calls of Refresh, so that the lookups made for one
// member cost one check per directory. The owner (the engine) calls Refresh before the
// lookups that must see changes made by others.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drelvan {

// What a directory entry is, as the listing knows it.
enum class EntryKind : uint8_t {
    Unknown,    // the listing does not say (or names a symbolic link): ask the host
    File,       // a regular file
    Directory,  // a directory
    Other,      // a device, a pipe, a socket
};

class HostDirectories {
public:
    HostDirectories();
    HostDirectories(const HostDirectories&) = delete;
    HostDirectories& operator=(const HostDirectories&) = delete;
    HostDirectories(HostDirectories&&) noexcept;
    HostDirectories& operator=(HostDirectories&&) noexcept;
    ~HostDirectories();

    enum class Answer { Found, Missing, NoListing };
    // The entry of directory dir ("" for the current one; "/" for the root) named
    // component: that name exactly where it exists, else the first entry in directory
    // order equal to it ignoring case; its name and kind go to found and kind. NoListing
    // when dir is no directory that can be read (the caller asks the host itself).
    Answer Find(const std::string& dir, std::string_view component, std::string& found, EntryKind& kind);

    // The next lookup in each directory checks its listing against the directory.
    void Refresh() { ++round_; }

    // The program made the entry host (a path whose last component is the new name).
    void NoteCreated(const std::string& host, EntryKind kind);
    // The program removed the entry host or renamed it away.
    void NoteGone(const std::string& host);

private:
    struct Listing;

    Listing* Held(const std::string& dir);
    Listing* Current(const std::string& dir);
    void Drop(const std::string& dir);
    // The listing of dir after a change of the program's own in it, with the directory's
    // new time; null (and dropped) when it is no longer the same directory.
    Listing* AfterOwnChange(const std::string& dir);

    std::vector<std::unique_ptr<Listing>> listings_;  // the one used last at the end
    uint32_t round_ = 1;
};

}  // namespace drelvan
