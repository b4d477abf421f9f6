// Explode: imploded members (method 6). Literals and back-references into the last
// 4096 or 8192 bytes, coded with two or three Shannon-Fano trees stored at the head
// of the member's data. Flag bit 1 selects the 8 KB window (7 plain low distance
// bits instead of 6); flag bit 2 adds the literal tree and raises the shortest
// match from 2 to 3 bytes. Back-references are copied from OutWindow itself.
#include "engine/decoders/explode.h"

#include "engine/decoders/decoders.h"
#include "engine/decoders/explode_lookup.h"
#include "engine/decoders/explode_trees.h"
#include "engine/member_io.h"
#include "support/platform.h"

namespace drelvan {
namespace {

constexpr uint16_t kFlagLargeWindow = 0x0002;
constexpr uint16_t kFlagLiteralTree = 0x0004;

// One tree and, when it could be built, its lookup table.
struct SfCode {
    SfTree Tree;
    SfLookup Lookup;

    uint8_t Decode(Engine& e) const { return DecodeSfSymbolFast(e, Tree, Lookup); }
};

// Copies length bytes from distance back. Positions before the member's first byte
// read as 0; bytes are copied one at a time, so an overlap repeats what was just
// written. The copy runs in full even past the uncompressed size.
inline void CopyMatch(Engine& e, uint32_t distance, uint32_t length) {
    int64_t source = e.BytesOut - static_cast<int64_t>(distance);
    if (source < 0) {
        // Before the start: zeros until the member's first byte, which is at index 0.
        for (; length > 0 && source < 0; --length, ++source) PutByte(e, 0);
    } else {
        source %= kOutWindowSize;
    }
    const uint8_t* window = e.OutWindow;
    uint32_t from = static_cast<uint32_t>(source);
    for (; length > 0; --length) {
        PutByte(e, window[from]);
        if (++from == kOutWindowSize) from = 0;
    }
}

void ExplodeMember(Engine& e, bool useLookup) {
    const uint16_t flags = e.CurrentHeader.Flags;
    const unsigned distanceLowBits = (flags & kFlagLargeWindow) ? 7 : 6;
    const bool haveLiteralTree = (flags & kFlagLiteralTree) != 0;
    const uint32_t minMatchLength = haveLiteralTree ? 3 : 2;

    // Every tree is given back by its owner on return, on every path.
    SfCode literal, length, distance;
    if (!ObtainSfTree(length.Tree, kLengthSymbols) || !ObtainSfTree(distance.Tree, kDistanceSymbols) ||
        (haveLiteralTree && !ObtainSfTree(literal.Tree, kLiteralSymbols))) {
        e.StatusCode = dos::kInsufficientMemory;
        return;
    }
    // A rejected tree ends the member with nothing written; the CRC judges it.
    if (haveLiteralTree && !BuildSfTree(e, literal.Tree, kLiteralSymbols)) return;
    if (!BuildSfTree(e, length.Tree, kLengthSymbols)) return;
    if (!BuildSfTree(e, distance.Tree, kDistanceSymbols)) return;
    if (useLookup) {
        // A table that cannot be had leaves that tree to the linear search.
        if (haveLiteralTree) BuildSfLookup(literal.Tree, literal.Lookup);
        BuildSfLookup(length.Tree, length.Lookup);
        BuildSfLookup(distance.Tree, distance.Lookup);
    }

    const int64_t size = e.CurrentHeader.UncompressedSize;
    while (!e.InputExhausted && e.BytesOut < size) {
        if (ReadBits(e, 1) != 0) {
            PutByte(e, haveLiteralTree ? literal.Decode(e) : static_cast<uint8_t>(ReadBits(e, 8)));
            continue;
        }
        uint32_t low = ReadBits(e, distanceLowBits);
        uint32_t high = distance.Decode(e);
        uint32_t matchDistance = ((high << distanceLowBits) | low) + 1;
        uint32_t matchLength = length.Decode(e);
        if (matchLength == 63) matchLength += ReadBits(e, 8);
        matchLength += minMatchLength;
        CopyMatch(e, matchDistance, matchLength);
    }
}

}  // namespace

void Explode(Engine& e) { ExplodeMember(e, true); }

void ExplodeLinear(Engine& e) { ExplodeMember(e, false); }

}  // namespace drelvan
