// Deflated members (method 8): stored, fixed-code and dynamic-code blocks, decoded
// through a 32 KB history window of their own; every byte goes to PutByte.
#include "engine/decoders/inflate.h"

#include <bit>
#include <cstring>

#include "engine/decoders/decoders.h"
#include "engine/member_io.h"
#include "support/heap.h"
#include "support/platform.h"

namespace drelvan {
namespace {

constexpr unsigned kFixedLengths = 288;
constexpr unsigned kDynamicLengths = 316;  // up to 286 literal/length and 30 distance lengths
constexpr unsigned kWindowMask = kInflateWindowSize - 1;

// The heap array of code lengths of one block.
using LengthArray = HeapBlock<uint16_t>;

bool ObtainLengths(Engine& e, LengthArray& lengths, unsigned count) {
    if (lengths.Obtain(count * sizeof(uint16_t))) return true;
    e.StatusCode = dos::kInsufficientMemory;
    return false;
}

// Emits one decoded byte.
inline void Emit(Engine& e, uint8_t* window, unsigned& w, uint8_t b) {
    window[w] = b;
    PutByte(e, b);
    w = (w + 1) & kWindowMask;
}

// PutByte with OutIndex and BytesOut held in registers; they go back to the Engine
// before every flush and at the end.
struct OutputCursor {
    Engine& E;
    uint8_t* const Out;
    uint32_t Index;
    int64_t Produced;

    explicit OutputCursor(Engine& e) : E(e), Out(e.OutWindow), Index(e.OutIndex), Produced(e.BytesOut) {}
    void StoreTo() const {
        E.OutIndex = Index;
        E.BytesOut = Produced;
    }
    void Flush() {
        StoreTo();
        FlushOutput(E);
        Index = E.OutIndex;
    }
    void Put(uint8_t b) {
        Out[Index] = b;
        ++Produced;
        if (++Index == kOutWindowSize) Flush();
    }
};

// Copies length bytes from distance back within the window, with the result of a copy
// one byte at a time: an overlap repeats the bytes just written. Nothing outside the
// length bytes at to is written.
[[gnu::always_inline]] inline void CopyBack(uint8_t* to, unsigned distance, unsigned length) {
    const uint8_t* from = to - distance;
    if (distance >= 8 && length >= 8) {
        // Every 8-byte piece reads bytes that are final already (they lie at least 8
        // bytes back); the last piece ends at the length and rewrites what it overlaps
        // with the same values.
        unsigned k = 0;
        for (; k + 8 <= length; k += 8) {
            uint64_t v;
            std::memcpy(&v, from + k, 8);
            std::memcpy(to + k, &v, 8);
        }
        if (k < length) {
            uint64_t v;
            std::memcpy(&v, from + length - 8, 8);
            std::memcpy(to + length - 8, &v, 8);
        }
    } else if (distance >= length && length >= 4) {
        // No overlap: the first and the last four bytes, both loaded before either is stored.
        uint32_t head;
        uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        for (unsigned i = 0; i < length; ++i) to[i] = from[i];
    }
}

constexpr unsigned kLongestMatch = 258;

// The quick symbol loop: literals and matches, while at least 8 bytes of InBuffer are
// unread (or the bits held suffice) and a longest match fits before the end of the
// window. Bits come from a local 64-bit buffer topped up 8 bytes at a time; bytes are decoded straight into
// the window and moved to OutWindow in pieces that end exactly where PutByte would
// flush. An end of block, an invalid code or a missing distance code puts the state
// back to the start of that symbol and returns, for the plain loop to decode it.
//
// On return the input state is exactly what the plain loop would hold after the same
// symbols: it fetches a byte only when a field needs more bits than it holds, so the
// bytes it has fetched are those up to the furthest bit any of its fetches asked for
// (`reach`, counted from the entry). The quick loop asks for the same fields in the
// same order (the table width for every lookup, a sub-table's width, the extra bits)
// and keeps that furthest point; the bytes beyond it go back to InBuffer. The status
// can change only at a flush; a flush that fails ends the loop with the rest of a
// match unwritten, as the plain loop leaves it.
//
// Kept out of line: inlined into InflateCodes, its locals no longer fit in registers.
[[gnu::noinline]] void InflateQuickSymbols(InflateState& z, BitReader& bits, OutputCursor& out, unsigned& wPos,
                         const DecodeEntry* literals, const DecodeEntry* distances, unsigned lwidth,
                         unsigned dwidth) {
    Engine& e = z.E;
    uint8_t* const window = z.Window;
    const uint8_t* in = bits.In + (bits.InIndex - 1);
    const uint8_t* const inEnd = bits.In + bits.InCount;
    const unsigned held = bits.BitCount;  // bits the plain buffer held on entry
    uint64_t buffer = bits.BitBuffer & ((uint64_t{1} << held) - 1u);
    unsigned count = held;
    // How far the furthest bit a plain fetch has asked for (`reach`) lies beyond the
    // bits consumed; the bits consumed since the entry follow from `in` and `count`.
    unsigned ahead = 0;
    const uint8_t* const inStart = in;
    unsigned w = wPos;
    // Bytes before window position `moved` are in OutWindow too; OutWindow fills when
    // the window reaches `flushAt`.
    unsigned moved = w;
    unsigned flushAt = moved + (kOutWindowSize - out.Index);
    const uint8_t* const inLimit = inEnd - 8;
    const uint64_t lmask = (uint64_t{1} << lwidth) - 1u;
    const uint64_t dmask = (uint64_t{1} << dwidth) - 1u;

    auto ask = [&](unsigned n) {
        ahead = n > ahead ? n : ahead;
    };
    auto drop = [&](unsigned n) {
        buffer >>= n;
        count -= n;
        ahead -= n;
    };
    // A sub-table reference leads to the entry its further bits select.
    auto descend = [&](DecodeEntry entry) {
        while (entry.Op > kOpSubTableBase && entry.Op != kOpInvalid) {
            drop(entry.Bits);
            const unsigned j = entry.Op - kOpSubTableBase;
            ask(j);
            entry = entry.SubTable[buffer & ((uint64_t{1} << j) - 1u)];
        }
        return entry;
    };

    // One test per symbol for the output: stopAt is the nearer of the flush point and
    // the first position from which a longest match would no longer fit.
    constexpr unsigned kWindowLimit = kInflateWindowSize - kLongestMatch;
    unsigned stopAt = flushAt < kWindowLimit + 1 ? flushAt : kWindowLimit + 1;
    for (;;) {
        // A symbol takes at most 48 bits (15 + 5 for the length, 15 + 13 for the
        // distance), so the buffer is topped up only below that.
        if (count < 48) {
            if (in > inLimit) break;
            buffer |= Load64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
        }

        ask(lwidth);
        DecodeEntry entry = literals[buffer & lmask];
        if (entry.Op == kOpLiteral) {
            drop(entry.Bits);
            window[w++] = static_cast<uint8_t>(entry.Value);
        } else {
            const uint64_t startBuffer = buffer;
            const unsigned startCount = count;
            const unsigned startAhead = ahead;
            auto undo = [&] {
                buffer = startBuffer;
                count = startCount;
                ahead = startAhead;
            };
            if (entry.Op > kOpSubTableBase) entry = descend(entry);
            if (entry.Op == kOpLiteral) {
                drop(entry.Bits);
                window[w++] = static_cast<uint8_t>(entry.Value);
            } else {
                if (entry.Op > kOpSubTableBase || entry.Op == kOpEndOfBlock || distances == nullptr) {
                    undo();
                    break;
                }
                drop(entry.Bits);
                ask(entry.Op);
                const unsigned length = entry.Value + static_cast<unsigned>(buffer & BitMask[entry.Op]);
                drop(entry.Op);
                ask(dwidth);
                entry = distances[buffer & dmask];
                if (entry.Op > kOpSubTableBase) entry = descend(entry);
                if (entry.Op > kOpSubTableBase) {
                    undo();
                    break;
                }
                drop(entry.Bits);
                ask(entry.Op);
                const unsigned distance = entry.Value + static_cast<unsigned>(buffer & BitMask[entry.Op]);
                drop(entry.Op);
                if (distance <= w && length <= kLongestMatch) {
                    CopyBack(window + w, distance, length);
                } else {
                    // The source wraps around the end of the window (or lies before the
                    // member's first byte, where the window holds zeros).
                    if (distance > w) ZeroUnwrittenWindow(z, w, out.Produced + (w - moved));
                    unsigned from = (w - distance) & kWindowMask;
                    for (unsigned i = 0; i < length; ++i) {
                        window[w + i] = window[from];
                        from = (from + 1) & kWindowMask;
                    }
                }
                w += length;
            }
        }
        if (w >= stopAt) {
            if (w >= flushAt) {
                // OutWindow fills inside this symbol: the plain loop flushes at that byte.
                const unsigned piece = flushAt - moved;
                std::memcpy(out.Out + out.Index, window + moved, piece);
                out.Index += piece;
                out.Produced += piece;
                moved = flushAt;
                out.Flush();
                flushAt = moved + kOutWindowSize;
                if (e.StatusCode != 0) {
                    w = moved;  // the rest of the match is not written
                    break;
                }
            }
            if (w > kWindowLimit) break;
            stopAt = flushAt < kWindowLimit + 1 ? flushAt : kWindowLimit + 1;
        }
    }
    std::memcpy(out.Out + out.Index, window + moved, w - moved);
    out.Index += w - moved;
    out.Produced += w - moved;
    wPos = w & kWindowMask;

    // The plain buffer's state after the same symbols: the bytes up to `reach` fetched.
    const unsigned consumed = held + 8 * static_cast<unsigned>(in - inStart) - count;
    const unsigned reach = consumed + ahead;
    const unsigned fetched = reach > held ? (reach - held + 7) / 8 : 0;
    const unsigned plainCount = held + 8 * fetched - consumed;
    bits.BitBuffer = static_cast<uint32_t>(buffer & ((uint64_t{1} << plainCount) - 1u));
    bits.BitCount = plainCount;
    if (fetched != 0) {
        bits.InIndex += fetched;
        bits.Current = bits.In[bits.InIndex - 2];
    }
}

}  // namespace

// The symbol loop. The bit buffer, the input position and the output counters live in
// locals here; the stores of decoded bytes could otherwise alias them and force them
// through memory.
bool InflateCodes(InflateState& z, const DecodeEntry* literals, const DecodeEntry* distances, unsigned lwidth,
                  unsigned dwidth) {
    Engine& e = z.E;
    uint8_t* const window = z.Window;
    unsigned w = z.WindowPos;
    BitReader bits(e);
    uint32_t pastEnd = z.PastEndBits;
    OutputCursor out(e);
    bool result = true;
    for (;;) {
        // Only bits a symbol actually consumed end the block here: a lookup may look
        // past the end of the input for a short code at the very end of a block.
        if (e.StatusCode != 0 || pastEnd > bits.BitCount) break;
        // An empty code (all lengths 0) has no table to look in: a symbol that must be
        // decoded from it fails the block (9964), here and for a distance below.
        if (literals == nullptr) {
            result = false;
            break;
        }
        if (z.Quick && bits.InIndex + 7 <= bits.InCount && w <= kInflateWindowSize - kLongestMatch) {
            // The plain steps below then take the symbol the quick loop handed back,
            // or go on after a flush that set the status.
            InflateQuickSymbols(z, bits, out, w, literals, distances, lwidth, dwidth);
            if (e.StatusCode != 0) break;
        }
        DecodeEntry entry = DecodeSymbolIn(bits, e, pastEnd, literals, lwidth);
        if (entry.Op == kOpLiteral) {
            const auto b = static_cast<uint8_t>(entry.Value);
            window[w] = b;
            w = (w + 1) & kWindowMask;
            out.Put(b);
            continue;
        }
        if (entry.Op == kOpEndOfBlock) break;
        if (entry.Op == kOpInvalid) {
            result = false;
            break;
        }
        if (entry.Op > kOpSubTableBase) break;  // the lookup was cut short by a status

        unsigned length = entry.Value + ReadBitsIn(bits, e, pastEnd, entry.Op);
        if (distances == nullptr) {
            result = false;
            break;
        }
        entry = DecodeSymbolIn(bits, e, pastEnd, distances, dwidth);
        if (entry.Op == kOpInvalid) {
            result = false;
            break;
        }
        if (entry.Op > kOpSubTableBase) break;
        const unsigned distance = entry.Value + ReadBitsIn(bits, e, pastEnd, entry.Op);

        // A distance reaching before the member's first byte reads zeros. Copies go
        // byte by byte, so an overlap repeats fresh bytes. They run in pieces that end
        // where the window wraps or the output window fills; the status can change only
        // at that flush, so it is tested there (and after every byte while it is
        // already non-zero).
        if (distance > w) ZeroUnwrittenWindow(z, w, out.Produced);
        unsigned from = (w - distance) & kWindowMask;
        do {
            from &= kWindowMask;
            unsigned run = kInflateWindowSize - (from > w ? from : w);
            if (run > length) run = length;
            length -= run;
            while (run > 0) {
                unsigned piece = kOutWindowSize - out.Index;
                if (piece > run) piece = run;
                if (e.StatusCode != 0) piece = 1;
                uint8_t* const to = out.Out + out.Index;
                for (unsigned i = 0; i < piece; ++i) {
                    const uint8_t b = window[from + i];
                    window[w + i] = b;
                    to[i] = b;
                }
                from += piece;
                w += piece;
                run -= piece;
                out.Produced += piece;
                out.Index += piece;
                if (out.Index == kOutWindowSize) out.Flush();
                if (e.StatusCode != 0) break;
            }
            if (w == kInflateWindowSize) w = 0;
        } while (length != 0 && e.StatusCode == 0);
    }
    out.StoreTo();
    bits.StoreTo(e);
    z.PastEndBits = pastEnd;
    if (result) z.WindowPos = static_cast<uint16_t>(w);
    return result;
}

bool InflateStored(InflateState& z) {
    Engine& e = z.E;
    DropBits(e, e.BitCount % 8u);
    unsigned length = ReadInflateBits(z, 16);
    EnsureBits(e, 16, z.PastEndBits);
    if ((~e.BitBuffer & 0xFFFFu) != length) return false;
    DropBits(e, 16);
    unsigned w = z.WindowPos;
    while (length != 0 && e.StatusCode == 0) {
        if (e.BitCount == 0 && e.InIndex <= e.InCount) {
            // The buffer is empty and InBuffer holds the next bytes: take a run of them
            // as NextByte would, up to the window's end or the next flush. No refill
            // happens here and the status can change only at that flush.
            unsigned piece = e.InCount - e.InIndex + 1;
            if (piece > length) piece = length;
            if (piece > kInflateWindowSize - w) piece = kInflateWindowSize - w;
            if (piece > kOutWindowSize - e.OutIndex) piece = kOutWindowSize - e.OutIndex;
            const uint8_t* from = e.InBuffer + (e.InIndex - 1);
            std::memcpy(z.Window + w, from, piece);
            std::memcpy(e.OutWindow + e.OutIndex, from, piece);
            e.CurrentByte = from[piece - 1];
            e.InIndex += piece;
            e.OutIndex += piece;
            e.BytesOut += piece;
            w = (w + piece) & kWindowMask;
            length -= piece;
            if (e.OutIndex == kOutWindowSize) FlushOutput(e);
            continue;
        }
        --length;
        EnsureBits(e, 8, z.PastEndBits);
        Emit(e, z.Window, w, static_cast<uint8_t>(e.BitBuffer));
        DropBits(e, 8);
    }
    z.WindowPos = static_cast<uint16_t>(w);
    return true;
}

bool InflateFixed(InflateState& z) {
    LengthArray lengths;
    if (!ObtainLengths(z.E, lengths, kFixedLengths)) return false;
    uint16_t* len = lengths.Get();
    for (unsigned s = 0; s < 144; ++s) len[s] = 8;
    for (unsigned s = 144; s < 256; ++s) len[s] = 9;
    for (unsigned s = 256; s < 280; ++s) len[s] = 7;
    for (unsigned s = 280; s < 288; ++s) len[s] = 8;

    DecodeEntry* literals = nullptr;
    unsigned lwidth = 7;
    if (BuildDecodeTable(len, kFixedLengths, 257, LengthCodeBase, LengthCodeExtra, literals, lwidth) != 0) {
        FreeTableChain(literals);  // only result 1 leaves a chain; the fixed code never gives it
        return false;
    }
    // The fixed distance code of 30 five-bit codes is incomplete: codes 30 and 31 are fillers.
    for (unsigned s = 0; s < 30; ++s) len[s] = 5;
    DecodeEntry* distances = nullptr;
    unsigned dwidth = 5;
    uint16_t result = BuildDecodeTable(len, 30, 0, DistCodeBase, DistCodeExtra, distances, dwidth);
    if (result != kTableComplete && result != kTableIncomplete) {
        FreeTableChain(literals);
        return false;
    }
    bool ok = InflateCodes(z, literals, distances, lwidth, dwidth);
    FreeTableChain(literals);
    FreeTableChain(distances);
    return ok;
}

bool InflateDynamic(InflateState& z) {
    Engine& e = z.E;
    LengthArray lengths;
    if (!ObtainLengths(e, lengths, kDynamicLengths)) return false;
    uint16_t* len = lengths.Get();

    const unsigned nl = ReadInflateBits(z, 5) + 257;
    const unsigned nd = ReadInflateBits(z, 5) + 1;
    const unsigned nb = ReadInflateBits(z, 4) + 4;
    if (nl > 286 || nd > 30 || e.StatusCode != 0) return false;

    for (unsigned j = 0; j < nb; ++j) len[CodeLengthOrder[j]] = static_cast<uint16_t>(ReadInflateBits(z, 3));
    for (unsigned j = nb; j < 19; ++j) len[CodeLengthOrder[j]] = 0;

    DecodeEntry* lengthCode = nullptr;
    unsigned cwidth = 7;
    uint16_t result = BuildDecodeTable(len, 19, 19, nullptr, nullptr, lengthCode, cwidth);
    if (result != kTableComplete) {
        if (result == kTableIncomplete) FreeTableChain(lengthCode);
        return false;
    }
    // The code lengths; cwidth covers the longest code, so one lookup finds each one.
    const unsigned total = nl + nd;
    unsigned i = 0;
    unsigned previous = 0;
    while (i < total && e.StatusCode == 0) {
        if (lengthCode == nullptr) return false;  // an empty code-length code: the block fails
        EnsureBits(e, cwidth, z.PastEndBits);
        const DecodeEntry entry = lengthCode[e.BitBuffer & BitMask[cwidth]];
        DropBits(e, entry.Bits);
        const unsigned symbol = entry.Value;
        if (symbol < 16) {
            len[i++] = static_cast<uint16_t>(symbol);
            previous = symbol;
            continue;
        }
        unsigned repeat;
        unsigned value;
        if (symbol == 16) {
            repeat = 3 + ReadInflateBits(z, 2);
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + ReadInflateBits(z, 3);
            value = previous = 0;
        } else {
            repeat = 11 + ReadInflateBits(z, 7);
            value = previous = 0;
        }
        if (i + repeat > total) {
            FreeTableChain(lengthCode);
            return false;
        }
        while (repeat-- > 0) len[i++] = static_cast<uint16_t>(value);
    }
    FreeTableChain(lengthCode);
    if (e.StatusCode != 0) return true;

    DecodeEntry* literals = nullptr;
    unsigned lwidth = 9;
    result = BuildDecodeTable(len, nl, 257, LengthCodeBase, LengthCodeExtra, literals, lwidth);
    if (result != kTableComplete) {
        if (result == kTableIncomplete) FreeTableChain(literals);
        return false;
    }
    DecodeEntry* distances = nullptr;
    unsigned dwidth = 6;
    result = BuildDecodeTable(len + nl, nd, 0, DistCodeBase, DistCodeExtra, distances, dwidth);
    if (result != kTableComplete) {
        if (result == kTableIncomplete) FreeTableChain(distances);
        FreeTableChain(literals);
        return false;
    }
    bool ok = InflateCodes(z, literals, distances, lwidth, dwidth);
    FreeTableChain(literals);
    FreeTableChain(distances);
    return ok;
}

bool InflateBlock(InflateState& z, uint16_t& last) {
    last = static_cast<uint16_t>(ReadInflateBits(z, 1));
    const unsigned type = ReadInflateBits(z, 2);
    if (z.E.StatusCode != 0) return true;
    switch (type) {
        case 0:
            return InflateStored(z);
        case 1:
            return InflateFixed(z);
        case 2:
            return InflateDynamic(z);
        default:
            return false;
    }
}

// Once every real bit has been consumed, the input is the last byte repeated, and what
// the blocks read from it depends only on where in that byte the next header starts:
// such blocks write nothing (a stored one fails its length check, a coded one ends
// before its first symbol). A header position seen before in that state would start
// the same blocks all over again, so the member stops there with a format error. The
// tests try all 256 bytes at all 8 positions: none cycles, every one ends by a failed
// block or a last-block flag within eight headers, so the guard only keeps it so.
void InflateBlocks(InflateState& z) {
    Engine& e = z.E;
    unsigned positionsSeen = 0;
    uint16_t last = 0;
    do {
        if (z.ConsumedPastEnd()) {
            const unsigned position = 1u << (e.BitCount % 8u);
            if (positionsSeen & position) {
                z.StoppedCycling = true;
                e.StatusCode = ecFormatError;
                return;
            }
            positionsSeen |= position;
        }
        if (!InflateBlock(z, last) && e.StatusCode == 0) e.StatusCode = ecFormatError;
    } while (last == 0 && e.StatusCode == 0);
}

namespace {

void InflateMember(Engine& e, bool quick) {
    HeapBlock<uint8_t> window;
    if (!window.Obtain(kInflateWindowSize)) {
        e.StatusCode = dos::kInsufficientMemory;
        return;
    }
    e.BitBuffer = 0;
    e.BitCount = 0;
    e.CurrentByte = 0;
    e.SpillBits = 0;
    InflateState z{e, window.Get()};
    z.Quick = quick;
    // The window is zeroed only if a copy reaches before the member's first byte.
    z.WindowZeroed = false;
    z.StartBytesOut = e.BytesOut;
    InflateBlocks(z);
}

}  // namespace

void Inflate(Engine& e) { InflateMember(e, true); }

void InflatePlain(Engine& e) { InflateMember(e, false); }

}  // namespace drelvan
