// Fixed-capacity texts, as every name and path of the engine is held: a length of 0
// to Capacity followed by single-byte characters. ShortString holds up to 255
// characters, PathString (every file name and path) up to 79. A longer value is cut
// where it is stored, so every cut is visible at the call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace drelvan {

// A text of at most Capacity (up to 255) single-byte characters, held in place.
template <std::size_t Capacity>
class FixedText {
    static_assert(Capacity <= 255);

public:
    // The most characters the text holds.
    static constexpr std::size_t kCapacity = Capacity;

    // An empty text.
    FixedText() = default;
    // Takes the first Capacity characters of text.
    FixedText(std::string_view text) { Assign(text); }  // NOLINT(google-explicit-constructor)
    // Takes the first Capacity characters of a C string.
    FixedText(const char* text) : FixedText(std::string_view(text)) {}  // NOLINT
    // Takes the first Capacity characters of a text of another capacity.
    template <std::size_t Other>
    explicit FixedText(const FixedText<Other>& other) { Assign(other.View()); }

    // Replaces the text by the first Capacity characters of text.
    void Assign(std::string_view text) {
        length_ = static_cast<uint8_t>(std::min(text.size(), Capacity));
        if (length_ != 0) std::memcpy(text_, text.data(), length_);
    }

    // The number of characters held.
    std::size_t Length() const { return length_; }
    // True when no character is held.
    bool Empty() const { return length_ == 0; }
    // The characters, valid while the text lives and is unchanged.
    std::string_view View() const { return {text_, length_}; }
    // The characters as a std::string of their own.
    std::string Str() const { return std::string(View()); }
    // The first character; the text is not terminated.
    const char* Data() const { return text_; }
    // The first character, writable; set the length with SetLength.
    char* MutableData() { return text_; }

    // The character at a 0-based index below Length().
    char operator[](std::size_t i) const { return text_[i]; }
    // The writable character at a 0-based index below Capacity.
    char& operator[](std::size_t i) { return text_[i]; }
    // The character at a 1-based position, as positions count everywhere in the program.
    char At(std::size_t position) const { return text_[position - 1]; }
    // The last character, or NUL when the text is empty.
    char Last() const { return length_ ? text_[length_ - 1] : '\0'; }

    // Appends as much of text as fits.
    void Append(std::string_view text) {
        std::size_t n = std::min(text.size(), Capacity - length_);
        if (n != 0) std::memcpy(text_ + length_, text.data(), n);
        length_ = static_cast<uint8_t>(length_ + n);
    }
    // Appends one character when there is room for it.
    void Append(char c) {
        if (length_ < Capacity) text_[length_++] = c;
    }
    // Keeps at most the first n characters.
    void CutTo(std::size_t n) {
        if (n < length_) length_ = static_cast<uint8_t>(n);
    }
    // Sets the length to n (at most Capacity) over the characters already in place.
    void SetLength(std::size_t n) { length_ = static_cast<uint8_t>(std::min(n, Capacity)); }

    // True when both hold the same characters.
    template <std::size_t Other>
    bool operator==(const FixedText<Other>& other) const { return View() == other.View(); }
    // True when the text holds exactly the characters of other.
    bool operator==(std::string_view other) const { return View() == other; }
    // True when the text holds exactly the characters of the C string other.
    bool operator==(const char* other) const { return View() == std::string_view(other); }

private:
    uint8_t length_ = 0;
    char text_[Capacity];
};

// A text of up to 255 characters.
using ShortString = FixedText<255>;
// A file name or path: up to 79 characters, cut where it is stored.
using PathString = FixedText<79>;

// The most characters of a name or path.
inline constexpr std::size_t kPathCapacity = PathString::kCapacity;

}  // namespace drelvan
