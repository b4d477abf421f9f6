#include "support/host_directories.h"
#include "support/text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>

namespace drelvan {
namespace {

// Listings held at once: enough for a target directory, the levels above a member's
// file and a few more, while a long run of members in ever new directories stays
// within bounded memory.
constexpr std::size_t kListingsKept = 16;

uint32_t CaseBlindHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiUpper(c))) * 16777619u;
    return h;
}

EntryKind KindOf(unsigned char type) {
    switch (type) {
        case DT_REG: return EntryKind::File;
        case DT_DIR: return EntryKind::Directory;
        case DT_LNK:
        case DT_UNKNOWN: return EntryKind::Unknown;
        default: return EntryKind::Other;
    }
}

const char* DirArgument(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

std::string ParentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string_view LastComponent(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

// The names of one directory (each as a kind byte, the name and a NUL, in directory
// order) in blocks of 4 KB, with an open-addressed table of their offsets, hashed
// case-blind. The blocks never move, so a listing grows without a copy of its names.
struct HostDirectories::Listing {
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kRemoved = 1;  // a slot whose name is gone
    static constexpr uint32_t kFirstOffset = 2;

    std::string Dir;
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Modified = {};
    uint32_t CheckedRound = 0;

    static constexpr uint32_t kBlockBits = 12;
    static constexpr uint32_t kBlockSize = uint32_t{1} << kBlockBits;
    std::vector<std::unique_ptr<char[]>> Blocks;
    uint32_t End = 0;  // offset of the next name: block number, then the place in it
    std::vector<uint32_t> Slots;
    std::size_t Taken = 0;  // slots not empty, removed ones included

    void Stamp(const struct stat& st) {
        Device = st.st_dev;
        Inode = st.st_ino;
        Modified = st.st_mtim;
    }
    bool SameDirectory(const struct stat& st) const { return st.st_dev == Device && st.st_ino == Inode; }
    bool Unchanged(const struct stat& st) const {
        return SameDirectory(st) && st.st_mtim.tv_sec == Modified.tv_sec && st.st_mtim.tv_nsec == Modified.tv_nsec;
    }

    char* At(uint32_t offset) const { return Blocks[offset >> kBlockBits].get() + (offset & (kBlockSize - 1)); }
    std::string_view NameAt(uint32_t offset) const { return std::string_view(At(offset) + 1); }
    EntryKind KindAt(uint32_t offset) const { return static_cast<EntryKind>(*At(offset)); }
    void SetKind(uint32_t offset, EntryKind kind) { *At(offset) = static_cast<char>(kind); }

    void Place(uint32_t offset) {
        const std::size_t mask = Slots.size() - 1;
        std::size_t i = CaseBlindHash(NameAt(offset)) & mask;
        while (Slots[i] != kEmpty) i = (i + 1) & mask;
        Slots[i] = offset + kFirstOffset;
        ++Taken;
    }

    // Keeps the table at most half full, dropping removed slots on the way.
    void Grow() {
        if ((Taken + 1) * 2 <= Slots.size()) return;
        std::vector<uint32_t> old;
        old.swap(Slots);
        std::size_t live = 0;
        for (uint32_t s : old) live += s >= kFirstOffset;
        std::size_t size = 64;
        while (size < (live + 1) * 2) size *= 2;
        Slots.assign(size, kEmpty);
        Taken = 0;
        for (uint32_t s : old) {
            if (s >= kFirstOffset) Place(s - kFirstOffset);
        }
    }

    void Add(std::string_view name, EntryKind kind) {
        Grow();
        // A directory entry's name has at most 255 bytes, so it always fits one block.
        const auto need = static_cast<uint32_t>(name.size() + 2);
        if (need > kBlockSize) throw std::bad_alloc();
        if ((End & (kBlockSize - 1)) + need > kBlockSize) End = (End | (kBlockSize - 1)) + 1;
        if ((End >> kBlockBits) == Blocks.size()) Blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        const uint32_t offset = End;
        char* place = At(offset);
        place[0] = static_cast<char>(kind);
        std::copy(name.begin(), name.end(), place + 1);
        place[need - 1] = '\0';
        End += need;
        Place(offset);
    }

    // The slot of the exact name or, failing that, of the first name equal to it
    // ignoring case (the lowest offset: directory order); Slots.size() when none.
    std::size_t Lookup(std::string_view name) const {
        const std::size_t mask = Slots.size() - 1;
        std::size_t best = Slots.size();
        uint32_t bestOffset = 0;
        for (std::size_t i = CaseBlindHash(name) & mask; Slots[i] != kEmpty; i = (i + 1) & mask) {
            if (Slots[i] == kRemoved) continue;
            const uint32_t offset = Slots[i] - kFirstOffset;
            const std::string_view candidate = NameAt(offset);
            if (!SameIgnoringCase(candidate, name)) continue;
            if (candidate == name) return i;
            if (best == Slots.size() || offset < bestOffset) {
                best = i;
                bestOffset = offset;
            }
        }
        return best;
    }

    // The slot of exactly that name; Slots.size() when none.
    std::size_t LookupExact(std::string_view name) const {
        std::size_t i = Lookup(name);
        return i < Slots.size() && NameAt(Slots[i] - kFirstOffset) == name ? i : Slots.size();
    }

    // Reads the directory; false when it cannot be read whole.
    bool Read(const struct stat& st) {
        DIR* d = opendir(DirArgument(Dir));
        if (d == nullptr) return false;
        Blocks.clear();
        End = 0;
        Slots.assign(64, kEmpty);
        Taken = 0;
        bool ok = true;
        try {
            while (struct dirent* entry = readdir(d)) Add(entry->d_name, KindOf(entry->d_type));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        closedir(d);
        if (ok) Stamp(st);
        return ok;
    }
};

HostDirectories::HostDirectories() = default;
HostDirectories::~HostDirectories() = default;
HostDirectories::HostDirectories(HostDirectories&&) noexcept = default;
HostDirectories& HostDirectories::operator=(HostDirectories&&) noexcept = default;

HostDirectories::Listing* HostDirectories::Held(const std::string& dir) {
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
        if ((*it)->Dir == dir) {
            std::rotate(it, it + 1, listings_.end());
            return listings_.back().get();
        }
    }
    return nullptr;
}

void HostDirectories::Drop(const std::string& dir) {
    if (Held(dir) != nullptr) listings_.pop_back();
}

HostDirectories::Listing* HostDirectories::Current(const std::string& dir) {
    Listing* held = Held(dir);
    if (held != nullptr && held->CheckedRound == round_) return held;
    struct stat st;
    if (stat(DirArgument(dir), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Drop(dir);
        return nullptr;
    }
    if (held != nullptr && held->Unchanged(st)) {
        held->CheckedRound = round_;
        return held;
    }
    try {
        if (held == nullptr) {
            if (listings_.size() == kListingsKept) listings_.erase(listings_.begin());
            listings_.push_back(std::make_unique<Listing>());
            held = listings_.back().get();
            held->Dir = dir;
        }
        if (held->Read(st)) {
            held->CheckedRound = round_;
            return held;
        }
    } catch (const std::bad_alloc&) {
    }
    Drop(dir);
    return nullptr;
}

HostDirectories::Listing* HostDirectories::AfterOwnChange(const std::string& dir) {
    Listing* held = Held(dir);
    if (held == nullptr) return nullptr;
    struct stat st;
    if (stat(DirArgument(dir), &st) != 0 || !held->SameDirectory(st)) {
        Drop(dir);
        return nullptr;
    }
    held->Modified = st.st_mtim;
    return held;
}

HostDirectories::Answer HostDirectories::Find(const std::string& dir, std::string_view component, std::string& found,
                                              EntryKind& kind) {
    Listing* listing = Current(dir);
    if (listing == nullptr) return Answer::NoListing;
    const std::size_t slot = listing->Lookup(component);
    if (slot == listing->Slots.size()) return Answer::Missing;
    const uint32_t offset = listing->Slots[slot] - Listing::kFirstOffset;
    found = std::string(listing->NameAt(offset));
    kind = listing->KindAt(offset);
    return Answer::Found;
}

void HostDirectories::NoteCreated(const std::string& host, EntryKind kind) {
    Listing* listing = AfterOwnChange(ParentOf(host));
    if (listing == nullptr) return;
    const std::string_view name = LastComponent(host);
    try {
        const std::size_t slot = listing->LookupExact(name);
        if (slot == listing->Slots.size()) {
            listing->Add(name, kind);
        } else {
            listing->SetKind(listing->Slots[slot] - Listing::kFirstOffset, kind);
        }
    } catch (const std::bad_alloc&) {
        const std::string dir = listing->Dir;
        Drop(dir);
    }
}

void HostDirectories::NoteGone(const std::string& host) {
    Listing* listing = AfterOwnChange(ParentOf(host));
    if (listing == nullptr) return;
    const std::size_t slot = listing->LookupExact(LastComponent(host));
    if (slot != listing->Slots.size()) listing->Slots[slot] = Listing::kRemoved;
}

}  // namespace drelvan
