// Text and path helpers shared by every subsystem. Texts are taken by value and
// returned as new texts; none of these routines prints, allocates (except
// CopyTextToHeap) or keeps state.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_string.h"

namespace drelvan {

// `a` to `z` as `A` to `Z`; every other byte as it is.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The same bytes, `a` to `z` and `A` to `Z` taken as one.
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

// Every `a` to `z` becomes `A` to `Z`; nothing else changes.
ShortString UpperCaseCopy(ShortString text);

// text followed by fill characters up to width; never shortened.
ShortString PadToWidth(ShortString text, char fill, std::size_t width);

// Appends `\` unless path is empty or ends in `:`, `\` or code 0.
ShortString EnsureTrailingSeparator(ShortString path);

// True when text has an extension: a last `.` with no `\` among the (at most 64)
// characters that follow it. dot receives the 1-based position of the last `.`, 0 for none.
bool LocateExtension(ShortString text, uint16_t& dot);

// name, or name + "." + ext (ext cut to 4 characters) when it has no extension.
ShortString AddMissingExtension(ShortString name, ShortString ext);

// Lowest 0-based offset of pattern in buffer, or 0xFFFF when absent.
uint16_t FindByteSequence(const uint8_t* buffer, uint16_t n, const uint8_t* pattern, uint16_t m);
inline constexpr uint16_t kNotFound = 0xFFFF;

// The part after the last `:`, `\` or code 0, at most 64 characters of it.
ShortString NamePartOfPath(ShortString path);

// A heap block of length + 1 bytes holding text as a length byte and its characters,
// or null when the heap cannot give it. The caller owns the block.
uint8_t* CopyTextToHeap(ShortString text);
// The text held by a block made by CopyTextToHeap.
std::string_view HeapText(const uint8_t* block);

inline bool IsPathSeparator(char c) { return c == ':' || c == '\\' || c == '\0'; }

}  // namespace drelvan
