// The Shannon-Fano trees of Explode: stored form, sort, code assignment, and the
// linear search with its rules for codes that match nothing; the lookup table is
// held against the linear search on every input.
#include "codec/explode_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "codec/bit_input.h"
#include "codec/explode_lookup.h"
#include "codec/source.h"
#include "fixtures/bit_writer.h"
#include "fixtures/implode_encoder.h"
#include "support/heap.h"

namespace drelvan::codec {
namespace {

using testing::BitWriter;

// A bit input over a byte vector held in memory.
struct MemoryInput {
    std::vector<uint8_t> Bytes;
    MemorySource Source;
    BitInput In;

    explicit MemoryInput(std::vector<uint8_t> bytes)
        : Bytes(std::move(bytes)), Source(Bytes.data(), Bytes.size()), In(Source) {}
    // Bits delivered so far.
    std::size_t BitsRead() const { return static_cast<std::size_t>(Source.Next - Bytes.data()) * 8 - In.Count; }
    // Whole bytes not yet fetched.
    std::size_t BytesLeft() const { return Source.Held(); }
};

// Reads a tree's stored form a byte at a time and finishes it, as the decoder does.
bool BuildSfTree(MemoryInput& in, SfTree& tree, uint16_t count, SfSort sort = SfSort::Exchange) {
    SfLengthReader reader;
    reader.Start(tree, count);
    while (!reader.Take(tree, static_cast<uint8_t>(in.In.ReadBits(8)))) {
    }
    return FinishSfTree(tree, reader, sort);
}

// The table's answer for the bits at the input's current position (zeros past its end).
SfMatch LookupAt(const MemoryInput& in, const SfTree& tree, const SfLookup& lookup) {
    uint64_t bits = in.In.Bits & ((uint64_t{1} << in.In.Count) - 1u);
    unsigned have = in.In.Count;
    for (std::size_t i = static_cast<std::size_t>(in.Source.Next - in.Bytes.data()); have <= 56; ++i, have += 8) {
        bits |= static_cast<uint64_t>(i < in.Bytes.size() ? in.Bytes[i] : 0) << have;
    }
    return LookupSfSymbol(tree, lookup, bits);
}

// Decodes one symbol with the linear search and checks that the table gives the
// same symbol for the same number of bits.
uint8_t DecodeBothWays(MemoryInput& in, const SfTree& tree, const SfLookup& lookup) {
    SfMatch table = LookupAt(in, tree, lookup);
    std::size_t before = in.BitsRead();
    uint8_t symbol = DecodeSfSymbol(in.In, tree);
    EXPECT_EQ(table.Symbol, symbol);
    EXPECT_EQ(table.Bits, in.BitsRead() - before);
    return symbol;
}

uint16_t Reverse16(uint16_t v) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i) r = static_cast<uint16_t>(r | (((v >> i) & 1u) << (15 - i)));
    return r;
}

// Builds a tree of count symbols from bytes at the head of input.
SfTree BuiltTree(MemoryInput& in, uint16_t count) {
    SfTree tree;
    EXPECT_TRUE(ObtainSfTree(tree, count));
    EXPECT_TRUE(BuildSfTree(in, tree, count));
    return tree;
}

const SfEntry& EntryOf(const SfTree& tree, unsigned symbol) {
    for (unsigned i = 0; i < tree.Count; ++i) {
        if (tree.Entries[i].Symbol == symbol) return tree.Entries[i];
    }
    ADD_FAILURE() << "symbol " << symbol << " missing";
    return tree.Entries[0];
}

TEST(SfTree, SixteenGroupsOfF7GiveEverySymbolTheEightBitCode255MinusIt) {
    BitWriter w;
    w.Put(15, 8);
    for (int i = 0; i < 16; ++i) w.Put(0xF7, 8);
    std::vector<unsigned> order;
    for (unsigned s = 0; s < 256; ++s) order.push_back((s * 97 + 13) % 256);  // every symbol once
    for (unsigned s : order) w.PutMsbFirst(255 - s, 8);
    w.Put(0xFFFF, 16);

    MemoryInput linear(w.Bytes());
    SfTree tree = BuiltTree(linear, 256);
    ASSERT_EQ(tree.Count, 256);
    for (unsigned i = 0; i < 256; ++i) {
        EXPECT_EQ(tree.Entries[i].Symbol, i);
        EXPECT_EQ(tree.Entries[i].BitLength, 8);
        EXPECT_EQ(tree.Entries[i].Code, Reverse16(static_cast<uint16_t>((255 - i) << 8))) << "symbol " << i;
    }
    EXPECT_EQ(linear.BitsRead(), 17u * 8);
    SfLookup lookup;
    ASSERT_TRUE(BuildSfLookup(tree, lookup));
    EXPECT_EQ(lookup.TableBits, 8);
    for (unsigned s : order) EXPECT_EQ(DecodeBothWays(linear, tree, lookup), s);
    EXPECT_EQ(linear.BitsRead(), 17u * 8 + 256 * 8);
}

TEST(SfTree, EqualLengthsSortBySymbolAndTheLowerSymbolGetsTheHigherCode) {
    // Symbol 0: 2 bits, 1: 1 bit, 2 and 3: 3 bits. Sorted: 1, 0, 2, 3; codes from
    // the end: 3 = 000, 2 = 001, 0 = 01, 1 = 1.
    MemoryInput in({2, 0x01, 0x00, 0x12});
    SfTree tree = BuiltTree(in, 4);
    std::vector<std::tuple<unsigned, unsigned, uint16_t>> expected = {
        {1, 1, 0x0001}, {0, 2, 0x0002}, {2, 3, 0x0004}, {3, 3, 0x0000}};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(tree.Entries[i].Symbol, std::get<0>(expected[i]));
        EXPECT_EQ(tree.Entries[i].BitLength, std::get<1>(expected[i]));
        EXPECT_EQ(tree.Entries[i].Code, std::get<2>(expected[i]));
    }
}

TEST(SfTree, SortMatchesAnOrderByLengthThenSymbolForRandomLengths) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        uint16_t count = round % 2 ? 256 : 64;
        std::vector<uint8_t> lengths(count);
        unsigned spread = 1 + round % 16;
        for (auto& l : lengths) l = static_cast<uint8_t>(1 + rng() % spread);
        MemoryInput in(testing::StoredSfTree(lengths));
        SfTree tree = BuiltTree(in, count);
        std::vector<std::pair<unsigned, unsigned>> want;
        for (unsigned s = 0; s < count; ++s) want.emplace_back(lengths[s], s);
        std::sort(want.begin(), want.end());
        for (unsigned i = 0; i < count; ++i) {
            ASSERT_EQ(tree.Entries[i].BitLength, want[i].first) << "round " << round << " entry " << i;
            ASSERT_EQ(tree.Entries[i].Symbol, want[i].second) << "round " << round << " entry " << i;
        }
    }
}

TEST(SfTree, CodesMatchTheEncodersForHuffmanLengths) {
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint32_t> freq(256);
        for (auto& f : freq) f = rng() % (round % 3 == 0 ? 3 : 100000);
        std::vector<uint8_t> lengths = testing::SfBitLengths(freq);
        std::vector<uint16_t> codes = testing::SfCodes(lengths);
        MemoryInput in(testing::StoredSfTree(lengths));
        SfTree tree = BuiltTree(in, 256);
        for (unsigned s = 0; s < 256; ++s) {
            const SfEntry& e = EntryOf(tree, s);
            ASSERT_EQ(e.BitLength, lengths[s]);
            ASSERT_EQ(e.Code, Reverse16(static_cast<uint16_t>(codes[s] << (16 - lengths[s])))) << "symbol " << s;
        }
    }
}

// Decodes the symbols of a bit stream with the linear search and through the table,
// and checks both give the expected symbols with the expected bits consumed.
void ExpectDecodes(const std::vector<uint8_t>& stored, uint16_t count, BitWriter codes,
                   const std::vector<std::pair<unsigned, std::size_t>>& symbolsAndBitsAfter) {
    codes.Put(0, 24);  // room, so the table path is taken throughout
    std::vector<uint8_t> bytes = stored;
    std::size_t treeBits = bytes.size() * 8;
    bytes.insert(bytes.end(), codes.Bytes().begin(), codes.Bytes().end());
    MemoryInput in(bytes);
    SfTree tree = BuiltTree(in, count);
    SfLookup lookup;
    ASSERT_TRUE(BuildSfLookup(tree, lookup));
    for (auto [symbol, bitsAfter] : symbolsAndBitsAfter) {
        EXPECT_EQ(DecodeBothWays(in, tree, lookup), symbol);
        EXPECT_EQ(in.BitsRead() - treeBits, bitsAfter);
    }
}

TEST(SfTree, BitsThatMatchNoCodeGiveSymbolZeroAfterTheLongestLengthConsumed) {
    // Four 3-bit codes: 3 = 000, 2 = 001, 1 = 010, 0 = 011; 1xx matches nothing.
    BitWriter w;
    w.PutMsbFirst(0b111, 3).PutMsbFirst(0b001, 3).PutMsbFirst(0b100, 3).PutMsbFirst(0b000, 3);
    ExpectDecodes({0, 0x32}, 4, w, {{0, 3}, {2, 6}, {0, 9}, {3, 12}});
}

TEST(SfTree, ACodeWithBitsBelowItsLengthNeverMatches) {
    // Symbol 0: 2 bits, symbol 1: 4 bits. Symbol 1 gets 0000; symbol 0 gets the
    // left-aligned 0x1000, which has a bit below its two bits, so no input matches
    // it: 01.. and 1... run on to four bits and give 0.
    BitWriter w;
    w.PutMsbFirst(0b0000, 4).PutMsbFirst(0b0100, 4).PutMsbFirst(0b1111, 4).PutMsbFirst(0b0001, 4);
    ExpectDecodes({1, 0x01, 0x03}, 2, w, {{1, 4}, {0, 8}, {0, 12}, {0, 16}});
}

TEST(SfTree, AmongEqualCodesTheLowestSymbolWins) {
    // Three 1-bit codes: the codes wrap, 2 = 0, 1 = 1, 0 = 0 again: bit 0 gives
    // symbol 0 (first in the list), never 2.
    BitWriter w;
    w.PutBit(0).PutBit(1).PutBit(0);
    ExpectDecodes({0, 0x20}, 3, w, {{0, 1}, {1, 2}, {0, 3}});
}

TEST(SfTree, StoredTreeWithMoreEntriesThanCountKeepsTheFirstCountAndReadsAllItsBytes) {
    // Two groups of four entries for a tree of four: the second group is dropped.
    MemoryInput in({1, 0x31, 0x30, 0xA5});
    SfTree tree;
    ASSERT_TRUE(ObtainSfTree(tree, 4));
    ASSERT_TRUE(BuildSfTree(in, tree, 4));
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(tree.Entries[i].BitLength, 2);
        EXPECT_EQ(tree.Entries[i].Symbol, i);
    }
    EXPECT_EQ(in.In.ReadBits(8), 0xA5);

    // Many more: 256 groups of 16 entries for a tree of 64 (the heap block holds 64).
    std::vector<uint8_t> big(1 + 256, 0xF3);
    big[0] = 255;
    big.push_back(0x5A);
    MemoryInput in2(big);
    SfTree tree2;
    ASSERT_TRUE(ObtainSfTree(tree2, 64));
    ASSERT_TRUE(BuildSfTree(in2, tree2, 64));
    EXPECT_EQ(tree2.Entries[63].BitLength, 4);
    EXPECT_EQ(in2.In.ReadBits(8), 0x5A);
}

TEST(SfTree, StoredTreeWithFewerEntriesThanCountIsRejected) {
    MemoryInput in({0, 0x12, 0xA5});  // two entries for a tree of four
    SfTree tree;
    ASSERT_TRUE(ObtainSfTree(tree, 4));
    EXPECT_FALSE(BuildSfTree(in, tree, 4));
    EXPECT_EQ(in.In.ReadBits(8), 0xA5);  // the stored form was read in full
    MemoryInput in2({2, 0xF0, 0xF0, 0xE0});  // 47 entries for a tree of 64
    SfTree tree2;
    ASSERT_TRUE(ObtainSfTree(tree2, 64));
    EXPECT_FALSE(BuildSfTree(in2, tree2, 64));
}

TEST(SfTree, TreesComeFromTheHeapAndGoBack) {
    std::size_t before = HeapBlocksInUse();
    {
        SfTree tree;
        ASSERT_TRUE(ObtainSfTree(tree, 256));
        EXPECT_EQ(tree.Entries.Size(), 256u * sizeof(SfEntry));
        EXPECT_EQ(HeapBlocksInUse(), before + 1);
        SetHeapRequestLimit(0);
        SfTree refused;
        EXPECT_FALSE(ObtainSfTree(refused, 64));
        SfLookup lookup;
        MemoryInput in({0, 0xF7});
        SfLengthReader reader;
        reader.Start(tree, 16);
        EXPECT_FALSE(reader.Take(tree, static_cast<uint8_t>(in.In.ReadBits(8))));  // the count
        ASSERT_TRUE(reader.Take(tree, static_cast<uint8_t>(in.In.ReadBits(8))));
        ASSERT_TRUE(reader.Complete(tree));
        reader.Expand(tree);
        EXPECT_FALSE(BuildSfLookup(tree, lookup));
        EXPECT_EQ(lookup.TableBits, 0);
        SetHeapRequestLimit(std::nullopt);
    }
    EXPECT_EQ(HeapBlocksInUse(), before);
}

// The stored form taken in spans (as the quick path takes it from the source) and a
// byte at a time must keep the same bytes (and so expand to the same entries), stop
// after the same byte and say the same about completeness: forms that fit the tree,
// that describe more entries than it holds and that describe too few, cut anywhere
// into two spans.
TEST(SfTree, StoredFormTakenInSpansMatchesTakenAByteAtATime) {
    std::mt19937 rng(77);
    for (int round = 0; round < 60; ++round) {
        const uint16_t count = round % 2 == 0 ? 256 : 64;
        std::vector<uint8_t> lengths(round % 3 == 2 ? count / 2 : count);
        for (auto& l : lengths) l = static_cast<uint8_t>(1 + rng() % 16);
        std::vector<uint8_t> form = testing::StoredSfTree(lengths);
        if (round % 3 == 1) {  // more groups than the tree holds
            for (int g = 0; g < 5; ++g) form.push_back(static_cast<uint8_t>(rng()));
            form[0] = static_cast<uint8_t>(form[0] + 5);
        }
        form.push_back(0xA5);  // a byte after the form, never taken
        SfTree byByte;
        ASSERT_TRUE(ObtainSfTree(byByte, count));
        SfLengthReader r1;
        r1.Start(byByte, count);
        std::size_t used = 0;
        while (!r1.Take(byByte, form[used++])) {
        }
        r1.Expand(byByte);
        for (std::size_t cut = 1; cut < form.size(); cut += 1 + rng() % 7) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " cut " << cut);
            SfTree inSpans;
            ASSERT_TRUE(ObtainSfTree(inSpans, count));
            SfLengthReader r2;
            r2.Start(inSpans, count);
            bool complete = false;
            std::size_t taken = r2.TakeBytes(inSpans, form.data(), cut, complete);
            if (!complete) {
                EXPECT_EQ(taken, cut);
                taken += r2.TakeBytes(inSpans, form.data() + cut, form.size() - cut, complete);
            }
            ASSERT_TRUE(complete);
            EXPECT_EQ(taken, used);
            EXPECT_EQ(r2.Complete(inSpans), r1.Complete(byByte));
            ASSERT_EQ(r2.KeptCount(), r1.KeptCount());
            r2.Expand(inSpans);
            for (std::size_t i = 0; i < lengths.size(); ++i) {  // the entries the form gave
                ASSERT_EQ(inSpans.Entries[i].BitLength, byByte.Entries[i].BitLength) << i;
                ASSERT_EQ(inSpans.Entries[i].Symbol, byByte.Entries[i].Symbol) << i;
            }
        }
    }
}

// Random trees (well-formed or not) and random input: at every position the table
// must give the symbol and the bit count of the linear search.
TEST(SfLookup, AgreesWithTheLinearSearchOnRandomTreesAndInput) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 500; ++round) {
        uint16_t count = (round % 3 == 0) ? 256 : 64;
        std::vector<uint8_t> lengths(count);
        switch (round % 5) {
            case 0: {  // Huffman lengths: a complete code
                std::vector<uint32_t> freq(count);
                for (auto& f : freq) f = rng() % 1000;
                lengths = testing::SfBitLengths(freq);
                break;
            }
            case 1:  // short codes: over-full, codes wrap and repeat
                for (auto& l : lengths) l = static_cast<uint8_t>(1 + rng() % 6);
                break;
            case 2:  // long codes: sparse, much input matches nothing
                for (auto& l : lengths) l = static_cast<uint8_t>(10 + rng() % 7);
                break;
            case 3:  // none longer than the table, over-full or with gaps, 8 to 12 bits at most
                for (auto& l : lengths) l = static_cast<uint8_t>(1 + rng() % (8 + rng() % 5));
                break;
            default:
                for (auto& l : lengths) l = static_cast<uint8_t>(1 + rng() % 16);
        }
        std::vector<uint8_t> bytes = testing::StoredSfTree(lengths);
        std::size_t extra = 20 + rng() % 300;
        for (std::size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<uint8_t>(rng()));
        MemoryInput in(bytes);
        SfTree tree = BuiltTree(in, count);
        SfLookup lookup;
        ASSERT_TRUE(BuildSfLookup(tree, lookup));
        SfLookup led;  // every slot counting one bit before the code, as the literal table does
        ASSERT_TRUE(BuildSfLookup(tree, led, 1));
        SfLookup none;  // no table: the search over fetched bits alone
        while (in.BytesLeft() >= 8) {
            SfMatch plain = LookupAt(in, tree, none);
            SfMatch table = LookupAt(in, tree, lookup);
            SfMatch afterLead = LookupAt(in, tree, led);
            ASSERT_EQ(afterLead.Symbol, table.Symbol);
            ASSERT_EQ(afterLead.Bits, table.Bits);
            std::size_t before = in.BitsRead();
            uint8_t symbol = DecodeSfSymbol(in.In, tree);
            ASSERT_EQ(table.Symbol, symbol) << "round " << round << " at bit " << before;
            ASSERT_EQ(table.Bits, in.BitsRead() - before) << "round " << round << " at bit " << before;
            ASSERT_EQ(plain.Symbol, symbol);
            ASSERT_EQ(plain.Bits, table.Bits);
        }
    }
}

}  // namespace
}  // namespace drelvan::codec
