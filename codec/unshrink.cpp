// Unshrink. Strings are unwound through an explicit stack from the parent and suffix
// tables, last byte first, and then written in forward order.
//
// Two ways through the same steps: the plain path reads every code with ReadBits and
// writes every byte with Put; the quick path takes its codes from the bit input's
// 64-bit buffer, topped up eight bytes at a time, and writes each string at once,
// flushing at the same points.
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
constexpr unsigned kMaxCodeSize = 13;

// Moves NextFreeCode up from `from` to the first free code, or to 8192.
uint16_t FindFreeCode(const uint16_t* parent, uint16_t from) {
    uint16_t code = from;
    while (code < kTableFull && parent[code] != kFreeCode) ++code;
    return code;
}

// Frees every code from 257 to nextFreeCode - 1 that no code of that range names as
// its parent; returns the lowest free code above 256.
uint16_t PartialClear(uint16_t* parent, uint32_t nextFreeCode) {
    const uint32_t end = nextFreeCode;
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

// A code, a bit field and a byte at a time.
struct PlainPath {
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
};

// Codes from the 64-bit buffer, strings written whole.
struct QuickPath {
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
            uint8_t* to = out.Data + at;
            for (uint32_t i = 0; i < n; ++i) to[i] = stack[top + i];
            out.Index = at + n;
            out.BytesOut += n;
            top = kTableEntries;
            return true;
        }
        top += out.PutBytes(stack + top, n);
        return out.Open();
    }
};

}  // namespace

UnshrinkDecoder::UnshrinkDecoder(const MemberParams& params, Heap& heap, DecodePath path)
    : parent_(heap), suffix_(heap), stack_(heap), quick_(path == DecodePath::Quick) {
    (void)params;
}

bool UnshrinkDecoder::ObtainTables() {
    if (!parent_.Obtain(kTableEntries * sizeof(uint16_t)) || !suffix_.Obtain(kTableEntries) ||
        !stack_.Obtain(kTableEntries)) {
        ReleaseTables();
        return false;
    }
    uint16_t* const parent = parent_.Get();
    uint8_t* const suffix = suffix_.Get();
    for (uint32_t i = 0; i < kTableEntries; ++i) parent[i] = kFreeCode;
    // The suffix of a code never defined is never written, but a string can end at
    // 256 (a first code of 256 is taken as a literal and may become a parent): entry
    // 256 holds 0, the low 8 bits of 256, as the first code itself writes.
    std::memset(suffix, 0, kTableEntries);
    for (int i = 255; i >= 0; --i) {
        parent[i] = 0;
        suffix[i] = static_cast<uint8_t>(i);
    }
    nextFreeCode_ = kFirstFreeCode;
    codeSize_ = 9;
    top_ = kTableEntries;
    return true;
}

void UnshrinkDecoder::ReleaseTables() {
    stack_.Reset();
    suffix_.Reset();
    parent_.Reset();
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
    uint16_t* const parent = parent_.Get();
    uint8_t* const suffix = suffix_.Get();
    uint8_t* const stack = stack_.Get();
    unsigned codeSize = codeSize_;
    uint8_t firstChar = firstChar_;
    uint16_t oldCode = oldCode_;
    uint16_t nextFreeCode = nextFreeCode_;
    uint32_t top = top_;
    Step step = step_;
    const auto pause = [&](CodecStatus status) {
        Path::Settle(in);
        codeSize_ = static_cast<uint8_t>(codeSize);
        firstChar_ = firstChar;
        oldCode_ = oldCode;
        nextFreeCode_ = nextFreeCode;
        top_ = top;
        step_ = step;
        return status;
    };

    for (;;) {
        // The string of the last code goes out first; the stack fills downward from its
        // end, so it lies in forward order at stack[top, kTableEntries).
        if (top != kTableEntries && !Path::Write(out, stack, top)) {
            return pause(out.Stopped() ? CodecStatus::SinkStopped : CodecStatus::NeedOutput);
        }
        if (!Path::Ready(in, codeSize)) return pause(CodecStatus::NeedInput);
        uint16_t code = Path::Read(in, codeSize);
        // A code or sub-code that runs past the end of the input is dropped.
        if (in.Exhausted) break;

        if (step == Step::SubCode) {
            step = Step::Code;
            if (code == 1) {
                if (codeSize == kMaxCodeSize) break;  // codes would outgrow the tables
                ++codeSize;
            } else if (code == 2) {
                nextFreeCode = PartialClear(parent, nextFreeCode);
            }
            continue;
        }
        if (step == Step::FirstCode) {
            // Taken as a literal without a test: its low 8 bits are written.
            step = Step::Code;
            firstChar = static_cast<uint8_t>(code);
            oldCode = code;
            stack[--top] = firstChar;
            continue;
        }
        if (code == kControlCode) {
            step = Step::SubCode;
            continue;
        }

        // Every code unwound lies in the tables: the code read and OldCode are below
        // 8192, and links are followed only when they are below 8193.
        const uint16_t newCode = code;
        bool ended = false;
        while (code >= kFirstFreeCode) {
            if (top == 0) {  // the string never reaches a literal
                ended = true;
                break;
            }
            const uint16_t link = parent[code];
            if (link < kTableEntries) {
                stack[--top] = suffix[code];
                code = link;
            } else if (link == kFreeCode) {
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

        if (nextFreeCode < kTableFull) {
            parent[nextFreeCode] = oldCode;
            suffix[nextFreeCode] = firstChar;
            nextFreeCode = FindFreeCode(parent, static_cast<uint16_t>(nextFreeCode + 1));
        }
        oldCode = newCode;
    }
    Path::Settle(in);
    step_ = Step::Ended;
    top_ = kTableEntries;
    ReleaseTables();
    return CodecStatus::StreamEnd;
}

}  // namespace drelvan::codec
