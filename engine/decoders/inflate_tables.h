// Inflate's bit buffer and its multi-level Huffman decoding tables.
//
// The bit buffer is the Engine's BitBuffer/BitCount/SpillBits: 16 bits held, filled
// a byte at a time from NextByte; the one fetched byte whose high bits do not fit is
// parked in SpillBits until the next DropBits.
//
// A decoding table is an array of 2^w DecodeEntry indexed by the next w input bits.
// Each table is one heap block: a slot holding the entry count (entries + 1), a link
// entry whose SubTable points at the next table built by the same call, then the
// entries. A table is referred to by its first entry.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/member_io.h"

namespace drelvan {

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

// Makes at least n (0 to 16) bits available. Fetches nothing while StatusCode is set.
// pastEnd counts the bits fetched after the input ran out: those are copies of the
// last byte, not data. The buffer always holds the last BitCount bits fetched, so the
// bits consumed so far reach beyond the input exactly when pastEnd > BitCount.
//
// Bits is the holder of BitBuffer, BitCount and SpillBits: the Engine itself, or a
// local copy (BitReader) that the hot loops keep in registers.
template <class Bits>
[[gnu::always_inline]] inline void EnsureBitsIn(Bits& b, Engine& e, unsigned n, uint32_t& pastEnd) {
    while (b.BitCount < n && e.StatusCode == 0) {
        NextByte(e);
        if (e.InputExhausted) pastEnd += 8;
        if (n + b.BitCount > 16) b.SpillBits = static_cast<uint16_t>(e.CurrentByte >> (16 - b.BitCount));
        b.BitBuffer = static_cast<uint16_t>(b.BitBuffer | (static_cast<unsigned>(e.CurrentByte) << b.BitCount));
        b.BitCount = static_cast<uint8_t>(b.BitCount + 8);
    }
}

// Discards the n lowest bits and moves spilled bits into the buffer.
template <class Bits>
[[gnu::always_inline]] inline void DropBitsIn(Bits& b, unsigned n) {
    b.BitBuffer = static_cast<uint16_t>(b.BitBuffer >> n);
    // BitCount falls short of n only after a failed read left EnsureBits without its
    // bits; it stays at 0 then rather than wrapping.
    b.BitCount = static_cast<uint8_t>(b.BitCount >= n ? b.BitCount - n : 0);
    if (b.SpillBits != 0) {
        b.BitBuffer = static_cast<uint16_t>(b.BitBuffer | (static_cast<unsigned>(b.SpillBits) << (16 - n)));
        b.SpillBits = 0;
    }
}

inline void EnsureBits(Engine& e, unsigned n, uint32_t& pastEnd) { EnsureBitsIn(e, e, n, pastEnd); }
inline void DropBits(Engine& e, unsigned n) { DropBitsIn(e, n); }

// The Engine's bit buffer and input position held in locals around a loop, so that
// the stores of decoded bytes (which may alias anything) do not force them through
// memory. A spilled byte's high bits simply stay above bit 15 of the 32-bit word
// instead of waiting in SpillBits; every reader drops a field it fetched before it
// fetches the next one, so the bits delivered and the bytes fetched are exactly those
// of the 16-bit buffer. Bytes come from InBuffer as NextByte delivers them; the refill
// runs on the Engine's own state.
struct BitReader {
    uint32_t BitBuffer;
    unsigned BitCount;
    const uint8_t* In;
    uint32_t InIndex;
    uint32_t InCount;
    uint8_t Current;

    explicit BitReader(const Engine& e)
        : BitBuffer(e.BitBuffer | (static_cast<uint32_t>(e.SpillBits) << 16)),
          BitCount(e.BitCount),
          In(e.InBuffer),
          InIndex(e.InIndex),
          InCount(e.InCount),
          Current(e.CurrentByte) {}
    void StoreTo(Engine& e) const {
        e.BitBuffer = static_cast<uint16_t>(BitBuffer);
        e.SpillBits = static_cast<uint16_t>(BitBuffer >> 16);
        e.BitCount = static_cast<uint8_t>(BitCount);
        e.InIndex = InIndex;
        e.CurrentByte = Current;
    }
};

[[gnu::always_inline]] inline void EnsureBitsIn(BitReader& b, Engine& e, unsigned n, uint32_t& pastEnd) {
    while (b.BitCount < n && e.StatusCode == 0) {
        if (b.InIndex <= b.InCount) {
            b.Current = b.In[b.InIndex - 1];
            ++b.InIndex;
        } else {
            e.InIndex = b.InIndex;
            e.CurrentByte = b.Current;
            RefillInput(e);
            b.InIndex = e.InIndex;
            b.InCount = e.InCount;
            b.Current = e.CurrentByte;
            if (e.InputExhausted) pastEnd += 8;
        }
        b.BitBuffer |= static_cast<uint32_t>(b.Current) << b.BitCount;
        b.BitCount += 8;
    }
}

[[gnu::always_inline]] inline void DropBitsIn(BitReader& b, unsigned n) {
    b.BitBuffer >>= n;
    b.BitCount = b.BitCount >= n ? b.BitCount - n : 0;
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
uint16_t BuildDecodeTable(const uint16_t* lengths, unsigned n, unsigned simple, const uint16_t* bases,
                          const uint8_t* extras, DecodeEntry*& root, unsigned& width);

// Releases every table of the chain that starts at root; an empty root releases nothing.
void FreeTableChain(DecodeEntry*& root);

// Number of tables in the chain that starts at root.
unsigned TableChainLength(const DecodeEntry* root);
// Number of entries of the table that starts at table.
unsigned TableSize(const DecodeEntry* table);

}  // namespace drelvan
