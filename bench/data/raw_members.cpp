/*
 * Walks a ZIP archive held wholly in memory, from the end record to the central directory and from
 * each entry there to its local header and data. ForEachMember does the walk and the bounds
 * checks, and hands offsets to a visitor. ReadRawMembers copies fields and data out through it,
 * while RestampMembers patches the buffer in place and then rewrites the file.
 */
#include "raw_members.h"

#include <fstream>
#include <iterator>

namespace drelvan::bench {

namespace {

// Little-endian reads without a range check: the caller must know that the bytes lie inside z.
uint32_t U16(const std::vector<uint8_t>& z, std::size_t i) { return z[i] | (z[i + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& z, std::size_t i) { return U16(z, i) | (U16(z, i + 2) << 16); }

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

// Offset of the end record: the last signature that leaves room for its comment.
std::optional<std::size_t> FindEnd(const std::vector<uint8_t>& z) {
    if (z.size() < kEndSize) return std::nullopt;
    // The decrement runs before the body, so a file of 100 bytes is searched from offset 78 down
    // to and including 0.
    for (std::size_t p = z.size() - kEndSize + 1; p-- > 0;) {
        if (U32(z, p) == kEndSignature && p + kEndSize + U16(z, p + 20) <= z.size()) return p;
        // The comment length is a 16-bit field, so an end record cannot begin any earlier than
        // this.
        if (z.size() - p > kEndSize + 0xFFFF) break;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put16(std::vector<uint8_t>& z, std::size_t i, uint16_t v) {
    z[i] = static_cast<uint8_t>(v);
    z[i + 1] = static_cast<uint8_t>(v >> 8);
}

// Calls visit(centralOffset, localOffset, dataOffset) for every member, in central
// directory order; false when the archive's structure is not where it says.
template <class Visit>
bool ForEachMember(const std::vector<uint8_t>& z, Visit visit) {
    const auto end = FindEnd(z);
    if (!end) return false;
    const std::size_t count = U16(z, *end + 10);
    std::size_t p = U32(z, *end + 16);
    for (std::size_t i = 0; i < count; ++i) {
        if (p + kCentralSize > z.size() || U32(z, p) != kCentralSignature) return false;
        // Name, extra field and comment follow the fixed part, and their lengths give the step to
        // the next entry.
        const std::size_t entrySize = kCentralSize + U16(z, p + 28) + U16(z, p + 30) + U16(z, p + 32);
        if (p + entrySize > z.size()) return false;
        const std::size_t local = U32(z, p + 42);
        if (local + kLocalSize > z.size() || U32(z, local) != kLocalSignature) return false;
        // The local header has its own name and extra lengths, which may differ from the central
        // ones, so the data offset must come from these.
        const std::size_t data = local + kLocalSize + U16(z, local + 26) + U16(z, local + 28);
        // The compressed size is read from the central entry because a local header may hold zero
        // there when a data descriptor follows the data.
        if (data + U32(z, p + 20) > z.size()) return false;
        // Members before a damaged one have already been visited when the walk returns false, so
        // callers must discard what they gathered.
        visit(p, local, data);
        p += entrySize;
    }
    return true;
}

}  // namespace

std::optional<std::vector<RawMember>> ReadRawMembers(const std::string& path) {
    const auto z = ReadWhole(path);
    if (!z) return std::nullopt;
    std::vector<RawMember> members;
    const bool whole = ForEachMember(*z, [&](std::size_t p, std::size_t, std::size_t data) {
        RawMember m;
        m.VersionNeeded = static_cast<uint16_t>(U16(*z, p + 6));
        m.Flags = static_cast<uint16_t>(U16(*z, p + 8));
        m.Method = static_cast<uint16_t>(U16(*z, p + 10));
        m.ModTime = static_cast<uint16_t>(U16(*z, p + 12));
        m.ModDate = static_cast<uint16_t>(U16(*z, p + 14));
        m.Crc = U32(*z, p + 16);
        const std::size_t compressed = U32(*z, p + 20);
        m.UncompressedSize = U32(*z, p + 24);
        const auto name = z->begin() + static_cast<std::ptrdiff_t>(p + kCentralSize);
        m.Name.assign(name, name + U16(*z, p + 28));
        const auto bytes = z->begin() + static_cast<std::ptrdiff_t>(data);
        // Stays inside the buffer because the walk checked this same size against the end of the
        // file.
        m.Data.assign(bytes, bytes + static_cast<std::ptrdiff_t>(compressed));
        members.push_back(std::move(m));
    });
    if (!whole) return std::nullopt;
    return members;
}

bool RestampMembers(const std::string& path, uint16_t date, uint16_t time) {
    auto z = ReadWhole(path);
    if (!z) return false;
    // Patching during the walk is sound because the walk reads none of these fields and Put16
    // never resizes the buffer.
    const bool whole = ForEachMember(*z, [&](std::size_t p, std::size_t local, std::size_t) {
        // The central header has one more 2-byte version field in front, so its time and date sit
        // two bytes later than in the local header.
        Put16(*z, p + 12, time);
        Put16(*z, p + 14, date);
        Put16(*z, local + 10, time);
        Put16(*z, local + 12, date);
    });
    // Leaves before the file is opened for writing, so an archive with a broken structure stays as
    // it was on disk.
    if (!whole) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(z->data()), static_cast<std::streamsize>(z->size()));
    return static_cast<bool>(out);
}

}  // namespace drelvan::bench
