// The Shannon-Fano codes of imploded members: each tree is a flat list of entries
// sorted by bit length, then symbol, and searched linearly one input bit at a time.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/member_io.h"
#include "support/heap.h"

namespace drelvan {

struct SfEntry {
    uint16_t Code = 0;      // the code's bits reversed: its first bit in the stream is bit 0
    uint8_t Symbol = 0;     // the value the code stands for
    uint8_t BitLength = 0;  // 1 to 16
};

inline constexpr uint16_t kLiteralSymbols = 256;
inline constexpr uint16_t kLengthSymbols = 64;
inline constexpr uint16_t kDistanceSymbols = 64;
inline constexpr unsigned kSfLongestCode = 16;

struct SfTree {
    uint16_t Count = 0;          // symbols in the code, set by BuildSfTree
    HeapBlock<SfEntry> Entries;  // room for the Count entries
};

// Obtains room for count entries; false (and no block) when memory is short.
bool ObtainSfTree(SfTree& tree, uint16_t count);

// Reads one stored tree and turns it into a sorted code list: ReadSfLengths,
// SortSfEntries, AssignSfCodes, ReverseSfCodes. False when the stored tree defines
// fewer than count entries; such a tree is rejected (see ReadSfLengths).
// With byLength, SortSfEntriesByLength stands in for SortSfEntries (the same order).
bool BuildSfTree(Engine& engine, SfTree& tree, uint16_t count, bool byLength = false);

// Reads the stored form: a byte n - 1, then n bytes, each (repeat - 1) << 4 |
// (bit length - 1), giving repeat consecutive entries that bit length.
// Entries past Count are read but dropped, so nothing is written outside the tree.
// A tree that defines fewer than Count entries has symbols without a code; it is
// rejected (false) and the member decodes no further.
bool ReadSfLengths(Engine& engine, SfTree& tree);

// Diminishing-gap exchange sort: ascending bit length, then ascending symbol.
void SortSfEntries(SfTree& tree);
// The same order as SortSfEntries, by one distribution pass over the bit lengths.
void SortSfEntriesByLength(SfTree& tree);

// Gives each entry its code, left-aligned in 16 bits, from the longest codes at the
// end of the list (starting at 0) back to the shortest.
void AssignSfCodes(SfTree& tree);

// Replaces every code by its 16 bits in reverse order.
void ReverseSfCodes(SfTree& tree);

// Reads one code bit by bit and returns its symbol. Entries are tried in list order,
// so among equal codes of one length the lowest symbol wins; bits that match no code
// end, after at most the longest code's length, with symbol 0, the bits consumed.
// The search never moves back: after a failed length group, i stands at the first
// longer entry.
inline uint8_t DecodeSfSymbol(Engine& e, const SfTree& tree) {
    const SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    uint32_t accumulated = 0;
    unsigned bitsRead = 0;
    unsigned i = 0;
    if (count == 0) return 0;
    for (;;) {
        accumulated |= static_cast<uint32_t>(ReadBits(e, 1)) << bitsRead;
        ++bitsRead;
        while (entry[i].BitLength < bitsRead) {
            if (++i == count) return 0;
        }
        while (entry[i].BitLength == bitsRead) {
            if (entry[i].Code == accumulated) return entry[i].Symbol;
            if (++i == count) return 0;
        }
    }
}

}  // namespace drelvan
