// A lookup table that decodes a Shannon-Fano code from the next few input bits at
// once and gives exactly what the linear search of DecodeSfSymbol gives: the same
// symbol and the same number of bits consumed, for codes that match nothing too.
//
// Slot v (v = the next TableBits bits, first bit in bit 0) holds the symbol of the
// first entry in list order whose code of length <= TableBits is a prefix of v,
// with that length; or, when no such entry exists, symbol 0 with the longest code's
// length if no code is longer than TableBits (the search gives up there), or 0
// ("look further") otherwise. A slot keeps the bit count in its low byte, so that
// the count shifts the bit buffer as it is, and the symbol in its high byte; the
// count includes LeadBits, the bits that come before every code of the tree (the
// literal's flag bit), so that one shift takes both. After TableBits bits that match nothing, the linear
// search stands at the first entry longer than TableBits whatever the bits were,
// so it can go on from there.
#pragma once

#include <cstdint>

#include "codec/explode_trees.h"
#include "support/heap.h"

namespace drelvan::codec {

inline constexpr unsigned kSfLookupBits = 12;

struct SfLookup {
    SfLookup() = default;
    // A lookup whose table comes from heap.
    explicit SfLookup(Heap& heap) : Slots(heap) {}

    uint8_t TableBits = 0;       // 0: no table, the linear search is used
    uint8_t LeadBits = 0;        // counted in every slot before the code's own bits
    uint16_t ContinueAt = 0;     // index of the first entry longer than TableBits
    HeapBlock<uint16_t> Slots;   // LeadBits + bits consumed | symbol << 8; bits 0: look further
};

// Builds the table for a built tree, every slot's count leadBits (0 or 1) more than
// the code's length. False (and TableBits 0) when memory is short; decoding then
// keeps to the linear search, with the same results.
bool BuildSfLookup(const SfTree& tree, SfLookup& lookup, unsigned leadBits = 0);

// What a code of a tree stands for, and how many bits it took.
struct SfMatch {
    uint8_t Symbol;
    uint8_t Bits;
};

// The linear search of DecodeSfSymbol run on bits already fetched (the next bit of
// the stream in bit 0, at least kSfLongestCode of them valid), resumed after
// bitsRead bits that matched none of the entries before index i.
SfMatch SearchSfBits(const SfTree& tree, uint64_t bits, unsigned bitsRead, unsigned i);

// DecodeSfSymbol on bits already fetched: the same symbol and the same number of
// bits, through the table where it has one and the linear search beyond it.
inline SfMatch LookupSfSymbol(const SfTree& tree, const SfLookup& lookup, uint64_t bits) {
    if (lookup.TableBits == 0) return SearchSfBits(tree, bits, 0, 0);
    const uint16_t slot = lookup.Slots[bits & ((1u << lookup.TableBits) - 1u)];
    if ((slot & 0xFFu) != 0) return SfMatch{static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>((slot & 0xFFu) - lookup.LeadBits)};
    return SearchSfBits(tree, bits, lookup.TableBits, lookup.ContinueAt);
}

}  // namespace drelvan::codec
