#include "codec/explode_trees.h"

#include <array>
#include <utility>

namespace drelvan::codec {

bool ObtainSfTree(SfTree& tree, uint16_t count) {
    tree.Count = 0;
    return tree.Entries.Obtain(static_cast<uint32_t>(count) * sizeof(SfEntry));
}

void SfLengthReader::Start(SfTree& tree, uint16_t count) {
    const uint32_t room = tree.Entries.Size() / sizeof(SfEntry);
    tree.Count = static_cast<uint16_t>(count < room ? count : room);
    groupsLeft_ = 0;
    next_ = 0;
    counted_ = false;
}

bool SfLengthReader::Take(SfTree& tree, uint8_t byte) {
    if (!counted_) {
        counted_ = true;
        groupsLeft_ = byte + 1u;
        return false;
    }
    SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    const auto length = static_cast<uint8_t>((byte & 0x0F) + 1);
    const unsigned repeat = (byte >> 4) + 1u;
    // In locals: the entries' byte stores might alias the members.
    const unsigned first = next_;
    const unsigned end = first + repeat < count ? first + repeat : count;
    for (unsigned i = first; i < end; ++i) entry[i] = SfEntry{0, static_cast<uint8_t>(i), length};
    next_ = first + repeat;
    return --groupsLeft_ == 0;
}

bool FinishSfTree(SfTree& tree, const SfLengthReader& reader, SfSort sort) {
    if (!reader.Complete(tree)) return false;
    if (sort == SfSort::Distribution) {
        SortSfEntriesByLength(tree);
        AssignReversedSfCodes(tree);
    } else {
        SortSfEntries(tree);
        AssignSfCodes(tree);
        ReverseSfCodes(tree);
    }
    return true;
}

void SortSfEntries(SfTree& tree) {
    SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    for (unsigned gap = count / 2; gap > 0; gap /= 2) {
        bool exchanged;
        do {
            exchanged = false;
            for (unsigned i = 0; i + gap < count; ++i) {
                SfEntry& a = entry[i];
                SfEntry& b = entry[i + gap];
                if (a.BitLength > b.BitLength || (a.BitLength == b.BitLength && a.Symbol > b.Symbol)) {
                    std::swap(a, b);
                    exchanged = true;
                }
            }
        } while (exchanged);
    }
}

void SortSfEntriesByLength(SfTree& tree) {
    // Entry i holds symbol i, so a stable distribution by bit length gives the order
    // of (bit length, symbol), which the exchange sort gives too: with distinct
    // symbols that order is unique.
    SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    SfEntry copy[kLiteralSymbols];
    unsigned start[kSfLongestCode + 2] = {};
    for (unsigned i = 0; i < count; ++i) {
        copy[i] = entry[i];
        ++start[entry[i].BitLength + 1];
    }
    for (unsigned length = 1; length <= kSfLongestCode + 1; ++length) start[length] += start[length - 1];
    for (unsigned i = 0; i < count; ++i) entry[start[copy[i].BitLength]++] = copy[i];
}

void AssignSfCodes(SfTree& tree) {
    SfEntry* entry = tree.Entries.Get();
    uint16_t code = 0;
    uint16_t increment = 0;
    uint8_t lastLength = 0;
    for (unsigned i = tree.Count; i-- > 0;) {
        code = static_cast<uint16_t>(code + increment);
        if (entry[i].BitLength != lastLength) {
            lastLength = entry[i].BitLength;
            increment = static_cast<uint16_t>(1u << (16 - lastLength));
        }
        entry[i].Code = code;
    }
}

namespace {

// Each byte with its bits in reverse order.
constexpr std::array<uint8_t, 256> MakeReversedBytes() {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
        t[v] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

}  // namespace

void AssignReversedSfCodes(SfTree& tree) {
    AssignSfCodes(tree);
    SfEntry* entry = tree.Entries.Get();
    for (unsigned i = 0; i < tree.Count; ++i) {
        const uint16_t code = entry[i].Code;
        entry[i].Code = static_cast<uint16_t>(kReversedBytes[code >> 8] | (kReversedBytes[code & 0xFFu] << 8));
    }
}

void ReverseSfCodes(SfTree& tree) {
    SfEntry* entry = tree.Entries.Get();
    for (unsigned i = 0; i < tree.Count; ++i) {
        uint32_t v = entry[i].Code;
        v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
        v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
        v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
        v = ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
        entry[i].Code = static_cast<uint16_t>(v);
    }
}

}  // namespace drelvan::codec
