// Unshrink. A code's string is unwound from the parent and suffix tables, last byte
// first.
//
// Two ways through the same steps. The plain path reads every code with ReadBits,
// unwinds every string through an explicit stack and writes it with Put, finds the
// next free code entry by entry, and frees codes in the partial clear by marking the
// entries themselves. The quick path runs the codes of a stretch where at least eight
// input bytes are held and the string ends before the next flush point in a loop of
// its own: codes come from a local 64-bit buffer; a literal is stored at once; a free
// code right after a string that is still its code's (OldCode's string and FirstChar)
// is copied from the bytes just written. For other strings it keeps, per code, the
// length the string had when the code was defined (below 256, else 0) and where in
// the window the string was last seen whole: where its definition lies (OldCode's
// string and the byte after it) or where a walk wrote it. A position is noted only
// for a string that goes through no free code, which stays the same until the next
// partial clear, and holds until that clear or the next flush. A string with a
// position is copied from there; any other is written backwards straight into the
// window from its length (counted first when it is not noted), and the unwinding must
// then reach a code below 257 in exactly that many steps; on the way, a code with a
// position ends the walk with a copy of its string when its length is the one still
// to be written. When the unwinding does not fit (the string has changed since: a
// partial clear freed a code it goes through, or it goes through a free code), or the
// string would reach the flush point, the code is decoded by the steps the plain path
// takes. The positions share their bytes with the stack those steps use, and are
// wiped where the stack has used them. The quick path's partial clear notes the named
// codes in a byte array (the positions' bytes); it looks for the next free code among
// the next eight entries without a branch after a clear that left most codes, and
// from the next code otherwise (before the first clear the next code is always free).
// Both give the same bytes, status and input position for every input; the quick path
// leaves the window's bytes past its index unspecified (Unshrink reads no history).
//
// Malformed streams can reach three limits that the format itself never hits. Each
// ends the member where it is found, before any byte of the offending string is
// written and without any access outside the tables; the caller's CRC check then
// judges what was written:
// - a widening beyond 13 bits (codes would no longer fit the 8,193-entry tables);
// - an unwinding that does not reach a code below 257 within 8,193 steps, the size of
//   the stack: a free code whose OldCode is free too, or parent links that form a
//   loop, both of which would never end. Without a loop a string needs at most 7,936
//   pushes (one per code from 257 to 8191, and FirstChar once), so this one limit
//   also covers every string longer than the stack;
// - a parent link outside the tables. The partial clear's unmark pass clears bit 15
//   of each named parent's entry; when a malformed stream has named a free code as a
//   parent, its 0xFFFF becomes 0x7FFF, a link to no code. The clear passes such a
//   link over, and unwinding one ends the member.
#include "codec/unshrink.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "codec/member_decoder.h"

namespace drelvan::codec {
namespace {

constexpr uint32_t kTableEntries = UnshrinkDecoder::kTableEntries;
constexpr uint16_t kControlCode = 256;
constexpr uint16_t kFirstFreeCode = 257;
constexpr uint16_t kTableFull = 8192;
constexpr uint16_t kFreeCode = 0xFFFF;
constexpr uint16_t kMark = 0x8000;
// The parent entry of codes 0 to 256, which have none: read only by the quick path's
// backward write, where it ends a walk that reaches a literal too early.
constexpr uint16_t kNoParent = 0xFEFE;
constexpr unsigned kMaxCodeSize = 13;
// The quick path notes the lengths of strings shorter than this, and where in the
// window they lie (kNowhere: not known).
constexpr uint32_t kShortString = 256;
constexpr uint32_t kNowhere = 0xFFFF;

// How the quick path finds the next free code: the next code (no clear has run, so
// every code above NextFreeCode is free), among the next eight entries without a
// branch, or entry by entry from the next one.
enum class FreeSearch : uint8_t { Next, Near, Scan };

constexpr std::array<uint8_t, 256> kLiterals = [] {
    std::array<uint8_t, 256> bytes{};
    for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}();

// The length of a defined code's string as the unwinding finds it, or 0 when the
// unwinding would end the member (it never reaches a literal within 8,193 steps, meets
// a free code while OldCode is free, or a link outside the tables).
uint32_t CountString(const uint16_t* parent, uint32_t code, uint32_t oldCode) {
    uint32_t steps = 0;
    while (code >= kFirstFreeCode) {
        if (steps == kTableEntries) return 0;
        const uint32_t link = parent[code];
        if (link < kTableEntries) {
            code = link;
        } else if (link == kFreeCode && parent[oldCode] != kFreeCode) {
            code = oldCode;
        } else {
            return 0;
        }
        ++steps;
    }
    return steps + 1;
}

// Moves NextFreeCode up from `from` to the first free code, or to 8192.
uint16_t FindFreeCode(const uint16_t* parent, uint32_t from) {
    uint32_t code = from;
    while (code < kTableFull && parent[code] != kFreeCode) ++code;
    return static_cast<uint16_t>(code);
}

// The lanes of four 16-bit entries that hold 0xFFFF, each marked by its top bit; the
// lowest marked lane is exact (marks above it may be false).
inline uint64_t FreeLanes(uint64_t four) {
    constexpr uint64_t kLows = 0x0001000100010001u;
    constexpr uint64_t kHighs = 0x8000800080008000u;
    const uint64_t x = ~four;
    return (x - kLows) & ~x & kHighs;
}

// The same, four entries at a time.
inline uint16_t FindFreeCodeByWords(const uint16_t* parent, uint32_t from) {
    // Mostly the very next code, until the first partial clear.
    if (from >= kTableFull || parent[from] == kFreeCode) return static_cast<uint16_t>(from);
    if constexpr (std::endian::native == std::endian::little) {
        for (; from + 4 <= kTableFull; from += 4) {
            uint64_t v;
            std::memcpy(&v, parent + from, sizeof v);
            const uint64_t free = FreeLanes(v);
            if (free != 0) return static_cast<uint16_t>(from + std::countr_zero(free) / 16);
        }
    }
    return FindFreeCode(parent, from);
}

// The same for the definitions' search: the next eight entries are looked at without
// a branch, since after a clear the next free code is as often near as right there.
inline uint16_t FindFreeCodeNear(const uint16_t* parent, uint32_t from) {
    if constexpr (std::endian::native == std::endian::little) {
        if (from + 8 <= kTableFull) {
            uint64_t low;
            uint64_t high;
            std::memcpy(&low, parent + from, sizeof low);
            std::memcpy(&high, parent + from + 4, sizeof high);
            const uint64_t freeLow = FreeLanes(low);
            const uint64_t freeHigh = FreeLanes(high);
            if ((freeLow | freeHigh) != 0) {
                const unsigned lane = freeLow != 0 ? static_cast<unsigned>(std::countr_zero(freeLow)) / 16
                                                   : 4 + static_cast<unsigned>(std::countr_zero(freeHigh)) / 16;
                return static_cast<uint16_t>(from + lane);
            }
        }
    }
    return FindFreeCodeByWords(parent, from);
}

// Frees every code from 257 to end - 1 that no code of that range names as its
// parent, marking the entries themselves; returns the lowest free code above 256.
uint16_t PartialClearByMarks(uint16_t* parent, uint32_t end) {
    // The first and the last pass are branch-free loops over 32-bit indexes, which the
    // compiler vectorises; a marked entry becomes 0xFFFF by or-ing all ones into it.
    for (uint32_t code = kFirstFreeCode; code < end; ++code) parent[code] = static_cast<uint16_t>(parent[code] | kMark);
    for (uint32_t code = kFirstFreeCode; code < end; ++code) {
        const uint32_t named = parent[code] & static_cast<uint32_t>(~kMark & 0xFFFF);
        if (named - kFirstFreeCode < kTableEntries - kFirstFreeCode) parent[named] &= static_cast<uint16_t>(~kMark);
    }
    for (uint32_t code = kFirstFreeCode; code < end; ++code) {
        const uint16_t v = parent[code];
        parent[code] = static_cast<uint16_t>(v | (0u - (v >> 15)));
    }
    return FindFreeCode(parent, kFirstFreeCode);
}

// The passes of PartialClearByArray over entries and their notes, which never
// overlap: so told, the compiler vectorises both loops.
// FreeUnnamed returns how many of the entries are named (and stay).
uint32_t FreeUnnamed(uint16_t* __restrict parent, const uint8_t* __restrict named, uint32_t count) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        parent[i] = static_cast<uint16_t>((parent[i] & 0x7FFFu) | ((named[i] - 1u) & 0xFFFFu));
        kept += named[i];
    }
    return kept;
}
void UnmarkNamed(uint16_t* __restrict parent, const uint8_t* __restrict named, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        parent[i] = static_cast<uint16_t>(parent[i] & ~(static_cast<uint32_t>(named[i]) << 15));
    }
}

// The same clear with the named codes noted in `named` (8,193 bytes): one scatter
// pass and two branch-free passes, with the entries changed exactly as above. A
// named entry keeps its link with bit 15 cleared (a free one becomes 0x7FFF, in the
// range or above it); an entry of the range that is not named is freed.
// mostFreed tells whether four in five codes of the range or more were freed.
uint16_t PartialClearByArray(uint16_t* parent, uint8_t* named, uint32_t end, bool& mostFreed) {
    std::memset(named, 0, kTableEntries);
    for (uint32_t code = kFirstFreeCode; code < end; ++code) {
        // Links are below 8192; 0xFFFF and 0x7FFF name no code and go to entry 8192,
        // which is never read.
        named[std::min<uint32_t>(parent[code], kTableFull)] = 1;
    }
    const uint32_t range = end > kFirstFreeCode ? end - kFirstFreeCode : 0;
    const uint32_t kept = range != 0 ? FreeUnnamed(parent + kFirstFreeCode, named + kFirstFreeCode, range) : 0;
    mostFreed = (range - kept) * 5 >= range * 4;
    UnmarkNamed(parent + end, named + end, kTableFull - end);
    return FindFreeCodeByWords(parent, kFirstFreeCode);
}

// A code, a bit field and a byte at a time.
struct PlainPath {
    static constexpr bool kQuick = false;
    static bool Ready(BitInput& in, unsigned bits) { return in.Ready(bits); }
    static uint16_t Read(BitInput& in, unsigned n) { return in.ReadBits(n); }
    static void Settle(BitInput&) {}
    // Writes stack[top, kTableEntries) with Put, moving top on; false when a flush
    // has left the window closed.
    static bool Write(OutputWindow& out, const uint8_t* stack, uint32_t& top) {
        while (top != kTableEntries) {
            out.Put(stack[top++]);
            if (out.Index == 0 && !out.Open()) return false;
        }
        return true;
    }
    static uint16_t PartialClear(uint16_t* parent, uint8_t*, uint32_t end, FreeSearch&) {
        return PartialClearByMarks(parent, end);
    }
};

// Codes from the 64-bit buffer, strings written whole.
struct QuickPath {
    static constexpr bool kQuick = true;
    static bool Ready(BitInput& in, unsigned bits) {
        if (in.Count >= bits || !in.In.CanPause()) return true;
        // The bytes fetched ahead go back to the span before the source gathers.
        in.Settle();
        return in.Ready(bits);
    }
    static uint16_t Read(BitInput& in, unsigned n) { return in.ReadBitsQuick(n); }
    static void Settle(BitInput& in) { in.Settle(); }
    static bool Write(OutputWindow& out, const uint8_t* stack, uint32_t& top) {
        const uint32_t n = kTableEntries - top;
        const uint32_t at = out.Index;
        if (at + n < kWindowSize) {
            // The whole string fits before the flush point: no flush test.
            std::memcpy(out.Data + at, stack + top, n);
            out.Index = at + n;
            out.BytesOut += n;
            top = kTableEntries;
            return true;
        }
        top += out.PutBytes(stack + top, n);
        return out.Open();
    }
    static uint16_t PartialClear(uint16_t* parent, uint8_t* named, uint32_t end, FreeSearch& search) {
        bool mostFreed = false;
        const uint16_t next = PartialClearByArray(parent, named, end, mostFreed);
        // After a clear that freed most codes the next code is mostly free itself, and
        // a test of it costs less than the search without a branch.
        search = mostFreed ? FreeSearch::Scan : FreeSearch::Near;
        return next;
    }
};

}  // namespace

UnshrinkDecoder::UnshrinkDecoder(const MemberParams& params, Heap& heap, DecodePath path)
    : tables_(heap), quick_(path == DecodePath::Quick) {
    (void)params;
}

bool UnshrinkDecoder::ObtainTables() {
    if (!tables_.Obtain(kTableBytes)) return false;
    uint8_t* const block = tables_.Get();
    parent_ = reinterpret_cast<uint16_t*>(block);
    seen_ = reinterpret_cast<uint16_t*>(block + 2 * kTableEntries);
    stack_ = block + 2 * kTableEntries;
    suffix_ = block + 4 * kTableEntries;
    length_ = block + 5 * kTableEntries;
    std::memset(parent_, 0xFF, kTableEntries * sizeof(uint16_t));  // every code free
    static_assert((kNoParent >> 8) == (kNoParent & 0xFF), "kNoParent is one byte twice");
    std::memset(parent_, kNoParent & 0xFF, kFirstFreeCode * sizeof(uint16_t));
    // Only the literals' suffixes are read before they are written: a defined code's
    // entries are set by its definition, and seen_ is cleared before the quick path
    // first reads it. A string can end at 256 (a first code of 256 is taken as a
    // literal and may become a parent): entry 256 holds 0, the low 8 bits of 256, as
    // the first code itself writes.
    std::memcpy(suffix_, kLiterals.data(), kLiterals.size());
    suffix_[kControlCode] = 0;
    nextFreeCode_ = kFirstFreeCode;
    codeSize_ = 9;
    top_ = kTableEntries;
    seenLap_ = -1;
    stackLow_ = kTableEntries;
    return true;
}

CodecStatus UnshrinkDecoder::Run(BitInput& in, OutputWindow& out) {
    switch (step_) {
        case Step::Ended:
            return CodecStatus::StreamEnd;
        case Step::NoMemory:
            return CodecStatus::NoMemory;
        case Step::Setup:
            if (!ObtainTables()) {
                step_ = Step::NoMemory;
                return CodecStatus::NoMemory;
            }
            step_ = Step::FirstCode;
            break;
        default:
            break;
    }
    if (!out.Open() && !out.Drain()) return out.Stopped() ? CodecStatus::SinkStopped : CodecStatus::NeedOutput;
    return quick_ ? Decode<QuickPath>(in, out) : Decode<PlainPath>(in, out);
}

template <class Path>
CodecStatus UnshrinkDecoder::Decode(BitInput& in, OutputWindow& out) {
    uint16_t* const parent = parent_;
    uint16_t* const seen = seen_;
    uint8_t* const length = length_;
    uint8_t* const suffix = suffix_;
    uint8_t* const stack = stack_;
    unsigned codeSize = codeSize_;
    uint8_t firstChar = firstChar_;
    uint32_t oldCode = oldCode_;
    uint32_t oldLength = oldLength_;
    bool oldKept = oldKept_;
    uint32_t oldAt = oldAt_;
    uint32_t nextFreeCode = nextFreeCode_;
    auto search = static_cast<FreeSearch>(search_);
    uint32_t top = top_;
    Step step = step_;
    const auto pause = [&](CodecStatus status) {
        Path::Settle(in);
        codeSize_ = static_cast<uint8_t>(codeSize);
        firstChar_ = firstChar;
        oldCode_ = static_cast<uint16_t>(oldCode);
        oldLength_ = static_cast<uint16_t>(oldLength);
        oldKept_ = oldKept;
        oldAt_ = static_cast<uint16_t>(oldAt);
        nextFreeCode_ = static_cast<uint16_t>(nextFreeCode);
        search_ = static_cast<uint8_t>(search);
        top_ = top;
        step_ = step;
        return status;
    };
    // Gives NextFreeCode the string of OldCode and FirstChar, the one just written.
    // The quick path notes its length, and with `place` where it lies in the window:
    // OldCode's string at oldAt, followed by FirstChar, the first byte just written.
    const auto define = [&](bool place) __attribute__((always_inline)) {
        if (nextFreeCode < kTableFull) {
            parent[nextFreeCode] = static_cast<uint16_t>(oldCode);
            suffix[nextFreeCode] = firstChar;
            if constexpr (Path::kQuick) {
                const uint32_t n = oldLength + 1;
                length[nextFreeCode] = static_cast<uint8_t>(n < kShortString ? n : 0);
                if (place) seen[nextFreeCode] = static_cast<uint16_t>(oldKept && n < kShortString ? oldAt : kNowhere);
            }
            if constexpr (Path::kQuick) {
                // Until the first partial clear every code above NextFreeCode is free.
                nextFreeCode = search == FreeSearch::Next   ? nextFreeCode + 1
                               : search == FreeSearch::Near ? FindFreeCodeNear(parent, nextFreeCode + 1)
                                                            : FindFreeCodeByWords(parent, nextFreeCode + 1);
            } else {
                nextFreeCode = FindFreeCode(parent, nextFreeCode + 1);
            }
        }
    };

    for (;;) {
        // The string of the last code goes out first; the stack fills downward from its
        // end, so it lies in forward order at stack[top, kTableEntries).
        if (top != kTableEntries && !Path::Write(out, stack, top)) {
            return pause(out.Stopped() ? CodecStatus::SinkStopped : CodecStatus::NeedOutput);
        }
        if constexpr (Path::kQuick) {
            if (step == Step::Code && (in.In.End - in.In.Next >= 8 || in.Count >= codeSize)) {
                // Codes while eight bytes are held and each string ends before the
                // flush point; any other code is left unread for the steps below.
                uint64_t bits = in.Bits;
                unsigned count = in.Count;
                const uint8_t* next = in.In.Next;
                const uint8_t* const end = in.In.End;
                uint8_t* const window = out.Data;
                const uint32_t begin = out.Index;
                uint32_t at = begin;
                const uint32_t mask = (1u << codeSize) - 1u;
                // The positions hold for this window's bytes only, since the last
                // clear, and not where their bytes have served as the stack.
                const int64_t lap = out.BytesOut - begin;
                if (lap != seenLap_) {
                    std::memset(seen, 0xFF, kTableEntries * sizeof(uint16_t));
                    seenLap_ = lap;
                } else if (stackLow_ < kTableEntries) {
                    // Stack bytes [low, 8193) lie in the entries from low / 2 to 4096.
                    const uint32_t low = stackLow_ / 2u;
                    std::memset(seen + low, 0xFF, (kTableEntries / 2 + 1 - low) * sizeof(uint16_t));
                }
                stackLow_ = kTableEntries;
                for (;;) {
                    if (count < codeSize) {
                        if (end - next < 8) break;
                        bits |= Load64(next) << count;
                        next += (63 - count) >> 3;
                        count |= 56;
                    }
                    const uint32_t code = static_cast<uint32_t>(bits) & mask;
                    if (code < kControlCode) {
                        if (at == kWindowSize - 1) break;
                        firstChar = static_cast<uint8_t>(code);
                        window[at] = firstChar;
                        bits >>= codeSize;
                        count -= codeSize;
                        define(true);
                        oldCode = code;
                        oldLength = 1;
                        oldKept = true;
                        oldAt = at;
                        ++at;
                        continue;
                    }
                    if (code == kControlCode) break;
                    // A free code is OldCode's string and FirstChar.
                    const bool free = parent[code] == kFreeCode;
                    uint8_t* const first = window + at;
                    if (!free) {
                        const uint32_t from = seen[code];
                        const uint32_t n = length[code];
                        // A string seen in this window since the last clear is copied from
                        // there in 16-byte pieces. Its bytes all lie before `at`: each
                        // piece reads them before any piece is written over them.
                        if (from != kNowhere && at + ((n + 15) & ~15u) < kWindowSize) {
                            const uint8_t* const source = window + from;
                            for (uint32_t i = 0; i < n; i += 16) {
                                uint8_t piece[16];
                                std::memcpy(piece, source + i, sizeof piece);
                                std::memcpy(first + i, piece, sizeof piece);
                            }
                            firstChar = *source;
                            bits >>= codeSize;
                            count -= codeSize;
                            define(true);
                            oldCode = code;
                            oldLength = n;
                            oldKept = true;
                            oldAt = at;
                            at += n;
                            continue;
                        }
                    }
                    uint32_t n = free ? oldLength + 1 : length[code];
                    if (n == 0) n = CountString(parent, code, oldCode);  // 0 again when it never ends
                    // n - 1 wraps for a string that never ends.
                    if (n - 1 >= kWindowSize - 1 - at) break;
                    bool kept;  // the string written stays the code's until a clear
                    if (free && oldKept && at >= oldLength && at + ((n + 6) & ~7u) <= kWindowSize) {
                        // OldCode's string was written just before and is still
                        // OldCode's: copied in 8-byte pieces from right behind, which
                        // reach no byte before they have read it.
                        const uint8_t* const source = first - oldLength;
                        for (uint32_t i = 0; i < oldLength; i += 8) {
                            uint64_t piece;  // read whole before it is written: the pieces may overlap
                            std::memcpy(&piece, source + i, sizeof piece);
                            std::memcpy(first + i, &piece, sizeof piece);
                        }
                        first[oldLength] = firstChar;
                        kept = code == nextFreeCode && nextFreeCode < kTableFull;
                    } else {
                        // Backwards from the end, along the parent links, until a code
                        // whose string has been seen in the window: the rest is copied
                        // from there. Its 16-byte pieces would reach over the bytes the
                        // walk has written, which are put back after them.
                        uint8_t* to = first + (n - 1);
                        uint32_t walk = code;
                        bool throughFree = false;
                        if (free) {
                            *to-- = firstChar;
                            walk = oldCode;
                        }
                        bool same = true;
                        bool copied = false;
                        const bool room = at + n + 16 <= kWindowSize;
                        while (to >= first + 1) {
                            if (room && seen[walk] != kNowhere) {
                                // Free codes and literals have no position: walk is defined.
                                const uint32_t rest = static_cast<uint32_t>(to - first) + 1;
                                if (length[walk] != rest) {  // the string is not n bytes long
                                    same = false;
                                    break;
                                }
                                const uint8_t* const source = window + seen[walk];
                                uint8_t written[16];
                                std::memcpy(written, first + rest, sizeof written);
                                for (uint32_t i = 0; i < rest; i += 16) {
                                    uint8_t piece[16];
                                    std::memcpy(piece, source + i, sizeof piece);
                                    std::memcpy(first + i, piece, sizeof piece);
                                }
                                std::memcpy(first + rest, written, sizeof written);
                                firstChar = *source;
                                copied = true;
                                break;
                            }
                            const uint32_t link = parent[walk];
                            if (link < kTableEntries) {
                                *to = suffix[walk];
                                walk = link;
                            } else if (link == kFreeCode) {
                                *to = firstChar;
                                walk = oldCode;
                                throughFree = true;
                            } else {  // a literal reached too early, or a link outside the tables
                                same = false;
                                break;
                            }
                            --to;
                        }
                        if (!same) break;
                        if (!copied) {
                            if (walk >= kFirstFreeCode) break;
                            firstChar = static_cast<uint8_t>(walk);
                            *first = firstChar;
                        }
                        kept = !throughFree && (!free || (code == nextFreeCode && nextFreeCode < kTableFull));
                        // A defined code's string that goes through no free code stays
                        // the same until a clear: later uses copy it from here (when its
                        // length is noted, which the walk has just confirmed).
                        if (!free && !throughFree && length[code] == n) seen[code] = static_cast<uint16_t>(at);
                    }
                    bits >>= codeSize;
                    count -= codeSize;
                    define(true);
                    oldCode = code;
                    oldLength = n;
                    oldKept = kept;
                    oldAt = at;
                    at += n;
                }
                in.Bits = bits;
                in.Count = count;
                in.In.Next = next;
                out.Index = at;
                out.BytesOut += at - begin;
            }
        }
        if (!Path::Ready(in, codeSize)) return pause(CodecStatus::NeedInput);
        uint32_t code = Path::Read(in, codeSize);
        // A code or sub-code that runs past the end of the input is dropped.
        if (in.Exhausted) break;
        // The steps below keep no copies: the string they write is not known to stay.
        oldKept = false;

        if (step == Step::SubCode) {
            step = Step::Code;
            if (code == 1) {
                if (codeSize == kMaxCodeSize) break;  // codes would outgrow the tables
                ++codeSize;
            } else if (code == 2) {
                if constexpr (Path::kQuick) seenLap_ = -1;  // the clear notes in seen_'s bytes
                nextFreeCode = Path::PartialClear(parent, stack, nextFreeCode, search);
            }
            continue;
        }
        if (step == Step::FirstCode) {
            // Taken as a literal without a test: its low 8 bits are written.
            step = Step::Code;
            firstChar = static_cast<uint8_t>(code);
            oldCode = code;
            oldLength = 1;
            stack[--top] = firstChar;
            if constexpr (Path::kQuick) stackLow_ = std::min<uint32_t>(stackLow_, top);  // in seen_'s bytes
            continue;
        }
        if (code == kControlCode) {
            step = Step::SubCode;
            continue;
        }

        // Every code unwound lies in the tables: the code read and OldCode are below
        // 8192, and links are followed only when they are below 8193.
        const uint32_t newCode = code;
        bool ended = false;
        while (code >= kFirstFreeCode) {
            if (top == 0) {  // the string never reaches a literal
                ended = true;
                break;
            }
            const uint32_t link = parent[code];
            if (link < kTableEntries) {
                stack[--top] = suffix[code];
                code = link;
            } else if (link == kFreeCode) {
                // A free OldCode would lead back to itself without end: the member
                // ends here as it would once the stack was full.
                if (parent[oldCode] == kFreeCode) {
                    ended = true;
                    break;
                }
                stack[--top] = firstChar;
                code = oldCode;
            } else {  // a link outside the tables
                ended = true;
                break;
            }
        }
        if (ended) {
            top = kTableEntries;  // nothing of the string is written
            break;
        }
        // An unwinding that ends visits each code at most once (a code met twice
        // would repeat forever), at most 7,936 codes from 257 to 8192, so the stack
        // still has room for the first byte.
        firstChar = suffix[code];
        stack[--top] = firstChar;
        if constexpr (Path::kQuick) stackLow_ = std::min<uint32_t>(stackLow_, top);  // the stack lies in seen_'s bytes
        define(false);  // seen_'s bytes hold the stack
        oldCode = newCode;
        oldLength = kTableEntries - top;
    }
    Path::Settle(in);
    step_ = Step::Ended;
    top_ = kTableEntries;
    tables_.Reset();
    return CodecStatus::StreamEnd;
}

}  // namespace drelvan::codec
