#include "codec/inflate.h"

#include <bit>
#include <cstring>

#include "codec/member_decoder.h"

namespace drelvan::codec {
namespace {

constexpr uint32_t kWindowMask = kInflateWindowSize - 1;
constexpr unsigned kFixedLengths = 288;
constexpr unsigned kFixedDistances = 30;
constexpr unsigned kDynamicLengths = 316;  // up to 286 literal/length and 30 distance lengths
// The most bits one symbol may ask for: 15 + 5 for a length, 15 + 13 for its distance.
constexpr unsigned kSymbolBits = 48;
constexpr unsigned kCodeLengthBits = 14;  // a code-length code of 7 bits and 7 extra bits

using SymbolsEnd = InflateDecoder::SymbolsEnd;

// The fixed literal/length code's lengths.
void FixedLiteralLengths(uint16_t* len) {
    for (unsigned s = 0; s < 144; ++s) len[s] = 8;
    for (unsigned s = 144; s < 256; ++s) len[s] = 9;
    for (unsigned s = 256; s < 280; ++s) len[s] = 7;
    for (unsigned s = 280; s < kFixedLengths; ++s) len[s] = 8;
}

// What a reader answers before a symbol and after one.
enum class Gate : uint8_t { Go, EndOfBlock, NeedInput, OutputClosed, Fallback };

SymbolsEnd EndOf(Gate gate) {
    switch (gate) {
        case Gate::EndOfBlock:
            return SymbolsEnd::EndOfBlock;
        case Gate::NeedInput:
            return SymbolsEnd::NeedInput;
        case Gate::OutputClosed:
            return SymbolsEnd::OutputClosed;
        default:
            return SymbolsEnd::Fallback;
    }
}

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

// Bytes 0 to n-1 of eight, for each n of 0 to 16: the first and the second eight.
constexpr auto kCopyMasks = [] {
    struct Masks {
        uint64_t Of[17][2];
    } masks{};
    for (unsigned n = 0; n <= 16; ++n) {
        masks.Of[n][0] = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1u;
        masks.Of[n][1] = n >= 16 ? ~uint64_t{0} : n <= 8 ? 0 : (uint64_t{1} << (8 * (n - 8))) - 1u;
    }
    return masks;
}();

// A copy of at most 16 bytes whose source ends before to or starts at or after it,
// with the 16 bytes at `to` and at `from` inside the window's block: the first length
// bytes of the 16 at from take their place among the 16 at to, all loaded before any
// is stored, one pair of 8-byte stores whatever the length (the bytes past the length
// are written back as they were).
[[gnu::always_inline]] inline void CopyShort(uint8_t* to, const uint8_t* from, unsigned length) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t s0;
        uint64_t s1;
        uint64_t t0;
        uint64_t t1;
        std::memcpy(&s0, from, 8);
        std::memcpy(&s1, from + 8, 8);
        std::memcpy(&t0, to, 8);
        std::memcpy(&t1, to + 8, 8);
        const uint64_t m0 = kCopyMasks.Of[length][0];
        const uint64_t m1 = kCopyMasks.Of[length][1];
        s0 = (s0 & m0) | (t0 & ~m0);
        s1 = (s1 & m1) | (t1 & ~m1);
        std::memcpy(to, &s0, 8);
        std::memcpy(to + 8, &s1, 8);
    } else {
        for (unsigned i = 0; i < length; ++i) to[i] = from[i];
    }
}

// A copy whose source is final for every 16-byte piece: the source ends at least 16
// bytes, or for a copy of at most 16 bytes its length, before to, or it starts at or
// after to (each piece is loaded whole before it is stored, and no piece writes past
// the next one's source). The bytes at to and from up to 16 past the length lie
// inside the window's block. Pieces of 16 bytes, then the rest as one short copy.
[[gnu::always_inline]] inline void CopyForward(uint8_t* to, const uint8_t* from, unsigned length) {
    while (length > 16) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + 8, &b, 8);
        to += 16;
        from += 16;
        length -= 16;
    }
    CopyShort(to, from, length);
}

// A copy one byte at a time around the circular window.
[[gnu::always_inline]] inline uint32_t CopyAround(uint8_t* window, uint32_t w, unsigned distance, unsigned length) {
    uint32_t from = (w - distance) & kWindowMask;
    for (unsigned i = 0; i < length; ++i) {
        window[w] = window[from];
        w = (w + 1) & kWindowMask;
        from = (from + 1) & kWindowMask;
    }
    return w;
}

// A copy whose source starts before w in the circular window, that is after w in the
// window's bytes (the previous round): the part up to the window's end, where the
// source lies ahead of the destination so that a forward copy reads each byte before
// it is overwritten, then the rest from the window's first byte on. The destination
// ends before the window's end.
[[gnu::noinline]] void CopyWrapped(uint8_t* window, uint32_t w, unsigned distance, unsigned length) {
    const uint32_t from = (w - distance) & kWindowMask;
    const unsigned first = length < distance - w ? length : distance - w;
    uint8_t* const to = window + w;
    const uint8_t* const source = window + from;
    if (from - w >= 8 && first >= 8) {
        // The source lies 8 bytes or more ahead: every 8-byte piece, the last one
        // ending at `first` included, reads bytes no piece has written.
        unsigned k = 0;
        for (; k + 8 <= first; k += 8) {
            uint64_t v;
            std::memcpy(&v, source + k, 8);
            std::memcpy(to + k, &v, 8);
        }
        if (k < first) {
            uint64_t v;
            std::memcpy(&v, source + first - 8, 8);
            std::memcpy(to + first - 8, &v, 8);
        }
    } else {
        std::memmove(to, source, first);
    }
    if (first < length) CopyBack(to + first, distance, length - first);
}

}  // namespace

// The plain reader: every field through the byte model of the bit input, a test for
// the end of the input and a pause check before every symbol, copies a byte at a
// time, each symbol's bytes handed on at once. With `once`, it hands back to the
// quick reader as soon as that can run again, after one symbol at least.
struct InflatePlainReader {
    InflateDecoder& D;
    BitInput& In;
    OutputWindow& Out;
    bool Once;
    bool Started = false;

    bool HasLiterals() const { return D.literals_ != nullptr; }
    bool HasDistances() const { return D.distances_ != nullptr; }
    DecodeEntry LookUpLiteral() { return LookupCode(*this, D.literals_, D.lwidth_); }
    DecodeEntry LookUpDistance() { return LookupCode(*this, D.distances_, D.dwidth_); }
    Gate Begin(uint32_t) {
        // Only bits a symbol actually consumed end the block here: a lookup may look
        // past the end of the input for a short code at the very end of a block.
        if (In.Halted() || In.PastEndBits > In.Count) return Gate::EndOfBlock;
        // The quick reader takes over as soon as it can run.
        if (Once && Started && D.QuickCanRun(In, Out)) return Gate::Fallback;
        if (!In.Ready(kSymbolBits)) return Gate::NeedInput;
        Started = true;
        return Gate::Go;
    }
    void Need(unsigned n) { In.Need(n); }
    unsigned Peek(unsigned n) const { return In.Peek(n); }
    void Drop(unsigned n) { In.Drop(n); }
    bool Halted() const { return In.Halted(); }
    uint32_t Copy(uint8_t* window, uint32_t w, unsigned distance, unsigned length) {
        return CopyAround(window, w, distance, length);
    }
    Gate After(uint32_t w) {
        D.w_ = w;
        return D.Deliver(In, Out) ? Gate::Go : Gate::OutputClosed;
    }
    void Exit() {}
};

namespace {

// A code found through the chain from the start of a field held in bits: its entry,
// the bits its lookup drops and how far its asks reach, both from the field's start.
// An invalid entry drops nothing beyond the levels it passed.
struct ChainHit {
    uint8_t Op;
    uint16_t Value;
    unsigned Drop;
    unsigned Reach;
};

[[gnu::noinline]] ChainHit LookUpChain(uint64_t bits, const DecodeEntry* table, unsigned width) {
    DecodeEntry entry = table[bits & BitMask[width]];
    unsigned drop = 0;
    unsigned reach = width;
    while (entry.Op > kOpSubTableBase) {
        if (entry.Op == kOpInvalid) return {entry.Op, entry.Value, drop, reach};
        drop += entry.Bits;
        bits >>= entry.Bits;
        const unsigned j = entry.Op - kOpSubTableBase;
        if (drop + j > reach) reach = drop + j;
        entry = entry.SubTable[bits & BitMask[j]];
    }
    return {entry.Op, entry.Value, drop + entry.Bits, reach};
}

[[gnu::always_inline]] inline unsigned Max(unsigned a, unsigned b) { return a > b ? a : b; }

// The nearer of the point where the output window fills and the window's end.
uint32_t QuickStopFor(uint32_t w, const OutputWindow& out) {
    const uint32_t flushAt = w + (kWindowSize - out.Index);
    return flushAt < kInflateWindowSize ? flushAt : kInflateWindowSize;
}

}  // namespace

// The quick reader: a 64-bit buffer of its own topped up before every symbol (eight
// bytes loaded, whole bytes taken) while the span holds at least nine, then a byte at
// a time; one lookup per code in the block's wide tables; copies a word at a time
// (a byte at a time across the window's end); bytes handed on only where the output
// window fills or the window ends.
//
// The plain reader fetches a byte only when a field needs more bits than it holds, so
// the bytes it has fetched are those up to the furthest bit any of its fields asked
// for. The quick reader keeps how far that furthest point lies beyond the bits
// consumed (`ahead`; a wide entry holds what the chain's lookup of its code asks for);
// on leaving, the bytes beyond it go back to the span, which leaves the bit input as
// the plain reader would have left it.
InflateDecoder::SymbolsEnd InflateDecoder::DecodeQuick(BitInput& in, OutputWindow& out) {
    uint8_t* const window = window_.Get();
    const uint32_t* const lit = wideLiterals_;
    const uint32_t* const dist = wideDistances_;
    const uint8_t* const start = in.In.Next;
    const uint8_t* next = start;
    // While the span holds nine bytes beyond next, a refill leaves 72 bits or more
    // between buf and the span, so that each of the literals decoded on one refill
    // starts with the 48 bits a symbol may ask for there to be read: the plain reader
    // would not wait before any of them.
    const uint8_t* const spanEnd = in.In.End;
    const uint8_t* const limit = spanEnd - 9;
    const unsigned held = in.Count;
    uint64_t buf = in.Bits;  // the bits above count are 0 or the input's
    unsigned count = in.Count;
    // Bits 8-15: how far the furthest point asked for lies beyond the bits consumed
    // (a literal's wide entry as it is, or that value shifted).
    uint32_t aheadEntry = 0;
    uint8_t* o = window + w_;  // where the next byte goes
    uint8_t* stop = window + QuickStopFor(w_, out);
    SymbolsEnd end = SymbolsEnd::Fallback;
    constexpr uint64_t kLiteralMask = (1u << kWideLiteralBits) - 1u;
    constexpr uint64_t kDistanceMask = (1u << kWideDistanceBits) - 1u;
    // Eight bytes are loaded and the whole bytes that fit taken: at least 56 bits
    // held, and every bit of buf is the input's.
    auto refill = [&] {
        buf |= Load64(next) << count;
        next += (63 - count) >> 3;
        count |= 56;
    };
    auto low = [&](unsigned n) { return static_cast<unsigned>(buf & ((uint64_t{1} << n) - 1u)); };
    // At the stop: the bytes are handed on and o goes round to the window's start if it
    // reached the end; false when the loop ends.
    auto reached = [&] {
        const QuickResume resume = QuickCheckpoint(in, out, static_cast<uint32_t>(o - window));
        if (resume.Stop == 0) {
            end = resume.End;
            return false;
        }
        o = window + ((o - window) & kWindowMask);
        stop = window + resume.Stop;
        return true;
    };

    // The next symbol's literal/length entry is looked up as soon as the last one's
    // bits are dropped: the bits it indexes are in buf already, as at most 48 bits are
    // taken between refills.
    refill();
    uint32_t e = lit[buf & kLiteralMask];
    for (;;) {
        if (next > limit) [[unlikely]] {
            // Near the span's end: its last bytes one at a time, and one symbol at a
            // time while 48 bits are held.
            while (count <= 56 && next != spanEnd) {
                buf |= uint64_t{*next++} << count;
                count += 8;
            }
            if (count < 48) break;
            e = lit[buf & kLiteralMask];
            if (!(e & kWideLiteral)) goto other_symbol;
            buf >>= e & 63;
            count -= e & 0xFF;
            aheadEntry = e;
            *o++ = static_cast<uint8_t>(e >> 16);
            if (o >= stop && !reached()) [[unlikely]] break;
            continue;
        }
        refill();
        if (e & kWideLiteral) {
            // Up to three literals on one refill.
            buf >>= e & 63;
            count -= e & 0xFF;
            aheadEntry = e;
            *o++ = static_cast<uint8_t>(e >> 16);
            e = lit[buf & kLiteralMask];
            if (o >= stop && !reached()) [[unlikely]] break;
            if (!(e & kWideLiteral)) continue;
            buf >>= e & 63;
            count -= e & 0xFF;
            aheadEntry = e;
            *o++ = static_cast<uint8_t>(e >> 16);
            e = lit[buf & kLiteralMask];
            if (o >= stop && !reached()) [[unlikely]] break;
            if (!(e & kWideLiteral)) continue;
            buf >>= e & 63;
            count -= e & 0xFF;
            aheadEntry = e;
            *o++ = static_cast<uint8_t>(e >> 16);
            e = lit[buf & kLiteralMask];
            if (o >= stop && !reached()) [[unlikely]] break;
            continue;
        }

        // The symbol's 48 bits at most are held.
    other_symbol:
        unsigned length;
        unsigned ahead;
        if (e & (kWideEndOfBlock | kWideSlow)) [[unlikely]] {
            if (e & kWideEndOfBlock) {
                buf >>= e & 63;
                count -= e & 0xFF;
                aheadEntry = e;
                end = SymbolsEnd::EndOfBlock;
                break;
            }
            const ChainHit hit = LookUpChain(buf, literals_, lwidth_);
            buf >>= hit.Drop;
            count -= hit.Drop;
            ahead = Max((aheadEntry >> 8) & 0xFF, hit.Reach) - hit.Drop;
            aheadEntry = ahead << 8;
            if (hit.Op == kOpLiteral) {
                *o++ = static_cast<uint8_t>(hit.Value);
                e = lit[buf & kLiteralMask];
                if (o >= stop && !reached()) [[unlikely]] break;
                continue;
            }
            if (hit.Op == kOpInvalid) {
                end = SymbolsEnd::Invalid;
                break;
            }
            if (hit.Op >= kOpEndOfBlock) {
                end = SymbolsEnd::EndOfBlock;
                break;
            }
            const unsigned extra = hit.Op;
            if (dist == nullptr) {
                // A length in a block without a distance code: its extra bits are read
                // and the block fails.
                buf >>= extra;
                count -= extra;
                aheadEntry = (Max(ahead, extra) - extra) << 8;
                end = SymbolsEnd::Invalid;
                break;
            }
            length = hit.Value + low(extra);
            ahead = Max(ahead, extra) - extra;
            buf >>= extra;
            count -= extra;
        } else {
            // What was asked for before the code reaches no further than its own asks.
            buf >>= e & 63;
            count -= e & 0xFF;
            const unsigned extra = (e >> 12) & 15;
            length = (e >> 16) + low(extra);
            ahead = (e >> 8) & 15;
            buf >>= extra;
            count -= extra;
        }

        const uint32_t d = dist[buf & kDistanceMask];
        unsigned base;
        unsigned extra;
        if (d != 0) [[likely]] {
            buf >>= d & 63;
            count -= d & 0xFF;
            extra = (d >> 12) & 15;
            base = d >> 16;
            const unsigned distance = base + low(extra);
            buf >>= extra;
            count -= extra;
            // The furthest point: what the length asked for, or the distance code's asks.
            const int before = static_cast<int>(ahead) - static_cast<int>((d & 0xFF) + extra);
            const unsigned own = (d >> 8) & 15;
            aheadEntry = (before > static_cast<int>(own) ? static_cast<unsigned>(before) : own) << 8;
            const auto w = static_cast<uint32_t>(o - window);
            if (w + length > kInflateWindowSize) [[unlikely]] {
                CopyAcrossTheEnd(w, distance, length, out);
            } else if (distance <= w) [[likely]] {
                if (distance >= 16 || distance >= length) [[likely]] {
                    CopyForward(o, o - distance, length);
                } else {
                    CopyBack(o, distance, length);
                }
            } else {
                // A distance reaching before the member's first byte reads zeros.
                ZeroUnwritten(w, out);
                // The source in the window's previous round, ahead of o and before the
                // window's end: the bytes read past it may reach into the tables.
                if (distance - w >= length) {
                    CopyForward(o, o + (kInflateWindowSize - distance), length);
                } else {
                    CopyWrapped(window, w, distance, length);
                }
            }
            o += length;
        } else {
            const ChainHit hit = LookUpChain(buf, distances_, dwidth_);
            buf >>= hit.Drop;
            count -= hit.Drop;
            ahead = Max(ahead, hit.Reach) - hit.Drop;
            if (hit.Op == kOpInvalid || hit.Op > kOpSubTableBase) {
                aheadEntry = ahead << 8;
                end = hit.Op == kOpInvalid ? SymbolsEnd::Invalid : SymbolsEnd::EndOfBlock;
                break;
            }
            extra = hit.Op;
            base = hit.Value;
            const unsigned distance = base + low(extra);
            aheadEntry = (Max(ahead, extra) - extra) << 8;
            buf >>= extra;
            count -= extra;
            const auto w = static_cast<uint32_t>(o - window);
            if (w + length > kInflateWindowSize) {
                CopyAcrossTheEnd(w, distance, length, out);
            } else if (distance <= w) {
                CopyBack(o, distance, length);
            } else {
                ZeroUnwritten(w, out);
                CopyWrapped(window, w, distance, length);
            }
            o += length;
        }
        e = lit[buf & kLiteralMask];
        if (o >= stop && !reached()) [[unlikely]] break;
    }
    w_ = static_cast<uint32_t>(o - window) & kWindowMask;
    // Back to the plain reader's state: the bytes up to the furthest point asked for
    // are fetched, the bits of those not consumed are held.
    const uint64_t consumed = held + 8 * static_cast<uint64_t>(next - start) - count;
    const uint64_t reach = consumed + ((aheadEntry >> 8) & 0xFF);
    const uint64_t fetched = reach > held ? (reach - held + 7) / 8 : 0;
    const auto plainCount = static_cast<unsigned>(held + 8 * fetched - consumed);
    in.Bits = buf & LowBits(plainCount);
    in.Count = plainCount;
    in.In.Next = start + fetched;
    if (fetched != 0) in.Last = start[fetched - 1];
    return end;
}

InflateDecoder::QuickResume InflateDecoder::QuickCheckpoint(BitInput& in, OutputWindow& out, uint32_t w) {
    w_ = w & kWindowMask;  // at or past the window's end: round to its start
    if (!Deliver(in, out)) return {SymbolsEnd::OutputClosed, 0};
    return {SymbolsEnd::Fallback, QuickStopFor(w_, out)};
}

void InflateDecoder::CopyAcrossTheEnd(uint32_t w, unsigned distance, unsigned length, const OutputWindow& out) {
    if (distance > w) ZeroUnwritten(w, out);
    CopyAround(window_.Get(), w, distance, length);
}

// The symbol loop of a fixed or dynamic block with the plain reader.
template <class Reader>
InflateDecoder::SymbolsEnd InflateDecoder::DecodeSymbols(Reader r) {
    // r is the function's own: its address never escapes, so that its fields can
    // live in registers across the window's byte stores.
    uint8_t* const window = window_.Get();
    uint32_t w = w_;
    SymbolsEnd end;
    for (;;) {
        const Gate gate = r.Begin(w);
        if (gate != Gate::Go) {
            end = EndOf(gate);
            break;
        }
        // An empty code (all lengths 0) has no table to look in: a symbol that must be
        // decoded from it fails the block, here and for a distance below.
        if (!r.HasLiterals()) {
            end = SymbolsEnd::Invalid;
            break;
        }
        auto entry = r.LookUpLiteral();
        if (entry.Op == kOpLiteral) {
            window[w] = static_cast<uint8_t>(entry.Value);
            w = (w + 1) & kWindowMask;
        } else {
            if (entry.Op == kOpEndOfBlock || (entry.Op > kOpSubTableBase && entry.Op != kOpInvalid)) {
                // The end of the block, or a lookup cut short by a halted input.
                end = SymbolsEnd::EndOfBlock;
                break;
            }
            if (entry.Op == kOpInvalid || !r.HasDistances()) {
                if (entry.Op != kOpInvalid) {
                    r.Need(entry.Op);
                    r.Drop(entry.Op);
                }
                end = SymbolsEnd::Invalid;
                break;
            }
            r.Need(entry.Op);
            unsigned length = entry.Value + r.Peek(entry.Op);
            r.Drop(entry.Op);
            entry = r.LookUpDistance();
            if (entry.Op == kOpInvalid) {
                end = SymbolsEnd::Invalid;
                break;
            }
            if (entry.Op > kOpSubTableBase) {
                end = SymbolsEnd::EndOfBlock;
                break;
            }
            r.Need(entry.Op);
            const unsigned distance = entry.Value + r.Peek(entry.Op);
            r.Drop(entry.Op);
            // A distance reaching before the member's first byte reads zeros.
            if (distance > w) ZeroUnwritten(w, r.Out);
            // Under a halted input a copy writes one byte and the member ends.
            if (r.Halted()) length = 1;
            w = r.Copy(window, w, distance, length);
        }
        const Gate after = r.After(w);
        if (after != Gate::Go) {
            end = EndOf(after);
            break;
        }
    }
    w_ = w & kWindowMask;
    r.Exit();
    return end;
}

InflateDecoder::InflateDecoder(const MemberParams& params, Heap& heap, DecodePath path)
    : heap_(heap), quick_(path == DecodePath::Quick), window_(heap), lengths_(heap) {
    (void)params;
}

void InflateDecoder::ZeroUnwritten(uint32_t w, const OutputWindow& out) {
    if (zeroed_) return;
    // Once a whole window has been produced, every byte a copy reaches is the member's.
    const int64_t produced = out.BytesOut + ((w - moved_) & kWindowMask);
    if (produced < static_cast<int64_t>(kInflateWindowSize)) std::memset(window_.Get() + w, 0, kInflateWindowSize - w);
    zeroed_ = true;
}

bool InflateDecoder::Deliver(BitInput& in, OutputWindow& out) {
    const uint8_t* const window = window_.Get();
    while (moved_ != w_) {
        uint32_t n = (w_ > moved_ ? w_ : kInflateWindowSize) - moved_;
        const uint32_t room = kWindowSize - out.Index;
        if (n > room) n = room;
        // As n calls of Put: the bytes, then a flush when the output window is full.
        std::memcpy(out.Data + out.Index, window + moved_, n);
        out.Index += n;
        out.BytesOut += n;
        moved_ = (moved_ + n) & kWindowMask;
        if (out.Index == kWindowSize) {
            out.Flush();
            // The flush may have closed the window or halted the input.
            if (!out.Open() || in.Halted()) return false;
        }
    }
    return true;
}

void InflateDecoder::FreeTables() {
    wideLiterals_ = wideDistances_ = nullptr;
    wideTried_ = false;
    FreeTableChain(heap_, literals_);
    FreeTableChain(heap_, distances_);
    FreeTableChain(heap_, lengthCode_);
}

CodecStatus InflateDecoder::Finish(CodecStatus status) {
    FreeTables();
    lengths_.Reset();
    window_.Reset();
    step_ = Step::Done;
    final_ = status;
    return status;
}

CodecStatus InflateDecoder::Closed(BitInput& in, OutputWindow& out) {
    (void)in;
    if (out.Stopped()) return Finish(CodecStatus::SinkStopped);
    if (!out.Open()) return CodecStatus::NeedOutput;
    // A flush halted the input (the member's output has failed): the member ends there.
    return Finish(CodecStatus::StreamEnd);
}

bool InflateDecoder::EndBlock(BitInput& in, bool ok, CodecStatus& status) {
    FreeTables();
    lengths_.Reset();
    if (!ok) {
        status = Finish(in.Halted() ? CodecStatus::StreamEnd : CodecStatus::InvalidData);
        return false;
    }
    if (last_ || in.Halted()) {
        status = Finish(CodecStatus::StreamEnd);
        return false;
    }
    step_ = Step::Header;
    return true;
}

CodecStatus InflateDecoder::Run(BitInput& in, OutputWindow& out) {
    if (step_ == Step::Done) return final_;
    if (!out.Open() && !out.Drain()) return Closed(in, out);
    if (moved_ != w_ && !Deliver(in, out)) return Closed(in, out);
    CodecStatus status = CodecStatus::StreamEnd;
    while (Advance(in, out, status)) {
    }
    return status;
}

bool InflateDecoder::Advance(BitInput& in, OutputWindow& out, CodecStatus& status) {
    auto wait = [&] {
        status = CodecStatus::NeedInput;
        return false;
    };
    auto fail = [&] { return EndBlock(in, false, status); };
    switch (step_) {
        case Step::Start:
            if (!window_.Obtain(kInflateWindowSize + kWideEntries * sizeof(uint32_t))) {
                status = Finish(CodecStatus::NoMemory);
                return false;
            }
            // The window is zeroed only if a copy reaches before the member's first byte.
            zeroed_ = false;
            step_ = Step::Header;
            return true;

        case Step::Header: {
            if (!in.Ready(3)) return wait();
            // Once every real bit has been consumed, the input is the last byte repeated,
            // and what the blocks read from it depends only on where in that byte the
            // next header starts: such blocks write nothing. A header position seen
            // before in that state would start the same blocks all over again, so the
            // member stops there as invalid.
            if (in.PastEndBits > in.Count) {
                const auto position = static_cast<uint8_t>(1u << (in.Count % 8u));
                if (positionsSeen_ & position) {
                    stoppedCycling_ = true;
                    status = Finish(CodecStatus::InvalidData);
                    return false;
                }
                positionsSeen_ |= position;
            }
            last_ = ReadField(in, 1) != 0;
            const unsigned type = ReadField(in, 2);
            if (in.Halted()) {
                status = Finish(CodecStatus::StreamEnd);
                return false;
            }
            switch (type) {
                case 0:
                    step_ = Step::StoredLength;
                    return true;
                case 1:
                    fixed_ = true;
                    if (!lengths_.Obtain(kFixedLengths * sizeof(uint16_t))) {
                        status = Finish(CodecStatus::NoMemory);
                        return false;
                    }
                    if (!BuildFixed()) return fail();
                    step_ = Step::Symbols;
                    return true;
                case 2:
                    fixed_ = false;
                    step_ = Step::Counts;
                    return true;
                default:
                    return fail();
            }
        }

        case Step::StoredLength: {
            // The rest of the partly used byte is skipped; whole bytes held are read next.
            in.Drop(in.Count % 8u);
            if (!in.Ready(32)) return wait();
            const unsigned length = ReadField(in, 16);
            in.Need(16);
            if ((~in.Peek(16) & 0xFFFFu) != length) return fail();
            in.Drop(16);
            storedLeft_ = length;
            step_ = Step::StoredBytes;
            return true;
        }

        case Step::StoredBytes:
            return StoredBytes(in, out, status);

        case Step::Counts: {
            if (!in.Ready(14)) return wait();
            if (!lengths_.Obtain(kDynamicLengths * sizeof(uint16_t))) {
                status = Finish(CodecStatus::NoMemory);
                return false;
            }
            nl_ = ReadField(in, 5) + 257;
            nd_ = ReadField(in, 5) + 1;
            nb_ = ReadField(in, 4) + 4;
            if (nl_ > 286 || nd_ > 30 || in.Halted()) return fail();
            step_ = Step::CodeLengthLengths;
            return true;
        }

        case Step::CodeLengthLengths: {
            if (!in.Ready(3 * nb_)) return wait();
            uint16_t* const len = lengths_.Get();
            for (unsigned j = 0; j < nb_; ++j) len[CodeLengthOrder[j]] = static_cast<uint16_t>(ReadField(in, 3));
            for (unsigned j = nb_; j < 19; ++j) len[CodeLengthOrder[j]] = 0;
            cwidth_ = 7;
            if (BuildDecodeTable(heap_, len, 19, 19, nullptr, nullptr, lengthCode_, cwidth_) != kTableComplete) {
                return fail();
            }
            index_ = 0;
            previous_ = 0;
            step_ = Step::CodeLengths;
            return true;
        }

        case Step::CodeLengths:
            return CodeLengths(in, status);

        case Step::Symbols:
            return Symbols(in, out, status);

        case Step::Done:
            status = final_;
            return false;
    }
    return false;
}

bool InflateDecoder::BuildFixed() {
    uint16_t* const len = lengths_.Get();
    FixedLiteralLengths(len);
    lwidth_ = 7;
    if (BuildDecodeTable(heap_, len, kFixedLengths, 257, LengthCodeBase, LengthCodeExtra, literals_, lwidth_) != 0) {
        return false;
    }
    // The fixed distance code of 30 five-bit codes is incomplete: codes 30 and 31 are fillers.
    for (unsigned s = 0; s < kFixedDistances; ++s) len[s] = 5;
    dwidth_ = 5;
    const uint16_t result =
        BuildDecodeTable(heap_, len, kFixedDistances, 0, DistCodeBase, DistCodeExtra, distances_, dwidth_);
    return result == kTableComplete || result == kTableIncomplete;
}

bool InflateDecoder::QuickCanRun(const BitInput& in, const OutputWindow& out) const {
    return !in.Exhausted && !in.Halted() && in.In.Held() >= 9 && moved_ == w_ &&
           out.Open() && (!wideTried_ || wideLiterals_ != nullptr);
}

void InflateDecoder::BuildWide() {
    wideTried_ = true;
    wideLiterals_ = wideDistances_ = nullptr;
    // (A complete code of at most 288 symbols has a code of at most 8 bits, so the
    // widths are at most 9 and 6.)
    //
    // What a literal/length lookup asks for ends at least lwidth bits beyond the
    // symbol's start; what an earlier field asked for ends at most lwidth - 1 bits
    // beyond the end of its own code (a code in a sub-table of j <= lwidth bits asks
    // for at most j - 1 bits beyond its end), or, for a distance, dwidth - 1 bits.
    // With dwidth <= lwidth + 1, the quick reader's furthest point after a
    // literal/length code is therefore that code's own ask.
    if (!quick_ || literals_ == nullptr || lwidth_ > kWideLiteralBits || dwidth_ > kWideDistanceBits ||
        dwidth_ > lwidth_ + 1) {
        return;
    }
    auto* const wide = reinterpret_cast<uint32_t*>(window_.Get() + kInflateWindowSize);
    // A dynamic block's lengths are still there; the fixed code's are written anew
    // (its table builder left the distance lengths over the first ones).
    uint16_t fixed[kFixedLengths];
    const uint16_t* literalLengths = lengths_.Get();
    const uint16_t* distanceLengths = literalLengths + nl_;
    unsigned literalCount = nl_;
    unsigned distanceCount = nd_;
    if (fixed_) {
        FixedLiteralLengths(fixed);
        literalLengths = fixed;
        literalCount = kFixedLengths;
        distanceLengths = lengths_.Get();
        distanceCount = kFixedDistances;
    }
    BuildWideLiteralTable(literalLengths, literalCount, literals_, lwidth_, distances_ != nullptr, wide);
    wideLiterals_ = wide;
    if (distances_ != nullptr) {
        uint32_t* const wideDistances = wide + (1u << kWideLiteralBits);
        BuildWideDistanceTable(distanceLengths, distanceCount, distances_, dwidth_, wideDistances);
        wideDistances_ = wideDistances;
    }
}

bool InflateDecoder::QuickCodeLengths(BitInput& in) {
    uint16_t* const len = lengths_.Get();
    const unsigned total = nl_ + nd_;
    const DecodeEntry* const code = lengthCode_;
    const unsigned width = cwidth_;
    const uint8_t* const start = in.In.Next;
    const uint8_t* next = start;
    const uint8_t* const limit = in.In.End - 8;
    const unsigned held = in.Count;
    uint64_t buf = in.Bits;
    unsigned count = in.Count;
    unsigned ahead = 0;  // how far the furthest point asked for lies beyond the bits consumed
    bool ok = true;
    // A refill before every symbol leaves 56 bits or more held: a symbol takes 14 at most,
    // and the plain reader would not wait before any of them.
    while (index_ < total && next <= limit) {
        buf |= Load64(next) << count;
        next += (63 - count) >> 3;
        count |= 56;
        // The table's width covers the longest code: one lookup, asking for that width.
        const DecodeEntry entry = code[buf & BitMask[width]];
        const unsigned bits = entry.Bits;
        buf >>= bits;
        count -= bits;
        const unsigned symbol = entry.Value;
        if (symbol < 16) {
            ahead = Max(width, bits) - bits;
            len[index_++] = static_cast<uint16_t>(symbol);
            previous_ = symbol;
            continue;
        }
        const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        unsigned repeat = (symbol == 18 ? 11 : 3) + static_cast<unsigned>(buf & BitMask[extra]);
        buf >>= extra;
        count -= extra;
        ahead = Max(width, bits + extra) - (bits + extra);
        unsigned value = previous_;
        if (symbol != 16) value = previous_ = 0;
        if (index_ + repeat > total) {
            ok = false;
            break;
        }
        while (repeat-- > 0) len[index_++] = static_cast<uint16_t>(value);
    }
    // Back to the plain reader's state, as the quick symbol loop leaves it.
    const uint64_t consumed = held + 8 * static_cast<uint64_t>(next - start) - count;
    const uint64_t reach = consumed + ahead;
    const uint64_t fetched = reach > held ? (reach - held + 7) / 8 : 0;
    const auto plainCount = static_cast<unsigned>(held + 8 * fetched - consumed);
    in.Bits = buf & LowBits(plainCount);
    in.Count = plainCount;
    in.In.Next = start + fetched;
    if (fetched != 0) in.Last = start[fetched - 1];
    return ok;
}

bool InflateDecoder::CodeLengths(BitInput& in, CodecStatus& status) {
    uint16_t* const len = lengths_.Get();
    const unsigned total = nl_ + nd_;
    if (quick_ && lengthCode_ != nullptr && !in.Exhausted && !in.Halted() && !QuickCodeLengths(in)) {
        return EndBlock(in, false, status);
    }
    while (index_ < total && !in.Halted()) {
        if (lengthCode_ == nullptr) return EndBlock(in, false, status);  // an empty code-length code
        if (!in.Ready(kCodeLengthBits)) {
            status = CodecStatus::NeedInput;
            return false;
        }
        // cwidth covers the longest code, so one lookup finds each one.
        in.Need(cwidth_);
        const DecodeEntry entry = lengthCode_[in.Peek(cwidth_)];
        in.Drop(entry.Bits);
        const unsigned symbol = entry.Value;
        if (symbol < 16) {
            len[index_++] = static_cast<uint16_t>(symbol);
            previous_ = symbol;
            continue;
        }
        unsigned repeat;
        unsigned value;
        if (symbol == 16) {
            repeat = 3 + ReadField(in, 2);
            value = previous_;
        } else if (symbol == 17) {
            repeat = 3 + ReadField(in, 3);
            value = previous_ = 0;
        } else {
            repeat = 11 + ReadField(in, 7);
            value = previous_ = 0;
        }
        if (index_ + repeat > total) return EndBlock(in, false, status);
        while (repeat-- > 0) len[index_++] = static_cast<uint16_t>(value);
    }
    FreeTableChain(heap_, lengthCode_);
    if (in.Halted()) return EndBlock(in, true, status);

    lwidth_ = 9;
    uint16_t result = BuildDecodeTable(heap_, len, nl_, 257, LengthCodeBase, LengthCodeExtra, literals_, lwidth_);
    if (result != kTableComplete) return EndBlock(in, false, status);
    dwidth_ = 6;
    result = BuildDecodeTable(heap_, len + nl_, nd_, 0, DistCodeBase, DistCodeExtra, distances_, dwidth_);
    if (result != kTableComplete) return EndBlock(in, false, status);
    step_ = Step::Symbols;
    return true;
}

bool InflateDecoder::StoredBytes(BitInput& in, OutputWindow& out, CodecStatus& status) {
    uint8_t* const window = window_.Get();
    while (storedLeft_ != 0 && !in.Halted()) {
        if (quick_ && last_ && moved_ == w_ && in.Count == 0 && in.In.Held() != 0) {
            // The member's last block: no copy will read these bytes, so that they go
            // straight to the output window, as Deliver would hand them on, up to the
            // next flush.
            uint32_t piece = static_cast<uint32_t>(in.In.Held() < storedLeft_ ? in.In.Held() : storedLeft_);
            if (piece > kWindowSize - out.Index) piece = kWindowSize - out.Index;
            std::memcpy(out.Data + out.Index, in.In.Next, piece);
            in.Last = in.In.Next[piece - 1];
            in.In.Next += piece;
            storedLeft_ -= piece;
            out.Index += piece;
            out.BytesOut += piece;
            w_ = moved_ = (w_ + piece) & kWindowMask;
            if (out.Index == kWindowSize) {
                out.Flush();
                if (!out.Open() || in.Halted()) {
                    status = Closed(in, out);
                    return false;
                }
            }
            continue;
        }
        if (in.Count == 0 && in.In.Held() != 0) {
            // The buffer is empty and the span holds the next bytes: take a run of them
            // as the byte model would, up to the window's end or the next flush.
            uint32_t piece = static_cast<uint32_t>(in.In.Held() < storedLeft_ ? in.In.Held() : storedLeft_);
            if (piece > kInflateWindowSize - w_) piece = kInflateWindowSize - w_;
            if (piece > kWindowSize - out.Index) piece = kWindowSize - out.Index;
            std::memcpy(window + w_, in.In.Next, piece);
            in.Last = in.In.Next[piece - 1];
            in.In.Next += piece;
            w_ = (w_ + piece) & kWindowMask;
            storedLeft_ -= piece;
        } else if (in.Count == 0 && in.Exhausted && in.In.Held() == 0) {
            // Past the end of the input every byte is the last one again, each fetch
            // counted as past the end: a run of them at once, up to the window's end
            // or the next flush.
            uint32_t piece = storedLeft_;
            if (piece > kInflateWindowSize - w_) piece = kInflateWindowSize - w_;
            if (piece > kWindowSize - out.Index) piece = kWindowSize - out.Index;
            std::memset(window + w_, in.Last, piece);
            in.PastEndBits += 8 * piece;
            w_ = (w_ + piece) & kWindowMask;
            storedLeft_ -= piece;
        } else {
            if (!in.Ready(8)) {
                status = CodecStatus::NeedInput;
                return false;
            }
            --storedLeft_;
            window[w_] = static_cast<uint8_t>(ReadField(in, 8));
            w_ = (w_ + 1) & kWindowMask;
        }
        if (!Deliver(in, out)) {
            status = Closed(in, out);
            return false;
        }
    }
    return EndBlock(in, true, status);
}

bool InflateDecoder::Symbols(BitInput& in, OutputWindow& out, CodecStatus& status) {
    for (;;) {
        SymbolsEnd end = SymbolsEnd::Fallback;
        // The quick reader's tables are built when it can first run in the block.
        const bool canQuick = quick_ && QuickCanRun(in, out);
        if (canQuick && !wideTried_) BuildWide();
        if (canQuick && wideLiterals_ != nullptr) {
            end = DecodeQuick(in, out);
            // The quick reader hands its bytes on where the output window fills, so
            // what is left here fits before the next flush.
            if (end != SymbolsEnd::OutputClosed && !Deliver(in, out)) end = SymbolsEnd::OutputClosed;
        }
        if (end == SymbolsEnd::Fallback) {
            end = DecodeSymbols(InflatePlainReader{*this, in, out, quick_});
        }
        switch (end) {
            case SymbolsEnd::Fallback:
                continue;
            case SymbolsEnd::NeedInput:
                status = CodecStatus::NeedInput;
                return false;
            case SymbolsEnd::OutputClosed:
                status = Closed(in, out);
                return false;
            case SymbolsEnd::EndOfBlock:
                return EndBlock(in, true, status);
            case SymbolsEnd::Invalid:
                return EndBlock(in, false, status);
        }
    }
}

}  // namespace drelvan::codec
