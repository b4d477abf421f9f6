// The layout of one input of the decoder fuzzers: an 8-byte header that chooses the
// member's method variant, flags, sizes and the failures to inject, then the raw
// member data. The seed maker writes inputs in the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drelvan::testing {

inline constexpr std::size_t kDecoderHeaderSize = 8;

struct DecoderInput {
    // Expand: the reduce factor (method 2 + (Variant & 3)). Explode: the flag bits
    // 1 and 2 (Variant & 6). Unshrink and Inflate ignore it.
    uint8_t Variant = 0;
    // 0: OnProgress always goes on (up to the harness's output bound); k: call k - 1 answers false.
    uint8_t AbortAtProgressCall = 0;
    // 0: the heap is unlimited; k: only k - 1 further requests succeed.
    uint8_t HeapRequests = 0;
    uint32_t UncompressedSize = 0;
    // Bit 0: the member claims 1000 compressed bytes more than the file holds.
    uint8_t Options = 0;
    const uint8_t* Data = nullptr;
    std::size_t DataSize = 0;
};

inline bool ParseDecoderInput(const uint8_t* bytes, std::size_t size, DecoderInput& input) {
    if (size < kDecoderHeaderSize) return false;
    input.Variant = bytes[0];
    input.AbortAtProgressCall = bytes[1];
    input.HeapRequests = bytes[2];
    input.UncompressedSize = static_cast<uint32_t>(bytes[3]) | (static_cast<uint32_t>(bytes[4]) << 8) |
                             (static_cast<uint32_t>(bytes[5]) << 16) | (static_cast<uint32_t>(bytes[6]) << 24);
    input.Options = bytes[7];
    input.Data = bytes + kDecoderHeaderSize;
    input.DataSize = size - kDecoderHeaderSize;
    return true;
}

inline std::vector<uint8_t> MakeDecoderInput(uint8_t variant, uint32_t uncompressedSize,
                                             const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = {variant,
                                0,
                                0,
                                static_cast<uint8_t>(uncompressedSize),
                                static_cast<uint8_t>(uncompressedSize >> 8),
                                static_cast<uint8_t>(uncompressedSize >> 16),
                                static_cast<uint8_t>(uncompressedSize >> 24),
                                0};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace drelvan::testing
