// Unshrink: method 1, a dynamic LZW code of 9 to 13 bits. Code 256 is the control
// code: 256,1 widens the following codes by one bit, 256,2 frees every code that no
// other code names as its parent (the partial clear). Strings are unwound through an
// explicit stack from the parent and suffix tables and written through PutByte.
//
// Two ways through the same steps: UnshrinkPlain reads every code with ReadBits and
// writes every byte with PutByte. Unshrink takes its codes from a local 64-bit buffer
// while at least 8 bytes of InBuffer are unread (refills and the end of the input are
// met through ReadBits, with the input state handed back exactly as ReadBits leaves
// it) and writes each string with PutBytes, which flushes at the same points.
//
// Malformed streams can reach three limits that the format itself never hits. Each
// ends the member where it is found, before any byte of the offending string is
// written and without any access outside the tables; the driver's CRC check then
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
#include "engine/decoders/unshrink.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/decoders/decoders.h"
#include "engine/member_io.h"
#include "support/heap.h"
#include "support/platform.h"

namespace drelvan {
namespace {

constexpr uint32_t kTableEntries = 8193;  // codes 0..8192
constexpr uint16_t kControlCode = 256;
constexpr uint16_t kFirstFreeCode = 257;
constexpr uint16_t kTableFull = 8192;
constexpr uint16_t kFreeCode = 0xFFFF;
constexpr uint16_t kMark = 0x8000;
constexpr unsigned kMaxCodeSize = 13;

struct LzwTables {
    uint16_t* Parent;
    uint8_t* Suffix;
    uint16_t NextFreeCode;
};

// Moves NextFreeCode up from `from` to the first free code, or to 8192.
uint16_t FindFreeCode(const uint16_t* parent, uint16_t from) {
    uint16_t code = from;
    while (code < kTableFull && parent[code] != kFreeCode) ++code;
    return code;
}

// Frees every code from 257 to NextFreeCode - 1 that no code of that range names as
// its parent, then finds the lowest free code above 256.
void PartialClear(LzwTables& t) {
    uint16_t* parent = t.Parent;
    const uint32_t end = t.NextFreeCode;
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
    t.NextFreeCode = FindFreeCode(parent, kFirstFreeCode);
}

// Codes read with ReadBits, one call each.
class PlainCodes {
public:
    explicit PlainCodes(Engine& e) : e_(e) {}
    uint16_t Read(unsigned n) { return ReadBits(e_, n); }

private:
    Engine& e_;
};

// Codes taken from a local bit buffer while at least 8 bytes of InBuffer are unread,
// else with ReadBits. Whenever the engine's input state is used (by ReadBits, or
// once decoding ends) it is first made exactly what ReadBits would have left: the
// bytes fetched but not used are given back and the rest of a partly used byte is
// CurrentByte, its bits above BitsLeft 0.
class QuickCodes {
public:
    explicit QuickCodes(Engine& e) : e_(e) { Take(); }
    ~QuickCodes() { GiveBack(); }
    QuickCodes(const QuickCodes&) = delete;
    QuickCodes& operator=(const QuickCodes&) = delete;

    uint16_t Read(unsigned n) {
        if (in_ == nullptr || count_ < n) {
            if (in_ == nullptr || end_ - in_ < 8) return ReadSlowly(n);
            // Top up to at least 56 bits; the bits above count_ are always the
            // stream's next bits, so bytes loaded twice do no harm.
            bits_ |= Load64(in_) << count_;
            in_ += (63 - count_) >> 3;
            count_ |= 56;
        }
        // The bits held all come from bytes of InBuffer, which ReadBits would deliver
        // without a refill.
        auto value = static_cast<uint16_t>(bits_ & ((1u << n) - 1u));
        bits_ >>= n;
        count_ -= n;
        return value;
    }

private:
    [[gnu::noinline]] uint16_t ReadSlowly(unsigned n) {
        GiveBack();
        uint16_t value = ReadBits(e_, n);
        Take();
        return value;
    }
    void Take() {
        if (e_.InputExhausted || e_.InIndex + 7 > e_.InCount) return;
        in_ = e_.InBuffer + (e_.InIndex - 1);
        end_ = e_.InBuffer + e_.InCount;
        count_ = e_.BitsLeft;
        bits_ = e_.CurrentByte & ((1u << count_) - 1u);
    }
    void GiveBack() {
        if (in_ == nullptr) return;
        in_ -= count_ / 8;
        e_.InIndex = static_cast<uint32_t>(in_ - e_.InBuffer) + 1;
        e_.BitsLeft = static_cast<uint8_t>(count_ % 8);
        e_.CurrentByte = static_cast<uint8_t>(bits_ & ((1u << e_.BitsLeft) - 1u));
        in_ = nullptr;
    }

    Engine& e_;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    const uint8_t* in_ = nullptr;  // nullptr: the engine's input state is current
    const uint8_t* end_ = nullptr;
};

template <bool kQuick>
void UnshrinkMember(Engine& e) {
    HeapBlock<uint16_t> parentBlock;
    HeapBlock<uint8_t> suffixBlock;
    HeapBlock<uint8_t> stackBlock;
    if (!parentBlock.Obtain(kTableEntries * sizeof(uint16_t)) || !suffixBlock.Obtain(kTableEntries) ||
        !stackBlock.Obtain(kTableEntries)) {
        e.StatusCode = dos::kInsufficientMemory;
        return;  // the blocks obtained are released by their owners
    }
    uint16_t* const parent = parentBlock.Get();
    uint8_t* const suffix = suffixBlock.Get();
    uint8_t* const stack = stackBlock.Get();

    for (uint32_t i = 0; i < kTableEntries; ++i) parent[i] = kFreeCode;
    // The suffix of a code never defined is never written, but a string can end at
    // 256 (a first code of 256 is taken as a literal and may become a parent): entry
    // 256 holds 0, the low 8 bits of 256, as the first code itself writes.
    std::memset(suffix, 0, kTableEntries);
    for (int i = 255; i >= 0; --i) {
        parent[i] = 0;
        suffix[i] = static_cast<uint8_t>(i);
    }
    LzwTables tables{parent, suffix, kFirstFreeCode};
    unsigned codeSize = 9;
    using Codes = std::conditional_t<kQuick, QuickCodes, PlainCodes>;
    Codes codes(e);

    uint16_t code = codes.Read(codeSize);
    if (e.InputExhausted) return;
    uint8_t firstChar = static_cast<uint8_t>(code);
    uint16_t oldCode = code;
    PutByte(e, firstChar);

    // The stack fills downward from its end, so the popped string lies in forward
    // order at stack[top..kTableEntries).
    for (;;) {
        code = codes.Read(codeSize);
        while (code == kControlCode && !e.InputExhausted) {
            uint16_t subCode = codes.Read(codeSize);
            if (e.InputExhausted) return;
            if (subCode == 1) {
                if (codeSize == kMaxCodeSize) return;  // codes would outgrow the tables
                ++codeSize;
            } else if (subCode == 2) {
                PartialClear(tables);
            }
            code = codes.Read(codeSize);
        }
        if (e.InputExhausted) return;

        const uint16_t newCode = code;
        uint32_t top = kTableEntries;
        // Every code unwound lies in the tables: the code read and OldCode are below
        // 8192, and links are followed only when they are below 8193.
        while (code >= kFirstFreeCode) {
            if (top == 0) return;  // the string never reaches a literal
            uint16_t link = parent[code];
            if (link < kTableEntries) {
                stack[--top] = suffix[code];
                code = link;
            } else if (link == kFreeCode) {
                stack[--top] = firstChar;
                code = oldCode;
            } else {
                return;  // a link outside the tables
            }
        }
        firstChar = suffix[code];
        if constexpr (kQuick) {
            const uint32_t n = kTableEntries - top;
            const uint32_t at = e.OutIndex;
            if (at + n + 1 < kOutWindowSize) {
                // The whole string fits before the flush: no call, no flush test.
                uint8_t* to = e.OutWindow + at;
                to[0] = firstChar;
                for (uint32_t i = 0; i < n; ++i) to[1 + i] = stack[top + i];
                e.OutIndex = at + n + 1;
                e.BytesOut += n + 1;
            } else {
                PutByte(e, firstChar);
                PutBytes(e, stack + top, n);
            }
        } else {
            PutByte(e, firstChar);
            for (; top < kTableEntries; ++top) PutByte(e, stack[top]);
        }

        uint16_t next = tables.NextFreeCode;
        if (next < kTableFull) {
            parent[next] = oldCode;
            suffix[next] = firstChar;
            tables.NextFreeCode = FindFreeCode(parent, static_cast<uint16_t>(next + 1));
        }
        oldCode = newCode;
    }
}

}  // namespace

void Unshrink(Engine& e) { UnshrinkMember<true>(e); }

void UnshrinkPlain(Engine& e) { UnshrinkMember<false>(e); }

}  // namespace drelvan
