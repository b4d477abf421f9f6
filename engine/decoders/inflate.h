// Inflate's block decoders: the pieces of Inflate (decoders.h), declared here so that
// tests can drive them one at a time.
#pragma once

#include <cstdint>

#include "engine/decoders/inflate_tables.h"
#include "engine/engine_state.h"

namespace drelvan {

inline constexpr uint32_t kInflateWindowSize = 32768;

// The state of one deflated member: the history window and the count of bits
// fetched after the input ran out.
struct InflateState {
    Engine& E;
    uint8_t* Window = nullptr;  // kInflateWindowSize bytes
    uint16_t WindowPos = 0;     // where the next decoded byte goes
    uint32_t PastEndBits = 0;   // bits fetched beyond the input (copies of the last byte)
    // Set when the member was stopped because block headers read from the repeated
    // last byte had started to cycle.
    bool StoppedCycling = false;

    // True when bits already consumed lay beyond the input.
    bool ConsumedPastEnd() const { return PastEndBits > E.BitCount; }
};

// Reads one block header and decodes the block; false when the block is invalid.
bool InflateBlock(InflateState& z, uint16_t& last);
bool InflateStored(InflateState& z);
bool InflateFixed(InflateState& z);
bool InflateDynamic(InflateState& z);
bool InflateCodes(InflateState& z, const DecodeEntry* literals, const DecodeEntry* distances, unsigned lwidth,
                  unsigned dwidth);
// Blocks until the last one, a failure or a non-zero status; the body of Inflate
// once the window is set up.
void InflateBlocks(InflateState& z);

// Reads n (0 to 16) bits.
inline unsigned ReadInflateBits(InflateState& z, unsigned n) {
    EnsureBits(z.E, n, z.PastEndBits);
    unsigned bits = z.E.BitBuffer & BitMask[n];
    DropBits(z.E, n);
    return bits;
}

// The entry of the next code in a table that is not empty.
inline DecodeEntry DecodeSymbol(InflateState& z, const DecodeEntry* table, unsigned width) {
    Engine& e = z.E;
    EnsureBits(e, width, z.PastEndBits);
    DecodeEntry entry = table[e.BitBuffer & BitMask[width]];
    while (entry.Op > kOpSubTableBase) {
        if (entry.Op == kOpInvalid) return entry;
        DropBits(e, entry.Bits);
        const unsigned j = entry.Op - kOpSubTableBase;
        EnsureBits(e, j, z.PastEndBits);
        entry = entry.SubTable[e.BitBuffer & BitMask[j]];
        if (e.StatusCode != 0) break;
    }
    DropBits(e, entry.Bits);
    return entry;
}

}  // namespace drelvan
