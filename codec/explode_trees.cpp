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

std::size_t SfLengthReader::TakeBytes(SfTree& tree, const uint8_t* bytes, std::size_t size, bool& complete) {
    std::size_t taken = 0;
    if (!counted_) {
        counted_ = true;
        groupsLeft_ = bytes[taken++] + 1u;
    }
    SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    unsigned next = next_;
    unsigned groupsLeft = groupsLeft_;
    while (taken < size && groupsLeft != 0) {
        const uint8_t byte = bytes[taken++];
        const auto length = static_cast<uint8_t>((byte & 0x0F) + 1);
        const unsigned repeat = (byte >> 4) + 1u;
        const unsigned end = next + repeat < count ? next + repeat : count;
        for (unsigned i = next; i < end; ++i) entry[i] = SfEntry{0, static_cast<uint8_t>(i), length};
        next += repeat;
        --groupsLeft;
    }
    next_ = next;
    groupsLeft_ = groupsLeft;
    complete = groupsLeft == 0;
    return taken;
}

bool FinishSfTree(SfTree& tree, const SfLengthReader& reader, SfSort sort) {
    if (!reader.Complete(tree)) return false;
    if (sort == SfSort::Distribution) {
        SortAndCodeSfEntries(tree);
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

void SortAndCodeSfEntries(SfTree& tree) {
    // Entry i holds symbol i, so a stable distribution by bit length gives the order
    // of (bit length, symbol), which the exchange sort gives too: with distinct
    // symbols that order is unique. AssignSfCodes gives the entry at place p the sum
    // of 1 << (16 - length) over the entries after it (modulo 1 << 16): for the r-th
    // of a group of n codes of one length, the sum over the longer groups plus
    // n - 1 - r of its own.
    SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    uint8_t length[kLiteralSymbols];
    unsigned group[kSfLongestCode + 1] = {};
    for (unsigned i = 0; i < count; ++i) {
        length[i] = entry[i].BitLength;
        ++group[length[i]];
    }
    unsigned place[kSfLongestCode + 1];
    uint32_t code[kSfLongestCode + 1];
    unsigned start = 0;
    for (unsigned l = 1; l <= kSfLongestCode; ++l) {
        place[l] = start;
        start += group[l];
    }
    uint32_t longer = 0;
    for (unsigned l = kSfLongestCode; l >= 1; --l) {
        const uint32_t step = 1u << (kSfLongestCode - l);
        code[l] = longer + (group[l] != 0 ? (group[l] - 1) * step : 0);
        longer += group[l] * step;
    }
    for (unsigned i = 0; i < count; ++i) {
        const unsigned l = length[i];
        const uint32_t c = code[l] & 0xFFFFu;
        code[l] -= 1u << (kSfLongestCode - l);
        entry[place[l]++] =
            SfEntry{static_cast<uint16_t>(kReversedBytes[c >> 8] | (kReversedBytes[c & 0xFFu] << 8)), static_cast<uint8_t>(i),
                    static_cast<uint8_t>(l)};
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
