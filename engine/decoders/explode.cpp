// Explode: imploded members (method 6). Literals and back-references into the last
// 4096 or 8192 bytes, coded with two or three Shannon-Fano trees stored at the head
// of the member's data. Flag bit 1 selects the 8 KB window (7 plain low distance
// bits instead of 6); flag bit 2 adds the literal tree and raises the shortest
// match from 2 to 3 bytes. Back-references are copied from OutWindow itself.
//
// Two ways through the same steps. The plain way decodes one literal or match at a
// time with ReadBits, PutByte and the linear search of DecodeSfSymbol. The quick
// way, used by Explode while at least 8 bytes of input are buffered, takes the bits
// from a local 64-bit buffer filled from InBuffer, decodes codes through lookup
// tables that give what the linear search gives, and writes into OutWindow as
// PutByte does; on leaving it puts the input state back exactly as ReadBits would
// have left it. Refills, the end of the input and bits past it are always met on the
// plain way, so both ways give the same bytes for every input, damaged or not.
#include "engine/decoders/explode.h"

#include <bit>
#include <cstring>

#include "engine/decoders/decoders.h"
#include "engine/decoders/explode_lookup.h"
#include "engine/decoders/explode_trees.h"
#include "engine/member_io.h"
#include "support/platform.h"

namespace drelvan {
namespace {

constexpr uint16_t kFlagLargeWindow = 0x0002;
constexpr uint16_t kFlagLiteralTree = 0x0004;
constexpr uint32_t kLongLength = 63;  // length symbol followed by 8 more bits

struct SfCode {
    SfTree Tree;
    SfLookup Lookup;  // TableBits 0 when not built: the linear search then serves
};

struct Member {
    unsigned DistanceLowBits = 6;
    bool HaveLiteralTree = false;
    uint32_t MinMatchLength = 2;
    int64_t Size = 0;  // UncompressedSize
    SfCode Literal, Length, Distance;
};

// Copies length bytes from distance back with PutByte. Positions before the
// member's first byte read as 0; bytes are copied one at a time, so an overlap
// repeats what was just written. The copy runs in full even past the size.
inline void CopyMatch(Engine& e, uint32_t distance, uint32_t length) {
    int64_t source = e.BytesOut - static_cast<int64_t>(distance);
    if (source < 0) {
        // Before the start: zeros until the member's first byte, which is at index 0.
        for (; length > 0 && source < 0; --length, ++source) PutByte(e, 0);
    } else {
        source %= kOutWindowSize;
    }
    uint32_t from = static_cast<uint32_t>(source);
    for (; length > 0; --length) {
        PutByte(e, e.OutWindow[from]);
        if (++from == kOutWindowSize) from = 0;
    }
}

// Copies length bytes from src to to inside the window, with the result of copying
// them one at a time from the first: when src lies less than 8 bytes before to, the
// bytes just written are repeated. Eight bytes are loaded before they are stored,
// which is the same whenever src lies after to or at least 8 bytes before it.
inline void CopyWithin(uint8_t* to, const uint8_t* src, uint32_t length) {
    if (src < to && to - src < 8) {
        if (to - src == 1) {
            std::memset(to, *src, length);
        } else {
            for (uint32_t k = 0; k < length; ++k) to[k] = src[k];
        }
        return;
    }
    if (length < 8) {
        // Four bytes from the start and four up to the end, all loaded before any is
        // stored, when the two ranges do not overlap.
        if (length >= 4 && (src + length <= to || to + length <= src)) {
            uint32_t head;
            uint32_t tail;
            std::memcpy(&head, src, sizeof head);
            std::memcpy(&tail, src + length - 4, sizeof tail);
            std::memcpy(to, &head, sizeof head);
            std::memcpy(to + length - 4, &tail, sizeof tail);
        } else {
            for (uint32_t k = 0; k < length; ++k) to[k] = src[k];
        }
        return;
    }
    uint32_t k = 0;
    for (; k + 8 <= length; k += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, src + k, sizeof chunk);
        std::memcpy(to + k, &chunk, sizeof chunk);
    }
    if (k == length) return;
    if (src < to || src - to >= 8) {
        // The last 8 bytes again: their source was not overwritten by the pieces before,
        // and the bytes stored twice get the same values.
        uint64_t chunk;
        std::memcpy(&chunk, src + length - 8, sizeof chunk);
        std::memcpy(to + length - 8, &chunk, sizeof chunk);
    } else {
        for (; k < length; ++k) to[k] = src[k];
    }
}

// One literal or match, the plain way.
void PlainStep(Engine& e, const Member& m) {
    if (ReadBits(e, 1) != 0) {
        PutByte(e, m.HaveLiteralTree ? DecodeSfSymbol(e, m.Literal.Tree) : static_cast<uint8_t>(ReadBits(e, 8)));
        return;
    }
    uint32_t low = ReadBits(e, m.DistanceLowBits);
    uint32_t high = DecodeSfSymbol(e, m.Distance.Tree);
    uint32_t distance = ((high << m.DistanceLowBits) | low) + 1;
    uint32_t length = DecodeSfSymbol(e, m.Length.Tree);
    if (length == kLongLength) length += ReadBits(e, 8);
    CopyMatch(e, distance, length + m.MinMatchLength);
}

// Literals and matches the quick way, while the member goes on and at least 8 bytes
// are buffered: every step needs at most 48 bits, so the local buffer never runs dry.
// The state the steps use lives in locals, so that stores into the window (bytes,
// which may alias anything) do not force it back to memory.
void QuickSteps(Engine& e, const Member& m) {
    if (e.InIndex + 7 > e.InCount) return;
    const uint8_t* in = e.InBuffer + (e.InIndex - 1);
    const uint8_t* const inEnd = e.InBuffer + e.InCount;
    uint64_t bits = e.CurrentByte & ((1u << e.BitsLeft) - 1u);
    unsigned count = e.BitsLeft;
    uint8_t* const window = e.OutWindow;
    uint32_t out = e.OutIndex;
    int64_t done = e.BytesOut;
    const int64_t size = m.Size;
    const unsigned lowBits = m.DistanceLowBits;
    const uint32_t minMatch = m.MinMatchLength;
    const bool literalTree = m.HaveLiteralTree;

    auto take = [&](unsigned n) {
        uint32_t v = static_cast<uint32_t>(bits & ((1u << n) - 1u));
        bits >>= n;
        count -= n;
        return v;
    };
    auto decode = [&](const SfCode& code) {
        SfMatch match = LookupSfSymbol(code.Tree, code.Lookup, bits);
        bits >>= match.Bits;
        count -= match.Bits;
        return static_cast<uint32_t>(match.Symbol);
    };
    // PutByte on the locals; a full window is flushed with the engine brought up to date.
    auto put = [&](uint8_t b) {
        window[out] = b;
        ++done;
        if (++out == kOutWindowSize) {
            e.OutIndex = out;
            e.BytesOut = done;
            FlushOutput(e);
            out = 0;
        }
    };

    while (done < size && inEnd - in >= 8) {
        // Top up to at least 56 bits with one 8-byte load; the bits above count are
        // always the stream's next bits, so bytes loaded twice do no harm.
        bits |= Load64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
        if (take(1) != 0) {
            put(static_cast<uint8_t>(literalTree ? decode(m.Literal) : take(8)));
            continue;
        }
        uint32_t low = take(lowBits);
        uint32_t high = decode(m.Distance);
        uint32_t distance = ((high << lowBits) | low) + 1;
        uint32_t length = decode(m.Length);
        if (length == kLongLength) length += take(8);
        length += minMatch;

        int64_t source = done - static_cast<int64_t>(distance);
        for (; source < 0 && length > 0; ++source, --length) put(0);
        if (length == 0) continue;
        // OutIndex is BytesOut mod 8193 and the distance at most 8192.
        uint32_t from = out >= distance ? out - distance : out + kOutWindowSize - distance;
        if (from + length <= kOutWindowSize && out + length < kOutWindowSize) {
            // No wrap and no flush inside: the effect of the byte-by-byte copy, faster.
            CopyWithin(window + out, window + from, length);
            out += length;
            done += length;
        } else {
            for (; length > 0; --length) {
                put(window[from]);
                if (++from == kOutWindowSize) from = 0;
            }
        }
    }

    // Hand back the bytes fetched but not used; what is left of a partly used byte
    // becomes CurrentByte, as ReadBits leaves it.
    in -= count / 8;
    e.InIndex = static_cast<uint32_t>(in - e.InBuffer) + 1;
    e.BitsLeft = static_cast<uint8_t>(count % 8);
    e.CurrentByte = static_cast<uint8_t>(bits & ((1u << e.BitsLeft) - 1u));
    e.OutIndex = out;
    e.BytesOut = done;
}

void ExplodeMember(Engine& e, bool quick) {
    const uint16_t flags = e.CurrentHeader.Flags;
    Member m;
    m.DistanceLowBits = (flags & kFlagLargeWindow) ? 7 : 6;
    m.HaveLiteralTree = (flags & kFlagLiteralTree) != 0;
    m.MinMatchLength = m.HaveLiteralTree ? 3 : 2;
    m.Size = e.CurrentHeader.UncompressedSize;

    // Every tree is given back by its owner on return, on every path.
    if (!ObtainSfTree(m.Length.Tree, kLengthSymbols) || !ObtainSfTree(m.Distance.Tree, kDistanceSymbols) ||
        (m.HaveLiteralTree && !ObtainSfTree(m.Literal.Tree, kLiteralSymbols))) {
        e.StatusCode = dos::kInsufficientMemory;
        return;
    }
    // A rejected tree ends the member with nothing written; the CRC judges it.
    if (m.HaveLiteralTree && !BuildSfTree(e, m.Literal.Tree, kLiteralSymbols, quick)) return;
    if (!BuildSfTree(e, m.Length.Tree, kLengthSymbols, quick)) return;
    if (!BuildSfTree(e, m.Distance.Tree, kDistanceSymbols, quick)) return;
    if (quick) {
        // A table that cannot be had leaves that tree to the linear search.
        if (m.HaveLiteralTree) BuildSfLookup(m.Literal.Tree, m.Literal.Lookup);
        BuildSfLookup(m.Length.Tree, m.Length.Lookup);
        BuildSfLookup(m.Distance.Tree, m.Distance.Lookup);
    }

    while (!e.InputExhausted && e.BytesOut < m.Size) {
        if (quick) {
            QuickSteps(e, m);
            if (e.BytesOut >= m.Size) break;
        }
        PlainStep(e, m);
    }
}

}  // namespace

void Explode(Engine& e) { ExplodeMember(e, true); }

void ExplodeLinear(Engine& e) { ExplodeMember(e, false); }

}  // namespace drelvan
