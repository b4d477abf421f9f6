// Fixed-capacity texts: a length of 0 to Capacity followed by single-byte characters.
// ShortString holds up to 255 characters, PathString (every file name and path) up to 79.
// A longer value is cut where it is stored, so every cut is visible at the call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace drelvan {

template <std::size_t Capacity>
class FixedText {
    static_assert(Capacity <= 255);

public:
    static constexpr std::size_t kCapacity = Capacity;

    FixedText() = default;
    // Takes the first Capacity characters of text.
    FixedText(std::string_view text) { Assign(text); }  // NOLINT(google-explicit-constructor)
    FixedText(const char* text) : FixedText(std::string_view(text)) {}  // NOLINT
    template <std::size_t Other>
    explicit FixedText(const FixedText<Other>& other) { Assign(other.View()); }

    void Assign(std::string_view text) {
        length_ = static_cast<uint8_t>(std::min(text.size(), Capacity));
        if (length_ != 0) std::memcpy(text_, text.data(), length_);
    }

    std::size_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    std::string_view View() const { return {text_, length_}; }
    std::string Str() const { return std::string(View()); }
    const char* Data() const { return text_; }
    char* MutableData() { return text_; }

    // 0-based access; positions in the system's own terms count from 1 (see At).
    char operator[](std::size_t i) const { return text_[i]; }
    char& operator[](std::size_t i) { return text_[i]; }
    // 1-based access, as positions count everywhere in the program.
    char At(std::size_t position) const { return text_[position - 1]; }
    char Last() const { return length_ ? text_[length_ - 1] : '\0'; }

    // Appends as much of text as fits.
    void Append(std::string_view text) {
        std::size_t n = std::min(text.size(), Capacity - length_);
        if (n != 0) std::memcpy(text_ + length_, text.data(), n);
        length_ = static_cast<uint8_t>(length_ + n);
    }
    void Append(char c) {
        if (length_ < Capacity) text_[length_++] = c;
    }
    void CutTo(std::size_t n) {
        if (n < length_) length_ = static_cast<uint8_t>(n);
    }
    void SetLength(std::size_t n) { length_ = static_cast<uint8_t>(std::min(n, Capacity)); }

    template <std::size_t Other>
    bool operator==(const FixedText<Other>& other) const { return View() == other.View(); }
    bool operator==(std::string_view other) const { return View() == other; }
    bool operator==(const char* other) const { return View() == std::string_view(other); }

private:
    uint8_t length_ = 0;
    char text_[Capacity];
};

using ShortString = FixedText<255>;
using PathString = FixedText<79>;

inline constexpr std::size_t kPathCapacity = PathString::kCapacity;

}  // namespace drelvan
