#include "codec/expand.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/member_decoder.h"

namespace drelvan::codec {
namespace {

constexpr unsigned kEscapeByte = 144;
constexpr unsigned kMaxFollowers = 32;

// The sets block: 256 × 33 bytes, as one set is a count and 32 followers, laid out
// as 256 descriptors, then the 32 follower slots of each set. A descriptor holds the
// index width w (bits 5 to 7; 0 for an empty set) and FollowerCount − 1 (bits 0 to 4).
constexpr uint32_t kFollowersAt = 256;
constexpr uint32_t kSetsBytes = 256 * (1 + kMaxFollowers);

// Bits of a follower index: enough to write FollowerCount − 1, at least 1.
constexpr unsigned IndexBits(unsigned count) {
    unsigned w = 1;
    while ((1u << w) < count) ++w;
    return w;
}

constexpr uint8_t Describe(unsigned count) {
    return count == 0 ? 0 : static_cast<uint8_t>(IndexBits(count) << 5 | (count - 1));
}
constexpr unsigned CountOf(uint8_t descriptor) { return descriptor == 0 ? 0 : (descriptor & 31u) + 1; }

// Every escape sequence is read in one step, so that a step never needs more than
// four intermediate bytes of at most 9 bits each.
constexpr unsigned kStepBits = 36;

// Bit readers for the symbol logic below: Read(n) gives the next n bits, Exhausted()
// tells whether the input ran out.
struct ByteBits {
    BitInput& In;
    [[gnu::always_inline]] unsigned Read(unsigned n) { return In.ReadBits(n); }
    bool Exhausted() const { return In.Exhausted; }
};
struct QuickBits {
    BitInput& In;
    [[gnu::always_inline]] unsigned Read(unsigned n) { return In.ReadBitsQuick(n); }
    bool Exhausted() const { return In.Exhausted; }
};
// The lower layer: the intermediate byte coded with the set of `last`, or -1 when
// its index names no follower.
template <class Reader>
[[gnu::always_inline]] inline int ReadIntermediate(Reader& r, const uint8_t* sets, unsigned last) {
    const unsigned descriptor = sets[last];
    const unsigned w = descriptor >> 5;
    if (w == 0 || r.Read(1) != 0) return static_cast<int>(r.Read(8));
    const unsigned index = r.Read(w);
    if (index > (descriptor & 31u)) return -1;
    return sets[kFollowersAt + last * kMaxFollowers + index];
}

// One step of the upper layer: a plain byte, or an escape sequence read whole: 144 0
// (a byte 144) or a match. Stop when an intermediate byte names no follower or its
// bits ran past the end of the input; that byte is dropped, and with it the open
// sequence. Every intermediate byte read becomes LastByte.
struct Step {
    enum : uint8_t { kByte, kMatch, kStop } Kind;
    unsigned Value;     // the byte, or the match's count (3 to 385)
    unsigned Distance;  // the match's distance (1 to 4096)
};

template <class Reader>
[[gnu::always_inline]] inline Step ReadStep(Reader& r, const uint8_t* sets, uint8_t& last, unsigned factor,
                                            unsigned lengthMask) {
    const auto next = [&](int& b) {
        b = ReadIntermediate(r, sets, last);
        if (b < 0 || r.Exhausted()) return false;
        last = static_cast<uint8_t>(b);
        return true;
    };
    int b = 0;
    if (!next(b)) return {Step::kStop, 0, 0};
    if (b != static_cast<int>(kEscapeByte)) return {Step::kByte, static_cast<unsigned>(b), 0};
    int m = 0;
    if (!next(m)) return {Step::kStop, 0, 0};
    if (m == 0) return {Step::kByte, kEscapeByte, 0};
    unsigned length = static_cast<unsigned>(m) & lengthMask;
    if (length == lengthMask) {
        int extra = 0;
        if (!next(extra)) return {Step::kStop, 0, 0};
        length += static_cast<unsigned>(extra);
    }
    int low = 0;
    if (!next(low)) return {Step::kStop, 0, 0};
    // High part of the distance: the bits of m above the length's.
    const unsigned distance = ((static_cast<unsigned>(m) >> (8 - factor)) << 8) + static_cast<unsigned>(low) + 1;
    return {Step::kMatch, length + 3, distance};
}

// Spreads a set of count followers, held in four words (follower i in byte i % 8,
// from the low bits, of word i / 8; the bytes after them 0), over the 32 slots of
// the quick path's look-up, which reads slot (index bits, and the bits after them,
// 5 in all): slot j then holds the follower j mod 2^w, the one the index alone
// names. Slots of no follower hold 0.
inline void SpreadWords(uint64_t (&words)[4], unsigned count) {
    const unsigned span = count == 0 ? kMaxFollowers : 1u << IndexBits(count);
    if (span <= 8) {
        for (unsigned width = span; width < 8; width *= 2) words[0] |= words[0] << (8 * width);
        words[1] = words[2] = words[3] = words[0];
    } else if (span == 16) {
        words[2] = words[0];
        words[3] = words[1];
    }
}

// Eight slots from a word, slot 8i + k from byte k (from the low bits).
inline void StoreWord(uint8_t* to, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, &word, 8);
    } else {
        for (unsigned i = 0; i < 8; ++i) to[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

// Where the window's byte `distance` back from its next byte lies.
[[gnu::always_inline]] inline uint32_t SourceIndex(uint32_t index, uint32_t distance) {
    return index >= distance ? index - distance : index + kWindowSize - distance;
}

CodecStatus Paused(const OutputWindow& out) { return out.Stopped() ? CodecStatus::SinkStopped : CodecStatus::NeedOutput; }

}  // namespace

// The plain path: a bit field at a time, a byte of output at a time.
struct ExpandDecoder::PlainPath {
    using Bits = ByteBits;
    static constexpr bool kWide = false;
    static bool Ready(BitInput& in, unsigned bits) { return in.Ready(bits); }
    static void Settle(BitInput&) {}

    // Writes the rest of a match byte by byte: positions before the member's first
    // byte give zeros, and a distance shorter than the count repeats the bytes just
    // written. False when a flush leaves the window closed (left says what remains).
    static bool Copy(OutputWindow& out, uint16_t& left, uint32_t distance) {
        while (left != 0) {
            const uint8_t b = out.BytesOut < distance ? 0 : out.Data[SourceIndex(out.Index, distance)];
            --left;
            out.Put(b);
            if (!out.Open()) return false;
        }
        return true;
    }
};

// The quick path: steps from a wide bit buffer in local variables (RunFast) while
// the span holds bytes for them, the bit input topped up eight bytes at a time
// elsewhere, and matches copied in blocks. Matches that meet the window's end are
// copied in runs that end there, so the flushes fall where the plain path's do.
struct ExpandDecoder::QuickPath {
    using Bits = QuickBits;
    static constexpr bool kWide = true;
    // A pausing source may move its bytes when it gathers: give back the bytes read
    // ahead first, but only when the bits held and the span do not cover the step.
    static bool Ready(BitInput& in, unsigned bits) {
        if (!in.In.CanPause() || in.Count >= bits || bits - in.Count <= 8 * in.In.Held()) return true;
        in.Settle();
        return in.Ready(bits);
    }
    static void Settle(BitInput& in) { in.Settle(); }

    static bool Copy(OutputWindow& out, uint16_t& left, uint32_t distance) {
        uint8_t* const data = out.Data;
        while (left != 0) {
            const uint32_t index = out.Index;
            uint32_t run = left;
            if (run > kWindowSize - index) run = kWindowSize - index;
            if (out.BytesOut < distance) {
                // Positions before the member's first byte.
                const auto zeros = static_cast<uint32_t>(distance - out.BytesOut);
                if (run > zeros) run = zeros;
                std::memset(data + index, 0, run);
            } else {
                const uint32_t from = SourceIndex(index, distance);
                if (run > kWindowSize - from) run = kWindowSize - from;
                if (distance >= run) {
                    // The source ends before the destination starts (or lies beyond
                    // it, near the window's end): no overlap.
                    std::memcpy(data + index, data + from, run);
                } else {
                    // Forward, one byte at a time: the run repeats the bytes just written.
                    for (uint32_t i = 0; i < run; ++i) data[index + i] = data[from + i];
                }
            }
            out.Index += run;
            out.BytesOut += run;
            left = static_cast<uint16_t>(left - run);
            if (out.Index == kWindowSize) {
                out.Flush();
                if (!out.Open()) return false;
            }
        }
        return true;
    }
};

ExpandDecoder::ExpandDecoder(const MemberParams& params, Heap& heap, DecodePath path)
    : sets_(heap),
      size_(params.UncompressedSize),
      factor_(static_cast<uint8_t>(params.Method - 1u)),
      lengthMask_(static_cast<uint8_t>(0x7Fu >> (params.Method - 2u))),
      quick_(path == DecodePath::Quick) {}

CodecStatus ExpandDecoder::Run(BitInput& in, OutputWindow& out) {
    return quick_ ? Decode<QuickPath>(in, out) : Decode<PlainPath>(in, out);
}

CodecStatus ExpandDecoder::Finish() {
    sets_.Reset();
    stage_ = Stage::Done;
    return CodecStatus::StreamEnd;
}

template <class Path>
CodecStatus ExpandDecoder::Decode(BitInput& in, OutputWindow& out) {
    CodecStatus status = CodecStatus::StreamEnd;
    switch (stage_) {
        case Stage::Done:
            return CodecStatus::StreamEnd;
        case Stage::NoMemory:
            return CodecStatus::NoMemory;
        case Stage::Setup:
            if (!sets_.Obtain(kSetsBytes)) {
                stage_ = Stage::NoMemory;
                return CodecStatus::NoMemory;
            }
            stage_ = Stage::SetCount;
            [[fallthrough]];
        case Stage::SetCount:
        case Stage::SetFollowers:
            status = ReadSets<Path>(in);
            if (stage_ != Stage::Bytes) break;
            [[fallthrough]];
        case Stage::Bytes:
            status = DecodeBytes<Path>(in, out);
            break;
    }
    Path::Settle(in);
    return status;
}

// The follower sets, set 255 first: FollowerCount in 6 bits, then that many followers
// of 8 bits each. The reads go on past the end of the input, as every read does; only
// the main loop stops there.
template <class Path>
CodecStatus ExpandDecoder::ReadSets(BitInput& in) {
    uint8_t* const sets = sets_.Get();
    typename Path::Bits bits{in};
    while (set_ >= 0) {
        if constexpr (Path::kWide) {
            // Whenever the span holds enough again (a source's first span comes with
            // the first read, and later ones as the sets cross into them).
            if (!ReadSetsFast(in)) return Finish();
            if (set_ < 0) break;
        }
        if (stage_ == Stage::SetCount) {
            if (!Path::Ready(in, 6)) return CodecStatus::NeedInput;
            const unsigned count = bits.Read(6);
            if (count > kMaxFollowers) return Finish();
            sets[set_] = Describe(count);
            stage_ = Stage::SetFollowers;
        }
        const unsigned count = CountOf(sets[set_]);
        if (!Path::Ready(in, 8 * count)) return CodecStatus::NeedInput;
        uint8_t* const followers = sets + kFollowersAt + set_ * kMaxFollowers;
        if constexpr (Path::kWide) {
            uint64_t words[4] = {};
            for (unsigned i = 0; i < count; ++i) words[i / 8] |= uint64_t{bits.Read(8)} << (8 * (i % 8));
            SpreadWords(words, count);
            for (unsigned i = 0; i < 4; ++i) StoreWord(followers + 8 * i, words[i]);
        } else {
            for (unsigned i = 0; i < count; ++i) followers[i] = static_cast<uint8_t>(bits.Read(8));
        }
        --set_;
        stage_ = Stage::SetCount;
    }
    stage_ = Stage::Bytes;
    return CodecStatus::StreamEnd;
}

// The quick path's reading of the sets while the span holds any set and what a
// top-up reads ahead of it: the bit buffer and the input cursor in local variables,
// topped up from eight bytes of the span. It starts only at a set's count and
// leaves the rest to ReadSets; false when a count above 32 ends the member (its
// bits taken).
bool ExpandDecoder::ReadSetsFast(BitInput& in) {
    // A set takes at most 6 + 32 * 8 bits; a top-up may be made with up to 63 bits
    // held ahead of them and reads 8 bytes: 48 bytes of span cover a set.
    constexpr std::ptrdiff_t kRoom = 48;
    if (stage_ != Stage::SetCount) return true;
    uint8_t* const sets = sets_.Get();
    const uint8_t* next = in.In.Next;
    const uint8_t* const end = in.In.End;
    uint64_t bits = in.Bits;
    unsigned held = in.Count;
    const auto topUp = [&] {
        bits |= Load64(next) << held;
        next += (63 - held) >> 3;
        held |= 56;
    };
    bool valid = true;
    int set = set_;
    while (set >= 0 && end - next >= kRoom) {
        if (held < 6) topUp();
        const auto count = static_cast<unsigned>(bits & 63u);
        bits >>= 6;
        held -= 6;
        uint8_t* const slots = sets + kFollowersAt + set * kMaxFollowers;
        if (count == 0) {
            // Most sets of most members are empty.
            sets[set] = 0;
            std::memset(slots, 0, kMaxFollowers);
            --set;
            continue;
        }
        if (count > kMaxFollowers) {
            valid = false;
            break;
        }
        sets[set] = Describe(count);
        // The followers, 8 bits each, are the bit buffer's bytes as they stand:
        // taken seven at a time into four words, the first follower in the low
        // bits of the first word, so that no follower is stored byte by byte and
        // then read back in a wider piece.
        uint64_t words[4] = {};
        for (unsigned k = 0; k < count; k += 7) {
            topUp();
            const unsigned n = std::min(count - k, 7u);
            const uint64_t run = bits & LowBits(8 * n);
            bits >>= 8 * n;
            held -= 8 * n;
            const unsigned at = k % 8;
            words[k / 8] |= run << (8 * at);
            if (at + n > 8) words[k / 8 + 1] |= run >> (64 - 8 * at);
        }
        SpreadWords(words, count);
        for (unsigned i = 0; i < 4; ++i) StoreWord(slots + 8 * i, words[i]);
        --set;
    }
    set_ = static_cast<int16_t>(set);
    in.In.Next = next;
    in.Bits = bits;
    in.Count = held;
    return valid;
}

// The main loop, one plain byte or escape sequence per step. It stops before a step
// once the input is exhausted or the output has reached the member's size (inside a
// sequence nothing is written, so that is the same as testing before every
// intermediate byte). A match is copied in full, even past the size, and pauses
// where a flush leaves the window closed.
template <class Path>
CodecStatus ExpandDecoder::DecodeBytes(BitInput& in, OutputWindow& out) {
    if (!out.Open() && !out.Drain()) return Paused(out);
    const uint8_t* const sets = sets_.Get();
    for (;;) {
        if (copyLeft_ != 0 && !Path::Copy(out, copyLeft_, distance_)) return Paused(out);
        if constexpr (Path::kWide) {
            CodecStatus status = CodecStatus::StreamEnd;
            if (!RunFast(in, out, status)) return status;
        }
        if (in.Exhausted || static_cast<uint64_t>(out.BytesOut) >= size_) return Finish();
        if (!Path::Ready(in, kStepBits)) return CodecStatus::NeedInput;
        typename Path::Bits bits{in};
        const Step step = ReadStep(bits, sets, last_, factor_, lengthMask_);
        if (step.Kind == Step::kStop) return Finish();
        if (step.Kind == Step::kByte) {
            out.Put(static_cast<uint8_t>(step.Value));
            if (!out.Open()) return Paused(out);
        } else {
            copyLeft_ = static_cast<uint16_t>(step.Value);
            distance_ = static_cast<uint16_t>(step.Distance);
        }
    }
}

namespace {

// For each descriptor, the slots j (0 to 31) of the quick path's look-up whose
// index, j mod 2^w, names a follower: one bit each.
struct SlotsNamed {
    uint32_t Of[256];
};
constexpr SlotsNamed MakeSlotsNamed() {
    SlotsNamed named{};
    for (unsigned count = 1; count <= kMaxFollowers; ++count) {
        const unsigned mask = (1u << IndexBits(count)) - 1u;
        uint32_t slots = 0;
        for (unsigned j = 0; j < kMaxFollowers; ++j) {
            if ((j & mask) < count) slots |= uint32_t{1} << j;
        }
        named.Of[Describe(count)] = slots;
    }
    return named;
}
constexpr SlotsNamed kSlotsNamed = MakeSlotsNamed();

// The quick path's lower layer: one intermediate byte from the bits in hand. The
// quick path spreads each set over all 32 slots (slot j holds the follower j mod
// 2^w), so the follower's slot is the five bits after the flag, found without the
// set's width: once the branches on the set and the flag are guessed, its load
// waits on nothing but `last` and the bits. taken says how many bits the byte
// takes; bad, that its index names no follower (the bits are taken all the same).
[[gnu::always_inline]] inline std::size_t LookUp(uint64_t bits, const uint8_t* sets, std::size_t last,
                                                 unsigned descriptor, unsigned& taken, bool& bad) {
    bad = false;
    if (descriptor == 0) {
        taken = 8;
        return bits & 0xFFu;
    }
    if ((bits & 1u) != 0) {
        taken = 9;
        return (bits >> 1) & 0xFFu;
    }
    const std::size_t slot = (bits >> 1) & 31u;
    taken = (descriptor >> 5) + 1;
    bad = ((kSlotsNamed.Of[descriptor] >> slot) & 1u) == 0;
    return sets[kFollowersAt + (last << 5 | slot)];
}

// Bytes read as a raw run: the bytes of the sets that are empty are the next 8 bits
// each, so a run of them is whole bytes of the bit buffer.
constexpr unsigned kRawRun = 7;

// True when the next seven bytes, read as 8 bits each, are a raw run: the sets of
// the first six are empty (that of the byte before is the caller's to check), and
// none is an escape.
[[gnu::always_inline]] inline bool RawRun(uint64_t bits, const uint8_t* sets) {
    unsigned described = 0;
    for (unsigned i = 0; i + 1 < kRawRun; ++i) described |= sets[static_cast<uint8_t>(bits >> (8 * i))];
    // A byte equal to the escape becomes a zero byte; the eighth is made non-zero.
    const uint64_t v = (bits ^ 0x9090909090909090u) | (uint64_t{0xFF} << 56);
    const uint64_t zeroByte = (v - 0x0101010101010101u) & ~v & 0x8080808080808080u;
    return (described | zeroByte) == 0;
}

// Writes the run's bytes, the first from the low bits, and one byte more (which the
// caller's room covers and later bytes overwrite).
[[gnu::always_inline]] inline void StoreRaw(uint8_t* to, uint64_t bits) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, &bits, 8);
    } else {
        for (unsigned i = 0; i < 8; ++i) to[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

// Plain bytes read in a group after one top-up: a top-up leaves at least 56 bits,
// and a byte takes at most 9.
constexpr unsigned kGroup = 6;
// The bits the rest of an escape sequence can take: three intermediate bytes.
constexpr unsigned kEscapeRestBits = 27;

}  // namespace

// The quick path's inner loop: the bit buffer, the input cursor and the window
// index in local variables. Each round tops the buffer up from eight bytes of the
// span and then reads a group of plain bytes, with no test on the bits or on the
// window between them, when the span holds 16 bytes and the window has room for
// the group before its end or the member's size; otherwise one step. An escape
// ends the round: the rest of its sequence is read after one more top-up if the
// bits run low (the 16 bytes left for that at the round's start). It leaves to the
// main loop (true) before a step when fewer than eight bytes are left in the span,
// when the member's size is reached, or after a match it could not finish (a flush
// left the window closed: false, status says why). Matches that neither wrap in
// the window, nor reach before the member's first byte, nor come within 16 bytes
// of the window's end are copied here in blocks; the others by QuickPath::Copy.
bool ExpandDecoder::RunFast(BitInput& in, OutputWindow& out, CodecStatus& status) {
    const uint8_t* const sets = sets_.Get();
    uint8_t* const window = out.Data;
    const uint8_t* next = in.In.Next;
    const uint8_t* const end = in.In.End;
    uint64_t bits = in.Bits;
    unsigned held = in.Count;
    std::size_t last = last_;
    uint8_t* to = window + out.Index;  // where the next byte goes
    // The window index at which the member's size is reached (past the window: not
    // before the next flush), and the first place that needs a look: that one or
    // the window's end.
    const auto stopIndex = [&] {
        const auto before = static_cast<uint64_t>(out.BytesOut - out.Index);
        return size_ <= before ? 0 : static_cast<uint32_t>(std::min<uint64_t>(size_ - before, kWindowSize + 1u));
    };
    uint32_t stop = stopIndex();
    uint8_t* limit = window + std::min(stop, kWindowSize);
    const auto save = [&] {
        const auto index = static_cast<uint32_t>(to - window);
        in.In.Next = next;
        in.Bits = bits;
        in.Count = held;
        last_ = static_cast<uint8_t>(last);
        out.BytesOut += index - out.Index;
        out.Index = index;
    };
    const auto topUp = [&] {
        bits |= Load64(next) << held;
        next += (63 - held) >> 3;
        held |= 56;
    };
    // The byte after an escape is coded with the escape's set: its descriptor is
    // held here, so that its look-up waits on no load of it.
    const unsigned escapeDescriptor = sets[kEscapeByte];
    // The next intermediate byte into b, which becomes LastByte; false when its
    // index names no follower.
    const auto intermediate = [&](unsigned& b) {
        unsigned taken = 0;
        bool bad = false;
        const std::size_t value = LookUp(bits, sets, last, sets[last], taken, bad);
        bits >>= taken;
        held -= taken;
        b = static_cast<unsigned>(value);
        if (bad) [[unlikely]]
            return false;
        last = value;
        return true;
    };
    for (;;) {
        if (to >= limit) [[unlikely]] {
            // A byte filled the window: flush it before anything else, as Put does.
            if (to == window + kWindowSize) {
                save();
                out.Flush();
                if (!out.Open()) {
                    status = Paused(out);
                    return false;
                }
                to = window;
                stop = stopIndex();
                limit = window + std::min(stop, kWindowSize);
            }
            if (to >= window + stop) break;
        }
        const auto room = end - next;
        if (room < 8) [[unlikely]]
            break;
        topUp();
        bool escape = false;
        if (room >= 16 && limit - to >= 8) [[likely]] {
            // Seven bytes in a row, each of a set that is empty, are the next 56 bits
            // as they stand: written in one store when none of them is an escape.
            if (sets[last] == 0 && sets[static_cast<uint8_t>(bits)] == 0 && RawRun(bits, sets)) {
                StoreRaw(to, bits);
                to += kRawRun;
                last = static_cast<uint8_t>(bits >> (8 * (kRawRun - 1)));
                bits >>= 8 * kRawRun;
                held -= 8 * kRawRun;
                continue;
            }
#pragma GCC unroll 6
            for (unsigned k = 0; k < kGroup; ++k) {
                unsigned b = 0;
                if (!intermediate(b)) [[unlikely]]
                    goto bad;
                if (b == kEscapeByte) [[unlikely]] {
                    escape = true;
                    break;
                }
                *to++ = static_cast<uint8_t>(b);
            }
        } else {
            unsigned b = 0;
            if (!intermediate(b)) [[unlikely]]
                goto bad;
            if (b == kEscapeByte) {
                escape = true;
            } else {
                *to++ = static_cast<uint8_t>(b);
            }
        }
        if (!escape) continue;
        // A single step leaves at least 47 bits here; a group may have used more,
        // and then the span still holds eight bytes.
        if (held < kEscapeRestBits) topUp();
        {
            unsigned taken = 0;
            bool unnamed = false;
            const auto m = static_cast<unsigned>(LookUp(bits, sets, kEscapeByte, escapeDescriptor, taken, unnamed));
            bits >>= taken;
            held -= taken;
            if (unnamed) [[unlikely]]
                goto bad;
            last = m;
            if (m == 0) [[unlikely]] {
                *to++ = kEscapeByte;
                continue;
            }
            unsigned length = m & lengthMask_;
            if (length == lengthMask_) {
                unsigned extra = 0;
                if (!intermediate(extra)) [[unlikely]]
                    goto bad;
                length += extra;
            }
            unsigned low = 0;
            if (!intermediate(low)) [[unlikely]]
                goto bad;
            // High part of the distance: the bits of m above the length's.
            const unsigned distance = ((m >> (8u - factor_)) << 8) + low + 1;
            const unsigned count = length + 3;
            // At least distance bytes before `to`: no wrap, and no position before
            // the member's first byte (before the first flush the window holds all
            // the bytes produced).
            if (to - window >= static_cast<std::ptrdiff_t>(distance) &&
                window + kWindowSize - to >= static_cast<std::ptrdiff_t>(count + 16)) [[likely]] {
                const uint8_t* const from = to - distance;
                // Blocks whose source lies wholly before them, so that each is
                // written before it is read. The last block may write up to 15 bytes
                // beyond the match: they are more than 4096 bytes old and never read
                // again before they are rewritten.
                if (distance >= 16) {
                    for (unsigned i = 0; i < count; i += 16) std::memcpy(to + i, from + i, 16);
                } else if (distance >= 8) {
                    for (unsigned i = 0; i < count; i += 8) std::memcpy(to + i, from + i, 8);
                } else if (distance == 1) {
                    std::memset(to, *from, count);
                } else {
                    for (unsigned i = 0; i < count; ++i) to[i] = from[i];
                }
                to += count;
                continue;
            }
            save();
            copyLeft_ = static_cast<uint16_t>(count);
            distance_ = static_cast<uint16_t>(distance);
            if (!QuickPath::Copy(out, copyLeft_, distance_)) {
                status = Paused(out);
                return false;
            }
            to = window + out.Index;
            stop = stopIndex();
            limit = window + std::min(stop, kWindowSize);
        }
    }
    save();
    return true;
bad:
    save();
    status = Finish();
    return false;
}

}  // namespace drelvan::codec
