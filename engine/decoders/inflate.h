// Inflate's block decoders: the pieces of Inflate (decoders.h), declared here so that
// tests can drive them one at a time.
#pragma once

#include <cstdint>
#include <cstring>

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
    // The symbol loop may take the quick path (InflateQuickSymbols); false keeps every
    // symbol on the plain path, as InflatePlain runs it.
    bool Quick = true;
    // False while the window's bytes the member has not written yet are left as the
    // heap block came: the first copy that reaches before the member's first byte
    // zeroes them (ZeroUnwrittenWindow), so it reads what a cleared window holds.
    bool WindowZeroed = true;
    // BytesOut when the member started at WindowPos 0.
    int64_t StartBytesOut = 0;

    // True when bits already consumed lay beyond the input.
    bool ConsumedPastEnd() const { return PastEndBits > E.BitCount; }
};

// Zeroes the window from w on when the member has produced fewer bytes than the window
// holds, so that w is where its next byte goes and everything from there on is
// unwritten; called before a copy whose distance reaches back beyond w.
inline void ZeroUnwrittenWindow(InflateState& z, unsigned w, int64_t produced) {
    if (z.WindowZeroed || produced - z.StartBytesOut >= kInflateWindowSize) return;
    std::memset(z.Window + w, 0, kInflateWindowSize - w);
    z.WindowZeroed = true;
}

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

// Inflate with every symbol on the plain path: the twin the tests hold Inflate against.
void InflatePlain(Engine& engine);

// Reads n (0 to 16) bits.
template <class Bits>
[[gnu::always_inline]] inline unsigned ReadBitsIn(Bits& b, Engine& e, uint32_t& pastEnd, unsigned n) {
    EnsureBitsIn(b, e, n, pastEnd);
    unsigned bits = b.BitBuffer & BitMask[n];
    DropBitsIn(b, n);
    return bits;
}

// The entry of the next code in a table that is not empty.
template <class Bits>
[[gnu::always_inline]] inline DecodeEntry DecodeSymbolIn(Bits& b, Engine& e, uint32_t& pastEnd, const DecodeEntry* table, unsigned width) {
    EnsureBitsIn(b, e, width, pastEnd);
    DecodeEntry entry = table[b.BitBuffer & BitMask[width]];
    while (entry.Op > kOpSubTableBase) {
        if (entry.Op == kOpInvalid) return entry;
        DropBitsIn(b, entry.Bits);
        const unsigned j = entry.Op - kOpSubTableBase;
        EnsureBitsIn(b, e, j, pastEnd);
        entry = entry.SubTable[b.BitBuffer & BitMask[j]];
        if (e.StatusCode != 0) break;
    }
    DropBitsIn(b, entry.Bits);
    return entry;
}

inline unsigned ReadInflateBits(InflateState& z, unsigned n) { return ReadBitsIn(z.E, z.E, z.PastEndBits, n); }

inline DecodeEntry DecodeSymbol(InflateState& z, const DecodeEntry* table, unsigned width) {
    return DecodeSymbolIn(z.E, z.E, z.PastEndBits, table, width);
}

}  // namespace drelvan
