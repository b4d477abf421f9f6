// The Shannon-Fano codes of imploded members: each tree is a flat list of entries
// sorted by bit length, then symbol, and searched linearly one input bit at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/bit_input.h"
#include "support/heap.h"

namespace drelvan::codec {

struct SfEntry {
    uint16_t Code = 0;      // the code's bits reversed: its first bit in the stream is bit 0
    uint8_t Symbol = 0;     // the value the code stands for
    uint8_t BitLength = 0;  // 1 to 16
};

inline constexpr uint16_t kLiteralSymbols = 256;
inline constexpr uint16_t kLengthSymbols = 64;
inline constexpr uint16_t kDistanceSymbols = 64;
inline constexpr unsigned kSfLongestCode = 16;

struct SfTree {
    SfTree() = default;
    // A tree whose entries come from heap.
    explicit SfTree(Heap& heap) : Entries(heap) {}

    uint16_t Count = 0;          // symbols in the code, set when its stored form is read
    HeapBlock<SfEntry> Entries;  // room for the Count entries
};

// Obtains room for count entries; false (and no block) when memory is short.
bool ObtainSfTree(SfTree& tree, uint16_t count);

// Reads the stored form of one tree a byte at a time, so that reading may pause
// between any two bytes: a byte n - 1, then n bytes, each (repeat - 1) << 4 |
// (bit length - 1), giving repeat consecutive entries that bit length, each entry
// its own index as symbol. The reader keeps the bytes that give the first Count
// entries; the entries are written when the tree is finished (Expand). Bytes for
// entries past Count are read but dropped, so nothing is written outside the tree.
class SfLengthReader {
public:
    // Starts a tree of count symbols (at most what its block has room for, and at
    // most kLiteralSymbols).
    void Start(SfTree& tree, uint16_t count);
    // Takes the next byte of the stored form; true once the stored form is complete.
    bool Take(const SfTree& tree, uint8_t byte);
    // Takes bytes from the first of size (at least one) on, as Take one at a time,
    // until the stored form is complete or the bytes run out; returns how many it
    // took, complete telling which.
    std::size_t TakeBytes(const SfTree& tree, const uint8_t* bytes, std::size_t size, bool& complete);
    // Whether the stored form read so far gives every one of Count entries a length.
    bool Complete(const SfTree& tree) const { return next_ >= tree.Count; }
    // Writes the entries the bytes kept give, in stream order: entry i holds symbol
    // i and its bit length (the first Count entries at most).
    void Expand(SfTree& tree) const;
    // The kept bytes: each (repeat - 1) << 4 | (bit length - 1), in stream order.
    const uint8_t* Kept() const { return kept_; }
    unsigned KeptCount() const { return keptCount_; }

private:
    unsigned groupsLeft_ = 0;  // bytes of the stored form still to come
    unsigned next_ = 0;        // up to 256 * 16 entries may be described; only Count are kept
    bool counted_ = false;     // the first byte (the count) has been read
    uint16_t keptCount_ = 0;
    // Each kept byte gives at least one of the Count entries: no more bytes than that.
    uint8_t kept_[kLiteralSymbols];
};

// How a tree is sorted once its stored form is read: both give the same order.
enum class SfSort : uint8_t {
    Exchange,      // SortSfEntries on the expanded entries, the reference
    Distribution,  // SortAndCodeSfForm
};

// Turns a tree whose stored form has been read into a sorted code list: Expand,
// the sort, AssignSfCodes, ReverseSfCodes (or all in SortAndCodeSfForm).
// A tree that defines fewer than Count entries has symbols without a code; it is
// rejected (false), and the member decodes no further.
bool FinishSfTree(SfTree& tree, const SfLengthReader& reader, SfSort sort);

// Diminishing-gap exchange sort: ascending bit length, then ascending symbol.
void SortSfEntries(SfTree& tree);
// The same order as SortSfEntries with the codes of AssignSfCodes reversed, from
// entries that hold their own index as symbol (as Expand gives them), in one
// distribution pass over the runs of equal bit lengths.
void SortAndCodeSfEntries(SfTree& tree);
// The same list as Expand and SortAndCodeSfEntries give, from the bytes the reader
// kept (a complete stored form), without the entries in stream order between.
void SortAndCodeSfForm(SfTree& tree, const SfLengthReader& reader);

// Gives each entry its code, left-aligned in 16 bits, from the longest codes at the
// end of the list (starting at 0) back to the shortest.
void AssignSfCodes(SfTree& tree);

// Replaces every code by its 16 bits in reverse order.
void ReverseSfCodes(SfTree& tree);

// Reads one code bit by bit and returns its symbol. Entries are tried in list order,
// so among equal codes of one length the lowest symbol wins; bits that match no code
// end, after at most the longest code's length, with symbol 0, the bits consumed.
// The search never moves back: after a failed length group, i stands at the first
// longer entry.
inline uint8_t DecodeSfSymbol(BitInput& in, const SfTree& tree) {
    const SfEntry* entry = tree.Entries.Get();
    const unsigned count = tree.Count;
    uint32_t accumulated = 0;
    unsigned bitsRead = 0;
    unsigned i = 0;
    if (count == 0) return 0;
    for (;;) {
        accumulated |= static_cast<uint32_t>(in.ReadBits(1)) << bitsRead;
        ++bitsRead;
        while (entry[i].BitLength < bitsRead) {
            if (++i == count) return 0;
        }
        while (entry[i].BitLength == bitsRead) {
            if (entry[i].Code == accumulated) return entry[i].Symbol;
            if (++i == count) return 0;
        }
    }
}

}  // namespace drelvan::codec
