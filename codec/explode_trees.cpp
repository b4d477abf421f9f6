#include "codec/explode_trees.h"

#include <array>
#include <cstring>
#include <utility>

namespace drelvan::codec {

bool ObtainSfTree(SfTree& tree, uint16_t count) {
    tree.Count = 0;
    return tree.Entries.Obtain(static_cast<uint32_t>(count) * sizeof(SfEntry));
}

void SfLengthReader::Start(SfTree& tree, uint16_t count) {
    const uint32_t room = tree.Entries.Size() / sizeof(SfEntry);
    uint32_t n = count < room ? count : room;
    if (n > kLiteralSymbols) n = kLiteralSymbols;
    tree.Count = static_cast<uint16_t>(n);
    groupsLeft_ = 0;
    next_ = 0;
    counted_ = false;
    keptCount_ = 0;
}

bool SfLengthReader::Take(const SfTree& tree, uint8_t byte) {
    if (!counted_) {
        counted_ = true;
        groupsLeft_ = byte + 1u;
        return false;
    }
    if (next_ < tree.Count) kept_[keptCount_++] = byte;
    next_ += (byte >> 4) + 1u;
    return --groupsLeft_ == 0;
}

std::size_t SfLengthReader::TakeBytes(const SfTree& tree, const uint8_t* bytes, std::size_t size, bool& complete) {
    std::size_t taken = 0;
    if (!counted_) {
        counted_ = true;
        groupsLeft_ = bytes[taken++] + 1u;
    }
    // In locals: the byte stores into kept_ might alias the members.
    const unsigned count = tree.Count;
    unsigned next = next_;
    unsigned groupsLeft = groupsLeft_;
    unsigned kept = keptCount_;
    while (taken < size && groupsLeft != 0) {
        const uint8_t byte = bytes[taken++];
        if (next < count) kept_[kept++] = byte;
        next += (byte >> 4) + 1u;
        --groupsLeft;
    }
    next_ = next;
    groupsLeft_ = groupsLeft;
    keptCount_ = static_cast<uint16_t>(kept);
    complete = groupsLeft == 0;
    return taken;
}

void SfLengthReader::Expand(SfTree& tree) const {
    SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    unsigned next = 0;
    for (unsigned k = 0; k < keptCount_; ++k) {
        const auto length = static_cast<uint8_t>((kept_[k] & 0x0F) + 1);
        const unsigned repeat = (kept_[k] >> 4) + 1u;
        const unsigned end = next + repeat < count ? next + repeat : count;
        for (unsigned i = next; i < end; ++i) entry[i] = SfEntry{0, static_cast<uint8_t>(i), length};
        next += repeat;
    }
}

bool FinishSfTree(SfTree& tree, const SfLengthReader& reader, SfSort sort) {
    if (!reader.Complete(tree)) return false;
    if (sort == SfSort::Distribution) {
        SortAndCodeSfForm(tree, reader);
    } else {
        reader.Expand(tree);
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

// Consecutive symbols of one bit length, in stream order.
struct SfRun {
    uint16_t First;
    uint16_t Repeat;
    uint8_t Length;
};

// Entry i holds symbol i, so a stable distribution by bit length gives the order of
// (bit length, symbol), which the exchange sort gives too: with distinct symbols
// that order is unique. AssignSfCodes gives the entry at place p the sum of
// 1 << (16 - length) over the entries after it (modulo 1 << 16): for the r-th of a
// group of n codes of one length, the sum over the longer groups plus n - 1 - r of
// its own. The runs are distributed whole, so that each length's place and code
// change once a run, and a run's entries are stored one after another.
void CodeSfRuns(SfEntry* entry, const SfRun* runs, unsigned runCount) {
    unsigned group[kSfLongestCode + 1] = {};
    for (unsigned k = 0; k < runCount; ++k) group[runs[k].Length] += runs[k].Repeat;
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
    for (unsigned k = 0; k < runCount; ++k) {
        const unsigned l = runs[k].Length;
        const unsigned repeat = runs[k].Repeat;
        const unsigned first = runs[k].First;
        const uint32_t step = 1u << (kSfLongestCode - l);
        SfEntry* const to = entry + place[l];
        uint32_t c = code[l];
        place[l] += repeat;
        code[l] -= repeat * step;
        // The codes count down from c. Each entry is built and stored whole, so that
        // the loop is not split into one loop per field.
        const uint32_t fixed = (first << 16) | (l << 24);
        for (unsigned j = 0; j < repeat; ++j) {
            const uint32_t v = (c - j * step) & 0xFFFFu;
            const uint32_t word = (fixed + (j << 16)) | kReversedBytes[v >> 8] | (uint32_t{kReversedBytes[v & 0xFFu]} << 8);
            SfEntry e;
            e.Code = static_cast<uint16_t>(word);
            e.Symbol = static_cast<uint8_t>(word >> 16);
            e.BitLength = static_cast<uint8_t>(word >> 24);
            std::memcpy(to + j, &e, sizeof e);
        }
    }
}

}  // namespace

void SortAndCodeSfEntries(SfTree& tree) {
    SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    SfRun runs[kLiteralSymbols];
    unsigned n = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (n != 0 && runs[n - 1].Length == entry[i].BitLength) {
            ++runs[n - 1].Repeat;
        } else {
            runs[n++] = SfRun{static_cast<uint16_t>(i), 1, entry[i].BitLength};
        }
    }
    CodeSfRuns(entry, runs, n);
}

void SortAndCodeSfForm(SfTree& tree, const SfLengthReader& reader) {
    const unsigned count = tree.Count;
    const uint8_t* kept = reader.Kept();
    SfRun runs[kLiteralSymbols];
    unsigned next = 0;
    const unsigned n = reader.KeptCount();
    for (unsigned k = 0; k < n; ++k) {
        const unsigned repeat = (kept[k] >> 4) + 1u;
        const unsigned end = next + repeat < count ? next + repeat : count;
        runs[k] = SfRun{static_cast<uint16_t>(next), static_cast<uint16_t>(end - next),
                        static_cast<uint8_t>((kept[k] & 0x0F) + 1)};
        next = end;
    }
    CodeSfRuns(tree.Entries.Get(), runs, n);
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
