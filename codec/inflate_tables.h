// Inflate's decoding tables: multi-level lookup tables built from a list of code
// lengths, one heap block per table, chained from the root so that one call frees
// them all; and the constant tables of the deflate format.
#pragma once

#include <cstdint>

#include "support/heap.h"

namespace drelvan::codec {

// Op values of a DecodeEntry besides 0..13 (a length or distance base with Op extra bits).
inline constexpr uint8_t kOpEndOfBlock = 15;
inline constexpr uint8_t kOpLiteral = 16;  // also every code-length symbol
inline constexpr uint8_t kOpSubTableBase = 16;  // a reference has Op 16 + its sub-table's index width
inline constexpr uint8_t kOpInvalid = 99;

struct DecodeEntry {
    uint8_t Op;
    uint8_t Bits;  // bits to drop when the entry is reached
    union {
        uint16_t Value;         // symbol, base length or base distance
        DecodeEntry* SubTable;  // a reference entry: the next level
    };
};

inline constexpr uint16_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F,
                                         0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF,
                                         0x3FFF, 0x7FFF, 0xFFFF};

// Literal/length symbols 257..287: base lengths and extra bits (286 and 287 are invalid).
extern const uint16_t LengthCodeBase[31];
extern const uint8_t LengthCodeExtra[31];
// Distance codes 0..29: base distances and extra bits.
extern const uint16_t DistCodeBase[30];
extern const uint8_t DistCodeExtra[30];
// The order in which the code-length code's lengths are stored.
extern const uint8_t CodeLengthOrder[19];

// The quick reader's tables of a block: one 4-byte entry for every value of the next
// `bits` input bits (10 for the literal/length code, 8 for the distance code), for
// the codes of at most that many bits. Where a length
// or distance code and its extra bits fit in those bits together, the entry holds
// the final length or distance and drops both at once.
//
// Literal/length entry: bits to drop (bits 0-7), extra bits still to read (12-15),
// the literal byte, length or base length (16-24), and one of the flags below; a
// length has none of them. Bits 8-11: how far the bits the chain's lookup of the code
// asks for reach beyond those dropped, for a length beyond its extra bits too.
inline constexpr unsigned kWideLiteralBits = 10;
inline constexpr uint32_t kWideLiteral = 1u << 31;
inline constexpr uint32_t kWideEndOfBlock = 1u << 30;
inline constexpr uint32_t kWideSlow = 1u << 29;  // a longer or invalid code: the chain decides
// Distance entry: bits to drop (bits 0-7), how far the chain's asks for the code reach
// beyond the code and its extra bits (8-11), extra bits still to read (12-15), the
// distance or base distance (16-31). 0: a longer or invalid code, the chain decides.
inline constexpr unsigned kWideDistanceBits = 8;

// Builds the literal/length table of the code given by n lengths (at most 288), whose
// chain starts at root (not empty, root width at most kWideLiteralBits). Without a
// distance code every length is left to the chain.
void BuildWideLiteralTable(const uint16_t* lengths, unsigned n, const DecodeEntry* root, unsigned width,
                           bool hasDistances, uint32_t* wide);
// Builds the distance table of the code given by n lengths (at most 30), whose chain
// starts at root (not empty, root width at most kWideDistanceBits).
void BuildWideDistanceTable(const uint16_t* lengths, unsigned n, const DecodeEntry* root, unsigned width,
                            uint32_t* wide);

// The entry of the next code in a table that is not empty, read through r (the bit
// input's byte model or a reader with the same Need, Peek, Drop and Halted): the
// table width is asked for, then each sub-table's; an invalid entry is returned with
// no bits dropped, and a halted input stops the descent after one level.
template <class Reader>
[[gnu::always_inline]] inline DecodeEntry LookupCode(Reader& r, const DecodeEntry* table, unsigned width) {
    r.Need(width);
    DecodeEntry entry = table[r.Peek(width)];
    while (entry.Op > kOpSubTableBase) {
        if (entry.Op == kOpInvalid) return entry;
        r.Drop(entry.Bits);
        const unsigned j = entry.Op - kOpSubTableBase;
        r.Need(j);
        entry = entry.SubTable[r.Peek(j)];
        if (r.Halted()) break;
    }
    r.Drop(entry.Bits);
    return entry;
}

// Results of BuildDecodeTable.
inline constexpr uint16_t kTableComplete = 0;      // also: no codes at all, or one code of length 1
inline constexpr uint16_t kTableIncomplete = 1;    // built, with Op 99 fillers; the caller owns it
inline constexpr uint16_t kTableOversubscribed = 2;  // nothing allocated
inline constexpr uint16_t kTableNoMemory = 3;      // nothing remains allocated

// Builds the decoding tables of the code given by n (1 to 288) lengths (0 to 15).
// Symbols below simple decode as themselves (Op 16 below 256, Op 15 from 256 on);
// symbol s from simple on takes Op extras[s - simple] and Value bases[s - simple].
// width is the requested root width in, the width used out (clamped to the code's
// shortest and longest lengths). root receives the head of the chain of tables.
//
// When every length is 0 there is no code: root is left empty, width 0 and the
// result is 0, so that a block may go on without a table it never consults (a
// dynamic block holding only literals need not define a distance code). The
// decoder never looks a symbol up in an empty table: it fails the block instead.
uint16_t BuildDecodeTable(Heap& heap, const uint16_t* lengths, unsigned n, unsigned simple, const uint16_t* bases,
                          const uint8_t* extras, DecodeEntry*& root, unsigned& width);

// Releases every table of the chain that starts at root; an empty root releases nothing.
void FreeTableChain(Heap& heap, DecodeEntry*& root);

// Number of tables in the chain that starts at root.
unsigned TableChainLength(const DecodeEntry* root);
// Number of entries of the table that starts at table.
unsigned TableSize(const DecodeEntry* table);

}  // namespace drelvan::codec
