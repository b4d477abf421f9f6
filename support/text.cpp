/*
 * Edits and searches counted texts of up to 255 characters. The text routines change their own
 * by-value copy and return it, so the caller's text stays as it was. AddMissingExtension lets
 * LocateExtension decide whether to append, and CopyTextToHeap writes the length-prefixed block
 * that HeapText reads back.
 */
#include "support/text.h"

#include <cstring>

#include "support/heap.h"

namespace drelvan {

ShortString UpperCaseCopy(ShortString text) {
    for (std::size_t i = 0; i < text.Length(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A width above the capacity stops at a full text; without the second test the loop would wait for
// a length it cannot reach.
ShortString PadToWidth(ShortString text, char fill, std::size_t width) {
    while (text.Length() < width && text.Length() < ShortString::kCapacity) text.Append(fill);
    return text;
}

ShortString EnsureTrailingSeparator(ShortString path) {
    if (path.Empty() || IsPathSeparator(path.Last())) return path;
    path.Append('\\');
    return path;
}

bool LocateExtension(ShortString text, uint16_t& dot) {
    dot = 0;
    // Counting down from the length keeps i 1-based, leaving 0 free to mean no dot.
    for (std::size_t i = text.Length(); i > 0; --i) {
        if (text[i - 1] == '.') {
            dot = static_cast<uint16_t>(i);
            break;
        }
    }
    if (dot == 0) return false;
    // The 1-based dot is also the 0-based index of the character after it. In `A.B\C` dot is 2,
    // the scan meets `\` at index 3, and the answer is false with dot still 2.
    std::size_t end = std::min<std::size_t>(text.Length(), dot + 64u);
    for (std::size_t i = dot; i < end; ++i) {
        if (text[i] == '\\') return false;
    }
    return true;
}

ShortString AddMissingExtension(ShortString name, ShortString ext) {
    ext.CutTo(4);
    uint16_t dot = 0;
    if (LocateExtension(name, dot)) return name;
    if (name.Empty()) return name;
    name.Append('.');
    name.Append(ext.View());
    return name;
}

uint16_t FindByteSequence(const uint8_t* buffer, uint16_t n, const uint8_t* pattern, uint16_t m) {
    if (m == 0 || n < m) return kNotFound;
    // A match lies at 65534 at most (n 65535, m 1), so no offset can be mistaken for kNotFound.
    for (uint32_t p = 0; p + m <= n; ++p) {
        if (buffer[p] == pattern[0] && std::memcmp(buffer + p, pattern, m) == 0) {
            return static_cast<uint16_t>(p);
        }
    }
    return kNotFound;
}

ShortString NamePartOfPath(ShortString path) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < path.Length(); ++i) {
        if (IsPathSeparator(path[i])) last = i + 1;
    }
    std::string_view rest = path.View().substr(last);
    return ShortString(rest.substr(0, 64));
}

uint8_t* CopyTextToHeap(ShortString text) {
    uint32_t size = static_cast<uint32_t>(text.Length()) + 1;
    if (LargestFreeBlock() < size) return nullptr;
    uint8_t* block = nullptr;
    if (!TryAllocate(block, size)) return nullptr;
    // One byte is enough for the length, as a ShortString holds at most 255 characters.
    block[0] = static_cast<uint8_t>(text.Length());
    if (text.Length() != 0) std::memcpy(block + 1, text.Data(), text.Length());
    return block;
}

std::string_view HeapText(const uint8_t* block) {
    if (block == nullptr) return {};
    return {reinterpret_cast<const char*>(block + 1), block[0]};
}

}  // namespace drelvan
