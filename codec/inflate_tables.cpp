#include "codec/inflate_tables.h"

#include <cstring>

namespace drelvan::codec {

const uint16_t LengthCodeBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                     35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t LengthCodeExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                     3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DistCodeBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DistCodeExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

namespace {

// A table's block: [entry count slot][link entry][entries...].
constexpr unsigned kTableHeader = 2;

uint32_t TableBlockBytes(unsigned entries) {
    return static_cast<uint32_t>((entries + kTableHeader) * sizeof(DecodeEntry));
}

DecodeEntry* OpenTable(Heap& heap, unsigned entries) {
    auto* block = static_cast<DecodeEntry*>(heap.Allocate(TableBlockBytes(entries)));
    if (block == nullptr) return nullptr;
    block[0].Op = 0;
    block[0].Bits = 0;
    block[0].Value = static_cast<uint16_t>(entries + 1);
    block[1].Op = 0;
    block[1].Bits = 0;
    block[1].SubTable = nullptr;
    return block + kTableHeader;
}

}  // namespace

uint16_t BuildDecodeTable(Heap& heap, const uint16_t* lengths, unsigned n, unsigned simple, const uint16_t* bases,
                          const uint8_t* extras, DecodeEntry*& root, unsigned& width) {
    unsigned count[17] = {};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    if (count[0] == n) {
        root = nullptr;
        width = 0;
        return kTableComplete;
    }
    const unsigned real = n - count[0];

    unsigned shortest = 1;
    while (count[shortest] == 0) ++shortest;
    unsigned longest = 16;
    while (count[longest] == 0) --longest;
    if (width < shortest) width = shortest;
    if (width > longest) width = longest;

    // Check the lengths against the bit patterns there are; the patterns left over
    // at the longest length become filler codes, which make the code complete.
    int left = 1 << shortest;
    for (unsigned len = shortest; len < longest; ++len) {
        left -= static_cast<int>(count[len]);
        if (left < 0) return kTableOversubscribed;
        left *= 2;
    }
    left -= static_cast<int>(count[longest]);
    if (left < 0) return kTableOversubscribed;
    count[longest] += static_cast<unsigned>(left);

    // Symbols in canonical order: by length, then by symbol.
    unsigned start[17];
    start[1] = 0;
    for (unsigned len = 1; len < longest; ++len) start[len + 1] = start[len] + count[len];
    uint16_t sorted[288];
    for (unsigned s = 0; s < n; ++s) {
        if (lengths[s] != 0) sorted[start[lengths[s]]++] = static_cast<uint16_t>(s);
    }

    // start[] now remembers the code's low bits at the opening of each level.
    unsigned* pattern = start;
    DecodeEntry* tables[16];
    unsigned sizes[16];
    DecodeEntry* head = nullptr;
    // The root is filled by doubling: its first 2^rootFilled entries are those of the
    // codes written so far; extendRoot doubles it up to 2^bits entries.
    unsigned rootFilled = 0;
    unsigned rootBits = 0;
    auto extendRoot = [&](unsigned bits) {
        for (; rootFilled < bits; ++rootFilled) {
            std::memcpy(tables[0] + (1u << rootFilled), tables[0], (sizeof(DecodeEntry) << rootFilled));
        }
    };
    DecodeEntry* lastOpened = nullptr;
    unsigned code = 0;  // the current code, bit-reversed: its first bit in bit 0
    unsigned next = 0;  // position in sorted
    int level = -1;
    int consumed = -static_cast<int>(width);  // bits taken by the tables above the current level
    pattern[0] = 0;
    DecodeEntry entry{};  // the code entry being built; a filler keeps the previous Value

    for (unsigned k = shortest; k <= longest; ++k) {
        for (unsigned a = count[k]; a-- > 0;) {  // a: codes of length k after this one
            while (static_cast<int>(k) > consumed + static_cast<int>(width)) {
                ++level;
                consumed += static_cast<int>(width);  // a table with a table below it is width bits wide
                const unsigned used = static_cast<unsigned>(consumed);
                const unsigned limit = longest - used < width ? longest - used : width;
                // A code more than one table width beyond the tables above goes through
                // full-width tables first: the index width never exceeds limit.
                unsigned j = k - used < limit ? k - used : limit;
                if ((1u << j) > a + 1 && j < limit) {
                    // Widen the table while the codes that follow would fill it.
                    unsigned spare = (1u << j) - (a + 1);
                    unsigned len = k;
                    for (;;) {
                        if (++j == limit) break;
                        spare *= 2;
                        if (spare <= count[++len]) break;
                        spare -= count[len];
                    }
                }
                const unsigned size = 1u << j;
                DecodeEntry* table = OpenTable(heap, size);
                if (table == nullptr) {
                    FreeTableChain(heap, head);
                    root = nullptr;
                    return kTableNoMemory;
                }
                if (lastOpened == nullptr) {
                    head = table;
                } else {
                    lastOpened[-1].SubTable = table;
                }
                lastOpened = table;
                tables[level] = table;
                sizes[level] = size;
                if (level == 0) rootBits = j;
                if (level == 1) extendRoot(rootBits);  // before a reference goes into it
                if (level > 0) {
                    pattern[level] = code;
                    DecodeEntry reference;
                    reference.Op = static_cast<uint8_t>(kOpSubTableBase + j);
                    reference.Bits = static_cast<uint8_t>(width);
                    reference.SubTable = table;
                    tables[level - 1][code >> (used - width)] = reference;
                }
            }

            const unsigned used = static_cast<unsigned>(consumed);
            entry.Bits = static_cast<uint8_t>(k - used);
            if (next >= real) {
                entry.Op = kOpInvalid;
            } else {
                const unsigned symbol = sorted[next++];
                if (symbol < simple) {
                    entry.Op = symbol < 256 ? kOpLiteral : kOpEndOfBlock;
                    entry.Value = static_cast<uint16_t>(symbol);
                } else {
                    entry.Op = extras[symbol - simple];
                    entry.Value = bases[symbol - simple];
                }
            }
            const unsigned step = 1u << (k - used);
            DecodeEntry* table = tables[level];
            if (level == 0) {
                // A root code of k bits: the root's first 2^k entries hold every shorter
                // code's already; this one's is the only one of its bits among them.
                extendRoot(k);
                table[code] = entry;
            } else {
                for (unsigned index = code >> used; index < sizes[level]; index += step) table[index] = entry;
            }

            // Next code in bit-reversed order.
            unsigned m = 1u << (k - 1);
            while (code & m) {
                code ^= m;
                m >>= 1;
            }
            code ^= m;

            // Close the tables whose range is used up.
            while ((code & ((1u << consumed) - 1)) != pattern[level]) {
                --level;
                consumed -= static_cast<int>(width);
            }
        }
    }

    if (head != nullptr) extendRoot(rootBits);
    root = head;
    return (left != 0 && longest != 1) ? kTableIncomplete : kTableComplete;
}

void FreeTableChain(Heap& heap, DecodeEntry*& root) {
    DecodeEntry* table = root;
    while (table != nullptr) {
        DecodeEntry* nextTable = table[-1].SubTable;
        DecodeEntry* block = table - kTableHeader;
        const unsigned entries = block[0].Value - 1u;
        heap.Release(block, TableBlockBytes(entries));
        table = nextTable;
    }
    root = nullptr;
}

namespace {

// A quick reader's entry for a run of indices: entry i is Entry plus, in bits 16 on,
// the index's bits from Shift on under Mask (the extra bits of a resolved length or
// distance; Mask 0 for the others).
struct WideFill {
    uint32_t Entry;
    unsigned Shift;
    unsigned Mask;
};

constexpr auto kReversedBytes = [] {
    struct Bytes {
        uint8_t Of[256];
    } table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned k = 0; k < 8; ++k) r |= ((b >> k) & 1u) << (7 - k);
        table.Of[b] = static_cast<uint8_t>(r);
    }
    return table;
}();

// The code of `length` bits (1 to 15) with its first bit in bit 0.
unsigned Reversed(unsigned code, unsigned length) {
    const unsigned r = (unsigned{kReversedBytes.Of[code & 0xFFu]} << 8) | kReversedBytes.Of[code >> 8];
    return r >> (16 - length);
}

// Fills a quick reader's table of 2^bits entries for the code of the n lengths (at
// most 288), whose chain (root width `width`) is built: every symbol's canonical code,
// first bit in bit 0, stands for the indices that begin with it. make(symbol, code
// length, bits the chain's lookup asks for) gives the entry of a code of at most
// `bits` bits (its lookup asks for the root width, or for a code in a sub-table the
// root width and the sub-table's, 15 at most); the indices of a longer code, and those
// of no code at all in an incomplete code, hold `slow`.
//
// The table is filled a code length at a time: the entries of the first 2^len indices
// are those of the codes of len bits or fewer, and doubling that part makes the first
// 2^(len+1) indices hold them again. Indices that begin with no code of len bits or
// fewer keep what the first two held at the start, `slow`. The entries that differ
// with the extra bits of a resolved length or distance are written last.
template <class Make>
void FillWide(const uint16_t* lengths, unsigned n, const DecodeEntry* root, unsigned width, uint32_t* wide,
              unsigned bits, uint32_t slow, Make make) {
    unsigned count[16] = {};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    unsigned next[16];
    unsigned start[17];
    unsigned code = 0;
    start[1] = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
        start[len + 1] = start[len] + count[len];
    }
    // Symbols by code length, in symbol order within a length: canonical order.
    uint16_t sorted[288];
    {
        unsigned at[16];
        for (unsigned len = 1; len <= 15; ++len) at[len] = start[len];
        for (unsigned s = 0; s < n; ++s) {
            if (lengths[s] != 0) sorted[at[lengths[s]]++] = static_cast<uint16_t>(s);
        }
    }
    struct Varying {
        unsigned First;
        unsigned Length;
        WideFill Fill;
    };
    Varying varying[288];
    unsigned varyingCount = 0;
    const unsigned rootMask = (1u << width) - 1u;
    wide[0] = wide[1] = slow;
    unsigned filled = 2;
    for (unsigned len = 1; len <= bits; ++len) {
        if (len > 1) {
            std::memcpy(wide + filled, wide, filled * sizeof(uint32_t));
            filled *= 2;
        }
        for (unsigned k = start[len]; k < start[len + 1]; ++k) {
            const unsigned s = sorted[k];
            const unsigned first = Reversed(next[len]++, len);
            unsigned ask = width;
            WideFill f{slow, 0, 0};
            if (len > width) {
                const DecodeEntry& reference = root[first & rootMask];
                if (reference.Op > kOpSubTableBase && reference.Op != kOpInvalid) {
                    ask = width + (reference.Op - kOpSubTableBase);
                    f = make(s, len, ask);
                }
            } else {
                f = make(s, len, ask);
            }
            wide[first] = f.Entry;
            if (f.Mask != 0) varying[varyingCount++] = {first, len, f};
        }
    }
    const unsigned size = 1u << bits;
    for (unsigned v = 0; v < varyingCount; ++v) {
        const Varying& x = varying[v];
        for (unsigned i = x.First; i < size; i += 1u << x.Length) {
            wide[i] = x.Fill.Entry + (((i >> x.Fill.Shift) & x.Fill.Mask) << 16);
        }
    }
}

// A length or distance code's entry: resolved with its extra bits where both fit in
// `bits`. Bits 8-11 tell how far the chain's asks for the code reach beyond the code
// and its extra bits.
WideFill LengthOrDistance(unsigned base, unsigned extra, unsigned length, unsigned ask, unsigned bits) {
    const unsigned end = length + extra;
    const unsigned beyond = (ask > end ? ask : end) - end;
    if (end <= bits) return {(base << 16) | (beyond << 8) | end, length, BitMask[extra]};
    return {(base << 16) | (extra << 12) | (beyond << 8) | length, 0, 0};
}

}  // namespace

void BuildWideLiteralTable(const uint16_t* lengths, unsigned n, const DecodeEntry* root, unsigned width,
                           bool hasDistances, uint32_t* wide) {
    FillWide(lengths, n, root, width, wide, kWideLiteralBits, kWideSlow,
             [hasDistances](unsigned symbol, unsigned length, unsigned ask) -> WideFill {
                 if (symbol < 256) return {kWideLiteral | (symbol << 16) | ((ask - length) << 8) | length, 0, 0};
                 if (symbol == 256) return {kWideEndOfBlock | ((ask - length) << 8) | length, 0, 0};
                 const unsigned extra = LengthCodeExtra[symbol - 257];
                 if (!hasDistances || extra > 5) return {kWideSlow, 0, 0};
                 return LengthOrDistance(LengthCodeBase[symbol - 257], extra, length, ask, kWideLiteralBits);
             });
}

void BuildWideDistanceTable(const uint16_t* lengths, unsigned n, const DecodeEntry* root, unsigned width,
                            uint32_t* wide) {
    FillWide(lengths, n, root, width, wide, kWideDistanceBits, 0,
             [](unsigned symbol, unsigned length, unsigned ask) -> WideFill {
                 return LengthOrDistance(DistCodeBase[symbol], DistCodeExtra[symbol], length, ask, kWideDistanceBits);
             });
}

unsigned TableChainLength(const DecodeEntry* root) {
    unsigned tables = 0;
    for (const DecodeEntry* table = root; table != nullptr; table = table[-1].SubTable) ++tables;
    return tables;
}

unsigned TableSize(const DecodeEntry* table) { return table == nullptr ? 0u : table[-2].Value - 1u; }

}  // namespace drelvan::codec
