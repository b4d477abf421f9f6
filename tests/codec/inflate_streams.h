// Hand-built deflate streams for the inflate tests: canonical Huffman codes, fixed
// and dynamic block headers, literals, lengths and distances, written LSB-first as
// RFC 1951 packs them. The tables here are written out independently of the decoder's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fixtures/bit_writer.h"

namespace drelvan::testing {

// Canonical codes of a list of lengths (0 = no code); codes[s] is the code of symbol s,
// its first bit the most significant.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<unsigned>& lengths) {
    unsigned count[17] = {};
    for (unsigned len : lengths) ++count[len];
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

struct HuffmanCode {
    std::vector<unsigned> Lengths;
    std::vector<uint32_t> Codes;
    explicit HuffmanCode(std::vector<unsigned> lengths) : Lengths(std::move(lengths)), Codes(CanonicalCodes(Lengths)) {}
    void Put(BitWriter& w, unsigned symbol) const {
        if (symbol >= Lengths.size() || Lengths[symbol] == 0) throw std::logic_error("symbol without a code");
        w.PutMsbFirst(Codes[symbol], Lengths[symbol]);
    }
};

inline const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                       33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Symbol (257..285) and extra bits of a match length (3..258). 258 uses symbol 285.
inline std::pair<unsigned, unsigned> LengthSymbol(unsigned length) {
    for (unsigned i = 29; i-- > 0;) {
        if (length >= kLengthBase[i]) return {257 + i, length - kLengthBase[i]};
    }
    throw std::logic_error("length below 3");
}
// Distance code (0..29) and extra bits of a distance (1..32768).
inline std::pair<unsigned, unsigned> DistanceCode(unsigned distance) {
    for (unsigned i = 30; i-- > 0;) {
        if (distance >= kDistBase[i]) return {i, distance - kDistBase[i]};
    }
    throw std::logic_error("distance below 1");
}

inline void PutHeader(BitWriter& w, bool last, unsigned type) {
    w.Put(last ? 1 : 0, 1);
    w.Put(type, 2);
}

// The fixed literal/length code of every symbol 0..287 and the fixed distance code 0..31.
inline void PutFixedSymbol(BitWriter& w, unsigned symbol) {
    if (symbol < 144) {
        w.PutMsbFirst(0x30 + symbol, 8);
    } else if (symbol < 256) {
        w.PutMsbFirst(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        w.PutMsbFirst(symbol - 256, 7);
    } else {
        w.PutMsbFirst(0xC0 + symbol - 280, 8);
    }
}
inline void PutFixedDistanceCode(BitWriter& w, unsigned code) { w.PutMsbFirst(code, 5); }

inline void PutFixedMatch(BitWriter& w, unsigned length, unsigned distance) {
    auto [symbol, extra] = LengthSymbol(length);
    PutFixedSymbol(w, symbol);
    w.Put(extra, kLengthExtra[symbol - 257]);
    auto [code, dextra] = DistanceCode(distance);
    PutFixedDistanceCode(w, code);
    w.Put(dextra, kDistExtra[code]);
}

// A match written with dynamic codes.
inline void PutMatch(BitWriter& w, const HuffmanCode& literals, const HuffmanCode& distances, unsigned length,
                     unsigned distance) {
    auto [symbol, extra] = LengthSymbol(length);
    literals.Put(w, symbol);
    w.Put(extra, kLengthExtra[symbol - 257]);
    auto [code, dextra] = DistanceCode(distance);
    distances.Put(w, code);
    w.Put(dextra, kDistExtra[code]);
}

// One item of the code-length sequence of a dynamic header: a symbol 0..18 and the
// value of its extra bits (2, 3 or 7 bits for 16, 17, 18).
struct LengthItem {
    unsigned Symbol;
    unsigned Extra = 0;
};

// A complete code-length code over all 19 symbols: 13 of length 4, 6 of length 5.
inline std::vector<unsigned> FullCodeLengthLengths() {
    std::vector<unsigned> lengths(19, 4);
    for (unsigned s = 13; s < 19; ++s) lengths[s] = 5;
    return lengths;
}

// The header of a dynamic block after its 3 header bits: HLIT, HDIST, HCLEN, the
// code-length code (lengths by symbol, written in the format's order; hclen entries
// are written) and the code-length sequence.
inline void PutDynamicTables(BitWriter& w, unsigned nl, unsigned nd, const std::vector<unsigned>& codeLengthLengths,
                             unsigned hclenEntries, const std::vector<LengthItem>& items) {
    w.Put(nl - 257, 5);
    w.Put(nd - 1, 5);
    w.Put(hclenEntries - 4, 4);
    for (unsigned j = 0; j < hclenEntries; ++j) w.Put(codeLengthLengths[kCodeLengthOrder[j]], 3);
    HuffmanCode clCode(codeLengthLengths);
    for (const LengthItem& item : items) {
        clCode.Put(w, item.Symbol);
        if (item.Symbol == 16) w.Put(item.Extra, 2);
        if (item.Symbol == 17) w.Put(item.Extra, 3);
        if (item.Symbol == 18) w.Put(item.Extra, 7);
    }
}

// The lengths of a random complete code of `symbols` codes of at most maxLength bits
// (fewer codes when that many do not fit), made by splitting leaves of a code tree, in
// random order.
inline std::vector<uint16_t> RandomCompleteLengths(std::mt19937& rng, unsigned symbols, unsigned maxLength) {
    std::vector<unsigned> leaves = {0};  // depths of the leaves
    while (leaves.size() < symbols) {
        std::size_t i = rng() % leaves.size();
        if (leaves[i] >= maxLength) {
            // Split the shallowest leaf instead.
            i = static_cast<std::size_t>(std::min_element(leaves.begin(), leaves.end()) - leaves.begin());
            if (leaves[i] >= maxLength) break;
        }
        unsigned depth = leaves[i] + 1;
        leaves[i] = depth;
        leaves.push_back(depth);
    }
    std::vector<uint16_t> lengths(leaves.begin(), leaves.end());
    std::shuffle(lengths.begin(), lengths.end(), rng);
    return lengths;
}

// A dynamic header that spells every length out (no repeat symbols).
inline void PutDynamicTables(BitWriter& w, const std::vector<unsigned>& literalLengths,
                             const std::vector<unsigned>& distanceLengths) {
    std::vector<LengthItem> items;
    for (unsigned len : literalLengths) items.push_back({len});
    for (unsigned len : distanceLengths) items.push_back({len});
    PutDynamicTables(w, static_cast<unsigned>(literalLengths.size()), static_cast<unsigned>(distanceLengths.size()),
                     FullCodeLengthLengths(), 19, items);
}

}  // namespace drelvan::testing
