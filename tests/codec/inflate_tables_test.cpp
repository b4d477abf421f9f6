// The byte model of the bit input as Inflate reads it, and the decoding-table builder.
#include "codec/inflate_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/bit_input.h"
#include "codec/source.h"
#include "fixtures/bit_writer.h"
#include "inflate_streams.h"
#include "support/heap.h"

namespace drelvan::codec {
namespace {

using testing::BitWriter;
using testing::CanonicalCodes;
using testing::RandomCompleteLengths;

// Tests three layers, from the bottom up: the buffer that turns bytes into bits, the builder of
// chained decoding tables, and the wide tables derived from such a chain. The main table tests
// choose code lengths, let BuildDecodeTable set root and width, then write codes from
// CanonicalCodes as a stream and look each one up, so the builder is measured against codes it did
// not make. Lookups must use the width the builder left behind, because it may differ from the one
// requested. Several tests also compare the heap's block count before and after, to show that
// FreeTableChain and the failure paths return what was taken.
std::vector<uint16_t> FixedLiteralLengths() {
    std::vector<uint16_t> lengths(288);
    for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return lengths;
}

// An n-bit field read as Inflate reads it: ensure n, peek, drop n.
unsigned ReadField(BitInput& in, unsigned n) {
    // Need has to come first, since Peek and Drop work on bits already held. A width of 0 is a
    // valid request that yields 0 and consumes nothing.
    in.Need(n);
    const unsigned value = in.Peek(n);
    in.Drop(n);
    return value;
}

// True once bits consumed lay beyond the input.
bool ConsumedPastEnd(const BitInput& in) { return in.PastEndBits > in.Count; }

// Decodes one symbol whose code is followed by a marker byte; checks that exactly the
// code's bits were consumed unless the entry is invalid.
DecodeEntry DecodeCode(const DecodeEntry* root, unsigned width, uint32_t code, unsigned length, bool* exact) {
    BitWriter w;
    w.PutMsbFirst(code, length);
    // The marker sits directly behind the code, so any miscount shows. With one bit too few
    // dropped, the next 8 bits read 0x4A or 0x4B; with one too many they read 0x52. The zero bytes
    // after it keep a lookup that asks for more bits than the code has within real input.
    w.Put(0xA5, 8);
    w.Put(0, 16);
    const std::vector<uint8_t> bytes = w.Bytes();
    MemorySource source(bytes.data(), bytes.size());
    BitInput in(source);
    DecodeEntry entry = LookupCode(in, root, width);
    *exact = ReadField(in, 8) == 0xA5;
    return entry;
}

TEST(InflateBitBuffer, EnsureBitsWithFifteenBitsHeldSpillsTheFetchedByte) {
    struct Case {
        uint8_t Byte;
        uint16_t Buffer;
        uint16_t Spill;
    };
    // The fetched byte lands at bit 15, above the fifteen ones. For 0xAB its lowest bit is 1,
    // which completes 0xFFFF, and the other seven bits, 0xAB >> 1 = 0x55, lie above bit 15. For
    // 0x54 the lowest bit is 0, so the low half stays 0x7FFF.
    for (const Case& c : {Case{0xAB, 0xFFFF, 0x55}, Case{0x54, 0x7FFF, 0x2A}, Case{0x01, 0xFFFF, 0x00}}) {
        const uint8_t data[] = {c.Byte};
        MemorySource source(data, 1);
        BitInput in(source);
        // The state is set directly to reach the tightest case: one bit is missing, yet a whole
        // byte must be fetched. The count then rises to 23, so Bits has to be wider than 16 bits
        // or the spill would be lost.
        in.Bits = 0x7FFF;
        in.Count = 15;
        in.Need(16);
        EXPECT_EQ(in.Peek(16), c.Buffer);
        EXPECT_EQ(in.Bits >> 16, c.Spill) << "the fetched byte's bits beyond the sixteenth";
        EXPECT_EQ(in.Count, 23u);
        in.Drop(16);
        EXPECT_EQ(in.Peek(16), c.Byte >> 1) << "the 7 spilled bits become the low bits";
        EXPECT_EQ(in.Count, 7u);
        // Nothing stale may remain above the seven held bits; Count alone does not mask them out
        // of a wider Peek.
        EXPECT_EQ(in.Bits >> 7, 0u);
        EXPECT_EQ(in.PastEndBits, 0u);
    }
}

TEST(InflateBitBuffer, FetchesOnlyWhatIsMissingAndNothingUnderAStatus) {
    const uint8_t data[] = {0x12, 0x34, 0x56};
    MemorySource source(data, sizeof data);
    uint16_t status = 0;
    BitInput in(source, &status);
    // Nine bits need two whole bytes. The first byte takes the low end, so 0x12 followed by 0x34
    // is held as 0x3412.
    in.Need(9);
    EXPECT_EQ(source.Next - data, 2);
    EXPECT_EQ(in.Peek(16), 0x3412u);
    EXPECT_EQ(in.Count, 16u);
    in.Need(16);
    EXPECT_EQ(source.Next - data, 2) << "enough bits held: nothing fetched";
    in.Drop(12);
    EXPECT_EQ(in.Peek(16), 0x3u);
    // The status is changed after the BitInput was built and still takes effect, because the
    // reader looks at it through the pointer. Need then returns with 4 bits held although 8 were
    // asked for, so its return is no proof that the bits are there.
    status = 100;
    in.Need(8);
    EXPECT_EQ(source.Next - data, 2) << "a status stops every fetch";
    EXPECT_EQ(in.Count, 4u);
}

TEST(InflateBitBuffer, AfterTheInputTheLastByteRepeatsAndIsCountedAsPastTheEnd) {
    const uint8_t data[] = {0x5A};
    MemorySource source(data, 1);
    BitInput in(source);
    // 0x5A is 01011010 in binary: the low three bits give 010 = 2, and the remaining five give
    // 01011 = 0x0B.
    EXPECT_EQ(ReadField(in, 3), 0x2u);
    EXPECT_FALSE(ConsumedPastEnd(in));
    EXPECT_EQ(ReadField(in, 5), 0x0Bu);
    EXPECT_FALSE(ConsumedPastEnd(in)) << "exactly the real bits consumed";
    in.Need(8);
    EXPECT_TRUE(in.Exhausted);
    EXPECT_EQ(in.PastEndBits, 8u);
    EXPECT_EQ(in.Peek(8), 0x5Au) << "copies of the last byte";
    EXPECT_FALSE(ConsumedPastEnd(in)) << "looking at bits beyond the input consumes none";
    // PastEndBits counts the made-up bits, which lie above any real ones still held. While Count
    // is at least that number, everything consumed was real. Here both are 8, and dropping one bit
    // leaves 7 held against 8 made up.
    in.Drop(1);
    EXPECT_TRUE(ConsumedPastEnd(in));
}

TEST(InflateBitBuffer, FieldsOfEveryWidthComeBackInOrder) {
    std::mt19937 rng(7);
    BitWriter w;
    std::vector<std::pair<unsigned, unsigned>> fields;
    for (int i = 0; i < 5000; ++i) {
        // Widths run from 0 to 16, so fields straddle byte boundaries at changing offsets and the
        // buffer refills from many different fill levels.
        unsigned n = rng() % 17;
        unsigned value = n == 0 ? 0 : rng() & ((1u << n) - 1);
        fields.emplace_back(n, value);
        w.Put(value, n);
    }
    const std::vector<uint8_t> bytes = w.Bytes();
    MemorySource source(bytes.data(), bytes.size());
    BitInput in(source);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        ASSERT_EQ(ReadField(in, fields[i].first), fields[i].second) << "field " << i;
    }
    // The last byte may be padded, but the fields end within it, so reading them all must not
    // touch a made-up bit.
    EXPECT_FALSE(ConsumedPastEnd(in));
}

TEST(BuildDecodeTable, FixedLiteralCodeAtWidthSeven) {
    Heap heap;
    std::vector<uint16_t> lengths = FixedLiteralLengths();
    std::size_t before = heap.BlocksInUse();
    DecodeEntry* root = nullptr;
    unsigned width = 7;
    // The first 257 symbols, the literals and the end of block, stand for themselves. From symbol
    // 257 on, the base and extra tables are indexed by symbol - 257.
    EXPECT_EQ(BuildDecodeTable(heap, lengths.data(), 288, 257, LengthCodeBase, LengthCodeExtra, root, width), 0);
    EXPECT_EQ(width, 7u);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(TableSize(root), 128u);
    // At width 7 the 24 codes of 7 bits end in the root. The 152 codes of 8 bits pair up into 76
    // tables of 2 entries, and the 112 codes of 9 bits form 28 tables of 4. That fills 24 + 76 +
    // 28 = 128 root entries and makes 1 + 76 + 28 = 105 blocks.
    EXPECT_EQ(TableChainLength(root), 105u);
    EXPECT_EQ(heap.BlocksInUse() - before, 105u);
    unsigned two = 0;
    unsigned four = 0;
    // Each table keeps a link to the next one in the entry just before its index 0. Starting from
    // the root's link leaves the root itself out of the two counts.
    for (const DecodeEntry* t = root[-1].SubTable; t != nullptr; t = t[-1].SubTable) {
        two += TableSize(t) == 2;
        four += TableSize(t) == 4;
    }
    EXPECT_EQ(two, 76u);
    EXPECT_EQ(four, 28u);

    std::vector<unsigned> asUnsigned(lengths.begin(), lengths.end());
    std::vector<uint32_t> codes = CanonicalCodes(asUnsigned);
    for (unsigned s = 0; s < 288; ++s) {
        bool exact = false;
        DecodeEntry entry = DecodeCode(root, width, codes[s], lengths[s], &exact);
        if (s < 256) {
            EXPECT_EQ(entry.Op, kOpLiteral) << s;
            EXPECT_EQ(entry.Value, s);
        } else if (s == 256) {
            EXPECT_EQ(entry.Op, kOpEndOfBlock);
            EXPECT_EQ(entry.Value, 256);
        } else if (s < 286) {
            EXPECT_EQ(entry.Op, LengthCodeExtra[s - 257]) << s;
            EXPECT_EQ(entry.Value, LengthCodeBase[s - 257]) << s;
        } else {
            // Symbols 286 and 287 take up code space, without which the fixed code would be
            // incomplete, but they name no length, so their codes must decode as invalid.
            EXPECT_EQ(entry.Op, kOpInvalid) << s;
            EXPECT_EQ(entry.Value, 0) << s;
        }
        if (entry.Op != kOpInvalid) {
            EXPECT_TRUE(exact) << "symbol " << s << " consumed other than its code";
        }
    }
    FreeTableChain(heap, root);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(heap.BlocksInUse(), before);
}

TEST(BuildDecodeTable, FixedDistanceCodeIsIncompleteWithFillersAtFifteenAndThirtyOne) {
    Heap heap;
    std::vector<uint16_t> lengths(30, 5);
    DecodeEntry* root = nullptr;
    unsigned width = 5;
    // Thirty codes of 5 bits leave 2 of the 32 patterns unused, hence result 1 for an incomplete
    // code, which still delivers a usable table.
    EXPECT_EQ(BuildDecodeTable(heap, lengths.data(), 30, 0, DistCodeBase, DistCodeExtra, root, width), 1);
    EXPECT_EQ(width, 5u);
    EXPECT_EQ(TableSize(root), 32u);
    EXPECT_EQ(TableChainLength(root), 1u);
    // A table is indexed with the first code bit lowest, so codes appear bit-reversed. The unused
    // codes are 11110, which reverses to 01111 = 15, and 11111, which stays 31.
    EXPECT_EQ(root[15].Op, kOpInvalid);
    EXPECT_EQ(root[31].Op, kOpInvalid);
    std::vector<uint32_t> codes = CanonicalCodes(std::vector<unsigned>(30, 5));
    for (unsigned d = 0; d < 30; ++d) {
        bool exact = false;
        DecodeEntry entry = DecodeCode(root, width, codes[d], 5, &exact);
        EXPECT_EQ(entry.Op, DistCodeExtra[d]) << d;
        EXPECT_EQ(entry.Value, DistCodeBase[d]) << d;
        EXPECT_EQ(entry.Bits, 5);
        EXPECT_TRUE(exact);
    }
    FreeTableChain(heap, root);
}

TEST(BuildDecodeTable, SingleCodeOfLengthOneIsCompleteWithOneFiller) {
    Heap heap;
    std::vector<uint16_t> lengths = {0, 0, 1, 0, 0};
    std::size_t before = heap.BlocksInUse();
    DecodeEntry* root = nullptr;
    unsigned width = 7;
    // This code fills just half of the code space, yet a lone code of one bit is accepted as
    // complete and returns 0. The count of self-standing symbols equals the symbol count, so no
    // base or extra table is needed and both may be null.
    EXPECT_EQ(BuildDecodeTable(heap, lengths.data(), 5, 5, nullptr, nullptr, root, width), 0);
    EXPECT_EQ(width, 1u);
    ASSERT_EQ(TableSize(root), 2u);
    EXPECT_EQ(root[0].Op, kOpLiteral);
    EXPECT_EQ(root[0].Value, 2);
    EXPECT_EQ(root[0].Bits, 1);
    EXPECT_EQ(root[1].Op, kOpInvalid);
    EXPECT_EQ(root[1].Value, 2) << "a filler repeats the value of the entry before it";
    EXPECT_EQ(heap.BlocksInUse() - before, 1u);
    FreeTableChain(heap, root);
    EXPECT_EQ(heap.BlocksInUse(), before);
}

TEST(BuildDecodeTable, OversubscribedLengthsAllocateNothing) {
    Heap heap;
    struct Case {
        std::vector<uint16_t> Lengths;
        unsigned Width;
        unsigned ClampedWidth;
    };
    // Each list needs more than the whole code space. Three codes of 1 bit take 3/2, two of 2 bits
    // plus five of 3 bits take 9/8, and in the last row eight of 3 bits already fill it before the
    // 4-bit code adds 1/16.
    const Case cases[] = {
        {{1, 1, 1}, 7, 1},
        {{2, 2, 2, 2, 2}, 9, 2},
        {{2, 2, 3, 3, 3, 3, 3}, 1, 2},
        {{0, 3, 3, 3, 3, 3, 3, 3, 3, 4}, 6, 4},
    };
    for (const Case& c : cases) {
        std::size_t before = heap.BlocksInUse();
        DecodeEntry sentinel[1];
        // Root starts at a recognizable address instead of null, so a builder that cleared or
        // replaced it on refusal would be noticed.
        DecodeEntry* root = sentinel;
        unsigned width = c.Width;
        EXPECT_EQ(BuildDecodeTable(heap, c.Lengths.data(), static_cast<unsigned>(c.Lengths.size()), 300, nullptr, nullptr,
                                   root, width),
                  2);
        EXPECT_EQ(width, c.ClampedWidth) << "the width is clamped before the check";
        EXPECT_EQ(root, sentinel) << "root untouched";
        EXPECT_EQ(heap.BlocksInUse(), before);
    }
}

TEST(BuildDecodeTable, WidthIsClampedToTheShortestAndLongestCode) {
    Heap heap;
    struct Case {
        std::vector<uint16_t> Lengths;
        unsigned Requested;
        unsigned Used;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 4}, 9, 4},     // lowered to the longest code
        {{3, 3, 3, 3, 3, 3, 3, 3}, 1, 3},  // raised to the shortest code
        {{2, 2, 3, 3, 3, 4, 4}, 3, 3},     // inside: kept
        {{0, 0, 6}, 2, 6},                 // one incomplete code: raised
    };
    for (const Case& c : cases) {
        DecodeEntry* root = nullptr;
        unsigned width = c.Requested;
        uint16_t result = BuildDecodeTable(heap, c.Lengths.data(), static_cast<unsigned>(c.Lengths.size()), 300, nullptr,
                                           nullptr, root, width);
        // Result 1 is allowed because of the last row: a single code of 6 bits covers 1/64 of the
        // code space and is incomplete. The other rows are complete.
        EXPECT_LE(result, 1);
        EXPECT_EQ(width, c.Used);
        EXPECT_EQ(TableSize(root), 1u << c.Used);
        FreeTableChain(heap, root);
    }
}

TEST(BuildDecodeTable, AllLengthsZeroGiveAnEmptyCompleteCode) {
    Heap heap;
    std::vector<uint16_t> lengths(30, 0);
    std::size_t before = heap.BlocksInUse();
    DecodeEntry sentinel[1];
    DecodeEntry* root = sentinel;
    unsigned width = 6;
    EXPECT_EQ(BuildDecodeTable(heap, lengths.data(), 30, 0, DistCodeBase, DistCodeExtra, root, width), 0);
    // Here root is overwritten with null, unlike for oversubscribed lengths. A result of 0
    // therefore does not promise a table: a caller has to check root or width before looking
    // anything up.
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(heap.BlocksInUse(), before);
    FreeTableChain(heap, root);  // an empty chain releases nothing
    EXPECT_EQ(heap.BlocksInUse(), before);
}

TEST(BuildDecodeTable, HeapFailurePartWayGivesEveryBlockBack) {
    Heap heap;
    std::vector<uint16_t> lengths = FixedLiteralLengths();
    std::size_t before = heap.BlocksInUse();
    // The full table takes 105 blocks, so these limits fail at the root, at early subtables,
    // midway, and at the very last block. At each point the blocks already linked must be released
    // and root must come back null.
    for (std::size_t granted : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{50}, std::size_t{104}}) {
        DecodeEntry* root = nullptr;
        unsigned width = 7;
        heap.SetRequestLimit(granted);
        uint16_t result = BuildDecodeTable(heap, lengths.data(), 288, 257, LengthCodeBase, LengthCodeExtra, root, width);
        heap.SetRequestLimit(std::nullopt);
        EXPECT_EQ(result, 3) << granted << " blocks granted";
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(heap.BlocksInUse(), before) << granted << " blocks granted";
    }
    DecodeEntry* root = nullptr;
    unsigned width = 7;
    // Exactly the needed number of blocks must be enough, which shows that the builder makes no
    // further request, not even a temporary one.
    heap.SetRequestLimit(105);
    EXPECT_EQ(BuildDecodeTable(heap, lengths.data(), 288, 257, LengthCodeBase, LengthCodeExtra, root, width), 0);
    heap.SetRequestLimit(std::nullopt);
    FreeTableChain(heap, root);
    EXPECT_EQ(heap.BlocksInUse(), before);
}

// Random codes: complete ones made by splitting leaves of a code tree, incomplete
// ones by dropping some of its codes. Every real code must decode to its symbol
// through as many levels as it needs, consuming exactly its length; the patterns of
// missing codes must decode as invalid.
TEST(BuildDecodeTable, RandomCodesDecodeThroughEveryLevel) {
    Heap heap;
    std::mt19937 rng(2024);
    std::size_t before = heap.BlocksInUse();
    for (int round = 0; round < 300; ++round) {
        unsigned symbols = 2 + rng() % 286;
        unsigned maxLength = 1 + rng() % 15;
        // A tree of depth maxLength has at most 2^maxLength leaves. With maxLength 3 and 100
        // symbols only 8 codes would fit, so the limit is raised to 15, which holds any count
        // drawn here.
        if ((1u << maxLength) < symbols) maxLength = 15;
        std::vector<uint16_t> lengths = RandomCompleteLengths(rng, symbols, maxLength);
        bool incomplete = round % 3 == 0;
        if (incomplete) {
            for (auto& len : lengths) {
                if (rng() % 4 == 0) len = 0;
            }
        }
        // Some symbols without a code among them.
        for (int z = rng() % 5; z > 0 && lengths.size() < 288; --z) {
            // Inserting a zero moves the following lengths to higher symbol numbers, so the codes
            // are computed from the list after this step. The loop bound keeps the list within 288
            // symbols.
            lengths.insert(lengths.begin() + static_cast<long>(rng() % lengths.size()), 0);
        }
        std::vector<unsigned> asUnsigned(lengths.begin(), lengths.end());
        // Dropping codes can leave none at all. That case gives a null root, which could not be
        // looked up, and has a test of its own.
        if (std::all_of(asUnsigned.begin(), asUnsigned.end(), [](unsigned l) { return l == 0; })) continue;
        std::vector<uint32_t> codes = CanonicalCodes(asUnsigned);
        unsigned requested = 1 + rng() % 9;
        DecodeEntry* root = nullptr;
        unsigned width = requested;
        const unsigned n = static_cast<unsigned>(lengths.size());
        uint16_t result = BuildDecodeTable(heap, lengths.data(), n, n, nullptr, nullptr, root, width);
        unsigned real = 0;
        // The sum of 2^-length over all codes is 1 exactly when the code is complete: lengths 1,
        // 2, 3, 3 give 0.5 + 0.25 + 0.125 + 0.125. With lengths up to 15 each partial sum is exact
        // in a double, so comparing with == is sound.
        double kraft = 0;
        for (unsigned len : asUnsigned) {
            if (len) {
                ++real;
                kraft += 1.0 / (1u << len);
            }
        }
        uint16_t expected = (kraft == 1.0 || (real == 1 && *std::max_element(asUnsigned.begin(), asUnsigned.end()) == 1))
                                ? 0
                                : 1;
        if (result == 3) continue;  // a very wide root of an incomplete code may not fit a heap block
        ASSERT_EQ(result, expected) << "round " << round;
        for (unsigned s = 0; s < n; ++s) {
            if (lengths[s] == 0) continue;
            bool exact = false;
            DecodeEntry entry = DecodeCode(root, width, codes[s], lengths[s], &exact);
            // The self-standing count passed to the builder is n, so symbols above 256 also come
            // back as end-of-block entries carrying their own number. The value check below tells
            // them apart.
            ASSERT_EQ(entry.Op, s < 256 ? kOpLiteral : kOpEndOfBlock) << "round " << round << " symbol " << s;
            ASSERT_EQ(entry.Value, s) << "round " << round;
            ASSERT_TRUE(exact) << "round " << round << " symbol " << s;
        }
        if (result == 1) {
            // The first pattern after the last code of the longest length is missing.
            unsigned longest = *std::max_element(asUnsigned.begin(), asUnsigned.end());
            // Canonical codes grow with length, so unused patterns lie at the top of the code
            // space. Lengths 2, 2, 2 use 00, 01 and 10; the highest plus one, 11, belongs to no
            // symbol. Because the code is incomplete, the sum still fits in the longest length.
            uint32_t highest = 0;
            bool any = false;
            for (unsigned s = 0; s < n; ++s) {
                if (lengths[s] == longest && (!any || codes[s] > highest)) {
                    highest = codes[s];
                    any = true;
                }
            }
            bool exact = false;
            DecodeEntry entry = DecodeCode(root, width, highest + 1, longest, &exact);
            EXPECT_EQ(entry.Op, kOpInvalid) << "round " << round;
        }
        FreeTableChain(heap, root);
        ASSERT_EQ(heap.BlocksInUse(), before);
    }
}

// A chain lookup through bits held in a number: what it drops and how far its asks reach.
struct HeldBits {
    // The next bit of the stream is the lowest one. Sixty-four bits leave room for random bits
    // behind the table index, so long codes can be followed to their end.
    uint64_t Bits;
    unsigned Dropped = 0;
    unsigned Reach = 0;
    // All bits are present from the start, so asking just records the furthest position asked for.
    // Need(9), Drop(9), Need(3) gives a Reach of 12.
    void Need(unsigned n) { Reach = std::max(Reach, Dropped + n); }
    unsigned Peek(unsigned n) const { return static_cast<unsigned>(Bits & ((1u << n) - 1u)); }
    void Drop(unsigned n) {
        Bits >>= n;
        Dropped += n;
    }
    // There is no status behind these bits, so a lookup is not cut short.
    static bool Halted() { return false; }
};

// Every entry of a quick reader's table against the chain's lookup of the same bits,
// for the fixed codes and random dynamic ones: a literal, the end of the block, a
// length or a distance with what the lookup drops and how far its asks reach; a code
// and its extra bits resolved at once where both fit; the chain's word for any code
// longer than the table's bits, an invalid code, and every length when there is no
// distance code.
TEST(BuildWideTables, EveryEntryAgreesWithTheChain) {
    Heap heap;
    std::mt19937 rng(77);
    struct Code {
        std::vector<uint16_t> Lengths;
        bool Distances;
    };
    std::vector<Code> codes;
    // The two fixed codes must stay first: the root width below is chosen by index, 7 for entry 0
    // and 5 for entry 1.
    codes.push_back({FixedLiteralLengths(), false});
    codes.push_back({std::vector<uint16_t>(30, 5), true});
    for (int round = 0; round < 120; ++round) {
        const bool distances = round % 2 == 1;
        // Distance codes get 2 to 30 symbols. Literal codes get 257 to 286, so the end of block is
        // present and the two symbols without a length stay out.
        const unsigned symbols = distances ? 2 + rng() % 29 : 257 + rng() % 30;
        std::vector<uint16_t> lengths = RandomCompleteLengths(rng, symbols, 15);
        if (lengths.size() < symbols) continue;
        codes.push_back({lengths, distances});
    }
    for (std::size_t c = 0; c < codes.size(); ++c) {
        SCOPED_TRACE(c);
        const std::vector<uint16_t>& lengths = codes[c].Lengths;
        const bool distances = codes[c].Distances;
        const auto n = static_cast<unsigned>(lengths.size());
        DecodeEntry* root = nullptr;
        unsigned width = c == 0 ? 7 : c == 1 ? 5 : distances ? 6 : 9;
        const uint16_t built = distances
                                   ? BuildDecodeTable(heap, lengths.data(), n, 0, DistCodeBase, DistCodeExtra, root, width)
                                   : BuildDecodeTable(heap, lengths.data(), n, 257, LengthCodeBase, LengthCodeExtra, root,
                                                      width);
        ASSERT_LE(built, kTableIncomplete);
        const unsigned bits = distances ? kWideDistanceBits : kWideLiteralBits;
        // The filler is not zero because a zero distance entry means that the chain must be asked;
        // an entry the builder skipped would otherwise pass for one.
        std::vector<uint32_t> wide(1u << bits, 0x12345678u);
        for (bool withDistances : {true, false}) {
            if (distances && !withDistances) continue;
            if (distances) {
                BuildWideDistanceTable(lengths.data(), n, root, width, wide.data());
            } else {
                BuildWideLiteralTable(lengths.data(), n, root, width, withDistances, wide.data());
            }
            for (unsigned i = 0; i < (1u << bits); ++i) {
                SCOPED_TRACE(i);
                // The index forms the low bits and random bits follow. An entry has to hold
                // whatever comes after the bits it was chosen by.
                HeldBits held{i | (uint64_t{rng()} << bits)};
                const DecodeEntry entry = LookupCode(held, root, width);
                const uint32_t e = wide[i];
                const bool slow = distances ? e == 0 : (e & kWideSlow) != 0;
                // An entry can answer on its own just when the chain consumed no more bits than
                // the index supplies; a longer code depends on bits the table cannot see.
                const bool beyond = entry.Op == kOpInvalid || held.Dropped > bits;
                const bool lengthOrDistance = entry.Op < kOpEndOfBlock;
                if (beyond || (lengthOrDistance && !distances && !withDistances) || entry.Op == 99) {
                    ASSERT_TRUE(slow);
                    continue;
                }
                ASSERT_FALSE(slow);
                // The low byte holds the bits to drop, the next four bits how far the chain's asks
                // went beyond that, and the four after them the extra bits still to be read. The
                // value starts at bit 16.
                const unsigned drop = e & 0xFF;
                const unsigned beyondAsk = (e >> 8) & 15;
                const unsigned extraLeft = (e >> 12) & 15;
                if (!lengthOrDistance) {
                    ASSERT_EQ(e & (kWideLiteral | kWideEndOfBlock),
                              entry.Op == kOpLiteral ? kWideLiteral : kWideEndOfBlock);
                    ASSERT_EQ(drop, held.Dropped);
                    // The chain asks for the root's full width even for a shorter code: a 7-bit
                    // code in a 9-bit root asks for 9 and drops 7, which leaves 2 here.
                    ASSERT_EQ(beyondAsk, held.Reach - held.Dropped);
                    ASSERT_EQ(extraLeft, 0u);
                    if (entry.Op == kOpLiteral) {
                        ASSERT_EQ((e >> 16) & 0x1FF, entry.Value);
                    }
                    continue;
                }
                if (!distances) {
                    ASSERT_EQ(e & (kWideLiteral | kWideEndOfBlock | kWideSlow), 0u);
                }
                const unsigned extra = entry.Op;
                const unsigned end = held.Dropped + extra;
                // Reading the extra bits may itself pass the chain's furthest ask. With Reach 9
                // and a 7-bit code, 0 extra bits leave 2, while 3 extra bits end at 10 and leave
                // 0.
                ASSERT_EQ(beyondAsk, std::max(held.Reach, end) - end);
                // Distances use the whole upper half, since 32768 needs 16 bits. Literal entries
                // keep flags there too, so their value is limited to 9 bits, enough for a length
                // of 258.
                const unsigned value = distances ? e >> 16 : (e >> 16) & 0x1FF;
                if (end <= bits) {
                    ASSERT_EQ(drop, end);
                    ASSERT_EQ(extraLeft, 0u);
                    // The extra bits follow the code within the index, so they are added in
                    // advance: base 5 with one extra bit set gives distance 6, with nothing left
                    // to read.
                    ASSERT_EQ(value, entry.Value + ((i >> held.Dropped) & ((1u << extra) - 1u)));
                } else {
                    // When the extra bits run past the index, the entry covers just the code. It
                    // gives the bare base and the number of extra bits the reader must still fetch
                    // and add.
                    ASSERT_EQ(drop, held.Dropped);
                    ASSERT_EQ(extraLeft, extra);
                    ASSERT_EQ(value, entry.Value);
                }
            }
        }
        FreeTableChain(heap, root);
    }
}

TEST(InflateConstantTables, MatchTheFormat) {
    // Lengths 3..258: each symbol's range ends where the next one starts.
    for (unsigned i = 0; i + 1 < 28; ++i) {
        // Base 11 with one extra bit covers 11 and 12, so the next base is 13. The loop stops
        // before index 27, whose range 227 + 32 would reach 259 although length 258 has a symbol
        // of its own.
        EXPECT_EQ(LengthCodeBase[i] + (1u << LengthCodeExtra[i]), LengthCodeBase[i + 1]) << i;
    }
    EXPECT_EQ(LengthCodeBase[28], 258);
    EXPECT_EQ(LengthCodeExtra[28], 0);
    EXPECT_EQ(LengthCodeExtra[29], 99);
    EXPECT_EQ(LengthCodeExtra[30], 99);
    for (unsigned i = 0; i + 1 < 30; ++i) {
        EXPECT_EQ(DistCodeBase[i] + (1u << DistCodeExtra[i]), DistCodeBase[i + 1]) << i;
    }
    // The last distance range starts at 24577 and has 13 extra bits: 24577 + 8191 = 32768, the
    // size of the window.
    EXPECT_EQ(DistCodeBase[29] + (1u << DistCodeExtra[29]) - 1, 32768u);
    for (unsigned n = 0; n <= 16; ++n) EXPECT_EQ(BitMask[n], (1u << n) - 1);
    std::vector<bool> seen(19, false);
    // Nineteen writes can mark all nineteen places only if the order names each symbol once, so a
    // duplicate would show up as a gap.
    for (unsigned j = 0; j < 19; ++j) seen[CodeLengthOrder[j]] = true;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
    EXPECT_EQ(CodeLengthOrder[0], 16);
    EXPECT_EQ(CodeLengthOrder[18], 15);
}

}  // namespace
}  // namespace drelvan::codec
