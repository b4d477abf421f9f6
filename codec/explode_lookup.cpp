#include "codec/explode_lookup.h"

namespace drelvan::codec {

bool BuildSfLookup(const SfTree& tree, SfLookup& lookup) {
    lookup.TableBits = 0;
    lookup.ContinueAt = 0;
    const SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    if (count == 0) return false;
    unsigned longest = entry[count - 1].BitLength;  // the list is sorted by length
    unsigned tableBits = longest < kSfLookupBits ? longest : kSfLookupBits;
    uint32_t size = 1u << tableBits;
    if (!lookup.Slots.Obtain(size * sizeof(uint16_t))) return false;
    uint16_t* slots = lookup.Slots.Get();

    // Bits that match no code: with no longer code the search ends there with 0
    // (tableBits is then the longest length); otherwise it goes on.
    uint16_t unmatched = longest <= tableBits ? static_cast<uint16_t>(tableBits << 8) : 0;
    for (uint32_t v = 0; v < size; ++v) slots[v] = unmatched;

    unsigned continueAt = 0;
    while (continueAt < count && entry[continueAt].BitLength <= tableBits) ++continueAt;

    // Later entries first, so that the first entry in list order that matches wins.
    for (unsigned i = continueAt; i-- > 0;) {
        unsigned length = entry[i].BitLength;
        uint32_t code = entry[i].Code;
        if ((code >> length) != 0) continue;  // bits beyond its length: never matches
        uint16_t value = static_cast<uint16_t>(entry[i].Symbol | (length << 8));
        for (uint32_t v = code; v < size; v += 1u << length) slots[v] = value;
    }
    lookup.ContinueAt = static_cast<uint16_t>(continueAt);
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
