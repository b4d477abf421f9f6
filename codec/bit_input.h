// The decoders' one bit input: bits of a source's bytes, least significant bit of
// each byte first, held in a 64-bit buffer. Bytes are fetched on demand, one at a
// time, only when a read needs more bits than are held, so the bytes fetched, and
// what a decoder sees once the input has run out, are exactly those of a reader that
// holds a single byte (ReadBits) or a 16-bit buffer (Inflate's EnsureBits).
//
// Once the input is exhausted (a byte was asked for and none was left, or a read
// failed), fetches deliver a substitute byte instead, by one of two rules:
// - ReadBits: the byte the one-byte reader would still hold, that is the unread rest
//   of the byte in use for the first fetch of a read (0 when none is left), and the
//   byte fetched last for every further fetch of the same read;
// - Need (the byte model): the byte fetched last, again and again.
// A failed read delivers the source's FailedByte for that fetch.
//
// Quick paths may top the buffer up eight bytes at a time while the source's span
// holds at least eight; Settle (ReadBits model) gives back the whole bytes fetched
// ahead, so that the state is again that of the one-byte reader.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/source.h"

namespace drelvan::codec {

// Eight input bytes as one number, the first byte in the low bits.
[[gnu::always_inline]] inline uint64_t Load64(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    }
}

[[gnu::always_inline]] inline uint64_t LowBits(unsigned n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1u; }

class BitInput {
public:
    // halt: while the word is non-zero (the member's I/O has failed), Need fetches
    // nothing more and the missing bits read as 0; null: never halted.
    explicit BitInput(Source& source, const uint16_t* halt = nullptr) : In(source), halt_(halt) {}
    BitInput(const BitInput&) = delete;
    BitInput& operator=(const BitInput&) = delete;

    Source& In;
    uint64_t Bits = 0;         // bits held, the next one in bit 0
    unsigned Count = 0;        // how many; the bits above are 0 except inside quick paths
    uint8_t Last = 0;          // the byte the last fetch delivered (the byte model repeats it)
    bool Exhausted = false;    // a byte was asked for and none was left, or a read failed
    uint32_t PastEndBits = 0;  // bits fetched since the input was exhausted

    bool Halted() const { return halt_ != nullptr && *halt_ != 0; }

    // Pausing. True when `bits` more bits (at most 8 * Source::kMaxGather, less the
    // bits held) can be read without waiting, or the input has ended. False: wait;
    // the decoder stops before the step and is called again with more input.
    [[gnu::always_inline]] bool Ready(unsigned bits) {
        if (!In.CanPause() || Count >= bits || bits - Count <= 8 * In.Held()) return true;
        return In.Gather((bits - Count + 7) / 8);
    }

    // ---- The ReadBits model (Unshrink, Expand, Explode) ----

    // The next n (1 to 16) bits, fetching byte by byte.
    [[gnu::always_inline]] uint16_t ReadBits(unsigned n) {
        if (Count < n) FetchForReadBits(n);
        return Take(n);
    }

    // The same bits as ReadBits, topping the buffer up eight bytes at a time while
    // the span holds at least eight.
    [[gnu::always_inline]] uint16_t ReadBitsQuick(unsigned n) {
        if (Count < n) {
            if (In.Held() >= 8) {
                Bits |= Load64(In.Next) << Count;
                In.Next += (63 - Count) >> 3;
                Count |= 56;
            } else {
                FetchForReadBits(n);
            }
        }
        return Take(n);
    }

    // Gives back the whole bytes fetched ahead by ReadBitsQuick (they are still in
    // the span), leaving fewer than 8 bits held, as ReadBits leaves them.
    void Settle() {
        const unsigned whole = Count / 8;
        In.Next -= whole;
        Count -= 8 * whole;
        Bits &= LowBits(Count);
    }

    // ---- The byte model (Inflate) ----

    // Makes at least n (0 to 57) bits held, fetching a byte at a time, unless halted.
    [[gnu::always_inline]] void Need(unsigned n) {
        while (Count < n && !Halted()) {
            Last = FetchByte(Last);
            if (Exhausted) PastEndBits += 8;
            Bits |= static_cast<uint64_t>(Last) << Count;
            Count += 8;
        }
    }
    // The next n bits held (missing bits read as 0).
    [[gnu::always_inline]] unsigned Peek(unsigned n) const { return static_cast<unsigned>(Bits & LowBits(n)); }
    // Drops n bits; dropping more than are held leaves none.
    [[gnu::always_inline]] void Drop(unsigned n) {
        Bits = n >= 64 ? 0 : Bits >> n;
        Count = n > Count ? 0 : Count - n;
    }

    // ---- Shared ----

    // The next byte as a one-byte reader's NextByte leaves it: the span's next byte,
    // a new span's first, the FailedByte after a failed read, or `current` (what the
    // reader holds) once the input is exhausted.
    [[gnu::always_inline]] uint8_t FetchByte(uint8_t current) {
        if (In.Next != In.End) return *In.Next++;
        return FetchAfterSpan(current);
    }

private:
    [[gnu::always_inline]] uint16_t Take(unsigned n) {
        const auto value = static_cast<uint16_t>(Bits & LowBits(n));
        Bits >>= n;
        Count -= n;
        return value;
    }
    [[gnu::noinline]] void FetchForReadBits(unsigned n);
    [[gnu::noinline]] uint8_t FetchAfterSpan(uint8_t current);

    const uint16_t* halt_;
};

}  // namespace drelvan::codec
