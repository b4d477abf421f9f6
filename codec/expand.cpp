#include "codec/expand.h"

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

// The lower layer: the intermediate byte coded with the set of `last`, or -1 when
// its index names no follower. Bits come from r.Read(n).
template <class Reader>
[[gnu::always_inline]] inline int ReadIntermediate(Reader& r, const uint8_t* sets, unsigned last) {
    const unsigned descriptor = sets[last];
    const unsigned w = descriptor >> 5;
    if (w == 0 || r.Read(1) != 0) return static_cast<int>(r.Read(8));
    const unsigned index = r.Read(w);
    if (index > (descriptor & 31u)) return -1;
    return sets[kFollowersAt + last * kMaxFollowers + index];
}

// The upper layer takes one intermediate byte b: a byte to write (0 to 255),
// nothing yet, or a match, whose count and distance it gives.
constexpr int kNothing = -1;
constexpr int kMatch = -2;

[[gnu::always_inline]] inline int TakeIntermediate(ExpandUpper& u, unsigned b, unsigned factor, unsigned lengthMask,
                                                   unsigned& count, unsigned& distance) {
    switch (u.State) {
        case ExpandUpper::kPlain:
            if (b != kEscapeByte) return static_cast<int>(b);
            u.State = ExpandUpper::kAfterEscape;
            return kNothing;
        case ExpandUpper::kAfterEscape:
            if (b == 0) {
                u.State = ExpandUpper::kPlain;
                return kEscapeByte;
            }
            u.MatchByte = static_cast<uint8_t>(b);
            u.MatchLength = static_cast<uint16_t>(b & lengthMask);
            u.State = u.MatchLength == lengthMask ? ExpandUpper::kLengthExtra : ExpandUpper::kDistanceByte;
            return kNothing;
        case ExpandUpper::kLengthExtra:
            u.MatchLength = static_cast<uint16_t>(u.MatchLength + b);
            u.State = ExpandUpper::kDistanceByte;
            return kNothing;
        default:
            // The distance's low byte: high part × 256 + b + 1, 1 to 4096 by factor;
            // MatchLength + 3 bytes, 3 to 385.
            distance = ((static_cast<unsigned>(u.MatchByte) >> (8 - factor)) << 8) + b + 1;
            count = u.MatchLength + 3u;
            u.State = ExpandUpper::kPlain;
            return kMatch;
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
    struct Bits {
        BitInput& In;
        [[gnu::always_inline]] unsigned Read(unsigned n) { return In.ReadBits(n); }
    };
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

// The quick path: the bit input topped up eight bytes at a time, matches copied in
// runs that end where the window wraps, so the flushes fall where the plain path's do.
struct ExpandDecoder::QuickPath {
    struct Bits {
        BitInput& In;
        [[gnu::always_inline]] unsigned Read(unsigned n) { return In.ReadBitsQuick(n); }
    };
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
        for (unsigned i = 0; i < count; ++i) followers[i] = static_cast<uint8_t>(bits.Read(8));
        --set_;
        stage_ = Stage::SetCount;
    }
    stage_ = Stage::Bytes;
    return CodecStatus::StreamEnd;
}

// The main loop, one intermediate byte per step. It stops before a byte once the
// input is exhausted or the output has reached the member's size; a byte whose bits
// ran past the end of the input is dropped. A match is copied in full, even past the
// size, and pauses where a flush leaves the window closed.
template <class Path>
CodecStatus ExpandDecoder::DecodeBytes(BitInput& in, OutputWindow& out) {
    if (!out.Open() && !out.Drain()) return Paused(out);
    const uint8_t* const sets = sets_.Get();
    typename Path::Bits bits{in};
    for (;;) {
        if (copyLeft_ != 0 && !Path::Copy(out, copyLeft_, distance_)) return Paused(out);
        if (in.Exhausted || static_cast<uint64_t>(out.BytesOut) >= size_) return Finish();
        if (!Path::Ready(in, 9)) return CodecStatus::NeedInput;
        const int b = ReadIntermediate(bits, sets, last_);
        if (b < 0 || in.Exhausted) return Finish();
        last_ = static_cast<uint8_t>(b);
        unsigned count = 0;
        unsigned distance = 0;
        const int action = TakeIntermediate(upper_, static_cast<unsigned>(b), factor_, lengthMask_, count, distance);
        if (action >= 0) {
            out.Put(static_cast<uint8_t>(action));
            if (!out.Open()) return Paused(out);
        } else if (action == kMatch) {
            copyLeft_ = static_cast<uint16_t>(count);
            distance_ = static_cast<uint16_t>(distance);
        }
    }
}

}  // namespace drelvan::codec
