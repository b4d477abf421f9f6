// A lookup table that decodes a Shannon-Fano code from the next few input bits at
// once and gives exactly what the linear search of DecodeSfSymbol gives: the same
// symbol and the same number of bits consumed, for codes that match nothing too.
//
// Slot v (v = the next TableBits bits, first bit in bit 0) holds the symbol of the
// first entry in list order whose code of length <= TableBits is a prefix of v,
// with that length; or, when no such entry exists, symbol 0 with the longest code's
// length if no code is longer than TableBits (the search gives up there), or 0
// ("look further") otherwise. After TableBits bits that match nothing, the linear
// search stands at the first entry longer than TableBits whatever the bits were,
// so it can go on from there.
#pragma once

#include <cstdint>

#include "engine/decoders/explode_trees.h"
#include "engine/member_io.h"
#include "support/heap.h"

namespace drelvan {

inline constexpr unsigned kSfLookupBits = 12;

struct SfLookup {
    uint8_t TableBits = 0;       // 0: no table, the linear search is used
    uint16_t ContinueAt = 0;     // index of the first entry longer than TableBits
    HeapBlock<uint16_t> Slots;   // symbol | bits consumed << 8; bits 0: look further
};

// Builds the table for a built tree. False (and TableBits 0) when memory is short;
// decoding then keeps to the linear search, with the same results.
bool BuildSfLookup(const SfTree& tree, SfLookup& lookup);

// DecodeSfSymbol through the table. The table is used only while two more bytes are
// buffered, so that peeking never refills and consuming the bits with ReadBits
// leaves the input state exactly as the bit-by-bit search would; near the end of
// the buffer, and at the end of the input, the linear search runs.
inline uint8_t DecodeSfSymbolFast(Engine& e, const SfTree& tree, const SfLookup& lookup) {
    if (lookup.TableBits != 0 && e.InIndex < e.InCount) {
        uint32_t bits = (e.CurrentByte & ((1u << e.BitsLeft) - 1u)) |
                        (static_cast<uint32_t>(e.InBuffer[e.InIndex - 1]) << e.BitsLeft) |
                        (static_cast<uint32_t>(e.InBuffer[e.InIndex]) << (e.BitsLeft + 8u));
        uint32_t pattern = bits & ((1u << lookup.TableBits) - 1u);
        uint16_t slot = lookup.Slots[pattern];
        unsigned used = slot >> 8;
        if (used != 0) {
            ReadBits(e, used);
            return static_cast<uint8_t>(slot);
        }
        ReadBits(e, lookup.TableBits);
        return ContinueSfSearch(e, tree, pattern, lookup.TableBits, lookup.ContinueAt);
    }
    return DecodeSfSymbol(e, tree);
}

}  // namespace drelvan
