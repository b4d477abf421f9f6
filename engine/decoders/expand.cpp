// Expand: decodes reduced members (methods 2 to 5, reduce factors 1 to 4).
//
// Two layers. The lower one codes a stream of intermediate bytes, each with the
// follower set of the intermediate byte before it: a set lists up to 32 likely
// successors, so a byte found there costs a flag bit and a short index. The upper
// one reads that stream as plain bytes with escape sequences: 144 0 is a literal
// 144; 144 M [E] D copies MatchLength + 3 bytes from the output already written,
// where the low bits of M (by LengthMask) hold the length, the high bits the high
// part of the distance, E extends a length equal to LengthMask, and D is the
// distance's low byte. The history is OutWindow itself.
//
// Data the format cannot hold ends the member where it is found, with nothing more
// written and no status of its own; the driver's CRC check then judges the member:
// - a FollowerCount above 32 (the 6-bit field allows 63, a set holds 32);
// - an index at or above its set's FollowerCount (it names no follower).
// So no follower beyond those read for the member is ever read or written.
#include <array>
#include <cstdint>

#include "engine/decoders/decoders.h"
#include "engine/member_io.h"
#include "support/heap.h"
#include "support/platform.h"

namespace drelvan {
namespace {

constexpr uint8_t kEscapeByte = 144;
constexpr uint32_t kMaxFollowers = 32;
// One set: FollowerCount, then room for 32 Followers.
constexpr uint32_t kSetSize = 1 + kMaxFollowers;
constexpr uint32_t kFollowerSetsSize = 256 * kSetSize;

// Bits of a follower index by FollowerCount: enough to write FollowerCount - 1, at least 1.
constexpr std::array<uint8_t, kMaxFollowers + 1> MakeIndexBits() {
    std::array<uint8_t, kMaxFollowers + 1> bits{};
    for (uint32_t count = 1; count <= kMaxFollowers; ++count) {
        uint8_t w = 1;
        while ((1u << w) < count) ++w;
        bits[count] = w;
    }
    return bits;
}
constexpr std::array<uint8_t, kMaxFollowers + 1> kIndexBits = MakeIndexBits();

// LengthMask by ReduceFactor 1 to 4 (index 0 unused).
constexpr uint8_t kLengthMask[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};

// Reads the 256 follower sets, set 255 first. False when a count exceeds 32.
bool ReadFollowerSets(Engine& e, uint8_t* sets) {
    for (int s = 255; s >= 0; --s) {
        uint8_t* set = sets + s * kSetSize;
        uint8_t count = static_cast<uint8_t>(ReadBits(e, 6));
        if (count > kMaxFollowers) return false;
        set[0] = count;
        for (uint32_t i = 1; i <= count; ++i) set[i] = static_cast<uint8_t>(ReadBits(e, 8));
    }
    return true;
}

// The lower layer: one intermediate byte coded with the follower set of lastByte,
// which it then replaces. -1 when the bits ran past the end of the input or the
// index names no follower; the byte is then dropped.
inline int ReadIntermediate(Engine& e, const uint8_t* sets, uint8_t& lastByte) {
    const uint8_t* set = sets + lastByte * kSetSize;
    uint8_t count = set[0];
    uint8_t b;
    if (count == 0 || ReadBits(e, 1) != 0) {
        b = static_cast<uint8_t>(ReadBits(e, 8));
    } else {
        uint16_t index = ReadBits(e, kIndexBits[count]);
        if (index >= count) return -1;
        b = set[1 + index];
    }
    if (e.InputExhausted) return -1;
    lastByte = b;
    return b;
}

// Writes count bytes copied from distance bytes back (1 to 4096). Positions before the
// member's first byte give zeros. Byte by byte in effect, so a distance shorter than
// the count repeats the bytes just written.
inline void CopyMatch(Engine& e, uint32_t distance, uint32_t count) {
    if (e.BytesOut < distance) {
        uint32_t zeros = static_cast<uint32_t>(distance - e.BytesOut);
        if (zeros > count) zeros = count;
        count -= zeros;
        while (zeros-- > 0) PutByte(e, 0);
    }
    // OutIndex is BytesOut modulo the window size, so the source lies distance before it.
    uint32_t src = e.OutIndex >= distance ? e.OutIndex - distance : e.OutIndex + kOutWindowSize - distance;
    uint8_t* window = e.OutWindow;
    while (count > 0) {
        // A run that reaches neither end of the window: no wrap and no flush inside it.
        uint32_t run = count;
        if (run > kOutWindowSize - e.OutIndex) run = kOutWindowSize - e.OutIndex;
        if (run > kOutWindowSize - src) run = kOutWindowSize - src;
        uint8_t* dst = window + e.OutIndex;
        const uint8_t* from = window + src;
        // Forward, one byte at a time: overlapping runs must see the bytes just copied.
        for (uint32_t i = 0; i < run; ++i) dst[i] = from[i];
        count -= run;
        e.BytesOut += run;
        e.OutIndex += run;
        src += run;
        if (src == kOutWindowSize) src = 0;
        if (e.OutIndex == kOutWindowSize) FlushOutput(e);
    }
}

}  // namespace

void Expand(Engine& e) {
    HeapBlock<uint8_t> sets;
    if (!sets.Obtain(kFollowerSetsSize)) {
        e.StatusCode = dos::kInsufficientMemory;
        return;
    }
    uint16_t method = e.CurrentHeader.Method;
    // Only methods 2 to 5 are reduced; the dispatch table sends no other here.
    if (method < 2 || method > 5) return;
    const uint32_t factor = method - 1u;
    const uint8_t lengthMask = kLengthMask[factor];
    const int64_t size = e.CurrentHeader.UncompressedSize;

    if (!ReadFollowerSets(e, sets.Get())) return;

    uint8_t lastByte = 0;
    // One pass per plain byte or escape sequence. Inside a sequence nothing is written
    // and a byte read past the end stops at once, so the stop test at the top is the
    // same as testing before every intermediate byte.
    while (!e.InputExhausted && e.BytesOut < size) {
        int b = ReadIntermediate(e, sets.Get(), lastByte);
        if (b < 0) break;
        if (b != kEscapeByte) {
            PutByte(e, static_cast<uint8_t>(b));
            continue;
        }
        int matchByte = ReadIntermediate(e, sets.Get(), lastByte);
        if (matchByte < 0) break;
        if (matchByte == 0) {
            PutByte(e, kEscapeByte);
            continue;
        }
        uint32_t length = static_cast<uint32_t>(matchByte) & lengthMask;
        if (length == lengthMask) {
            int extra = ReadIntermediate(e, sets.Get(), lastByte);
            if (extra < 0) break;
            length += static_cast<uint32_t>(extra);
        }
        int low = ReadIntermediate(e, sets.Get(), lastByte);
        if (low < 0) break;
        uint32_t distance = ((static_cast<uint32_t>(matchByte) >> (8 - factor)) << 8) + static_cast<uint32_t>(low) + 1;
        CopyMatch(e, distance, length + 3);
    }
}

}  // namespace drelvan
