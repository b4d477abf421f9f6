#include "codec/explode_lookup.h"

#include <cstring>

namespace drelvan::codec {

bool BuildSfLookup(const SfTree& tree, SfLookup& lookup, unsigned leadBits) {
    lookup.TableBits = 0;
    lookup.LeadBits = static_cast<uint8_t>(leadBits);
    lookup.ContinueAt = 0;
    const SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    if (count == 0) return false;
    const unsigned longest = entry[count - 1].BitLength;  // the list is sorted by length
    const unsigned tableBits = longest < kSfLookupBits ? longest : kSfLookupBits;
    if (!lookup.Slots.Obtain((1u << tableBits) * sizeof(uint16_t))) return false;
    uint16_t* slots = lookup.Slots.Get();

    // The table grows one bit at a time: doubled, every slot of k bits holds what its
    // low k - 1 bits gave, the first entry in list order among the shorter codes that
    // is a prefix of them; then each code of k bits fills its one slot, unless a
    // shorter code or an earlier one of the same length took it. freeSlot marks a
    // slot that matched nothing yet.
    //
    // Bits that match no code: with no longer code the search ends there with 0
    // (tableBits is then the longest length), so such a slot ends as symbol 0 with
    // tableBits; otherwise it stays 0, "go on". The slots start as the first when it
    // cannot be mistaken for a taken slot: the code of tableBits bits for symbol 0
    // gives the same value, but it comes first in its group, whose codes all differ
    // when the group has no more than 1 << tableBits entries, so for tableBits of 8
    // or more. Else they start as 0 and the unmatched ones are set at the end.
    const auto unmatched = static_cast<uint16_t>(tableBits + leadBits);
    const bool markedFree = longest <= tableBits && tableBits >= 8;
    const uint16_t freeSlot = markedFree ? unmatched : 0;
    // No code is shorter than the first entry's: the slots of fewer bits stay free.
    const unsigned shortest = entry[0].BitLength;
    const unsigned first = shortest < tableBits ? shortest : tableBits;
    const uint32_t start = 1u << (first - 1);
    for (uint32_t v = 0; v < start; ++v) slots[v] = freeSlot;
    unsigned i = 0;
    for (unsigned k = first; k <= tableBits; ++k) {
        const uint32_t half = 1u << (k - 1);
        if (half >= 512) {
            std::memcpy(slots + half, slots, half * sizeof(uint16_t));
        } else if (half >= 8) {
            for (uint32_t v = 0; v < half; v += 8) std::memcpy(slots + half + v, slots + v, 8 * sizeof(uint16_t));
        } else {
            for (uint32_t v = 0; v < half; ++v) slots[half + v] = slots[v];
        }
        for (; i < count && entry[i].BitLength == k; ++i) {
            const uint32_t code = entry[i].Code;
            if ((code >> k) != 0) continue;  // bits beyond its length: never matches
            if (slots[code] == freeSlot) slots[code] = static_cast<uint16_t>((k + leadBits) | (entry[i].Symbol << 8));
        }
    }
    if (longest <= tableBits && !markedFree) {
        for (uint32_t v = 0; v < (1u << tableBits); ++v) slots[v] = slots[v] != 0 ? slots[v] : unmatched;
    }
    lookup.ContinueAt = static_cast<uint16_t>(i);  // the first entry longer than tableBits
    lookup.TableBits = static_cast<uint8_t>(tableBits);
    return true;
}

SfMatch SearchSfBits(const SfTree& tree, uint64_t bits, unsigned bitsRead, unsigned i) {
    const SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    uint32_t accumulated = static_cast<uint32_t>(bits & ((1u << bitsRead) - 1u));
    auto none = [&] { return SfMatch{0, static_cast<uint8_t>(bitsRead)}; };
    if (i >= count) return none();
    for (;;) {
        accumulated |= static_cast<uint32_t>((bits >> bitsRead) & 1u) << bitsRead;
        ++bitsRead;
        while (entry[i].BitLength < bitsRead) {
            if (++i == count) return none();
        }
        while (entry[i].BitLength == bitsRead) {
            if (entry[i].Code == accumulated) return SfMatch{entry[i].Symbol, static_cast<uint8_t>(bitsRead)};
            if (++i == count) return none();
        }
    }
}

}  // namespace drelvan::codec
