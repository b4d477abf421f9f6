// Explode: imploded members (method 6). Literals and back-references into the last
// 4096 or 8192 bytes, coded with two or three Shannon-Fano trees stored at the head
// of the member's data. Flag bit 1 selects the 8 KB window (7 plain low distance
// bits instead of 6); flag bit 2 adds the literal tree and raises the shortest
// match from 2 to 3 bytes. Back-references are copied from the output window.
//
// One body over two readers. The plain one reads a bit field at a time with
// ReadBits, decodes codes by the linear search of DecodeSfSymbol, sorts the trees
// with the exchange sort and writes a byte at a time; it is the reference. The quick
// one, while at least 8 bytes of the source's span are left, takes the bits from a
// local 64-bit buffer, decodes codes through lookup tables that give what the linear
// search gives, and copies matches in blocks where no flush or window wrap falls
// inside; the last bytes of a span, the end of the input and bits past it are met a
// step at a time by the plain reader. Both give the same bytes, status and input
// position for every input.
#pragma once

#include <cstdint>

#include "codec/bit_input.h"
#include "codec/codec_status.h"
#include "codec/explode_lookup.h"
#include "codec/explode_trees.h"
#include "codec/output_window.h"
#include "support/heap.h"

namespace drelvan::codec {

struct MemberParams;
enum class DecodePath : uint8_t;

class ExplodeDecoder {
public:
    // The variant comes from the flag bits 1 and 2 of params; the trees are taken
    // from heap when the decoder first runs.
    ExplodeDecoder(const MemberParams& params, Heap& heap, DecodePath path);
    ExplodeDecoder(const ExplodeDecoder&) = delete;
    ExplodeDecoder& operator=(const ExplodeDecoder&) = delete;

    // Reads the trees, then decodes literals and matches until the input is
    // exhausted or the uncompressed size is reached (StreamEnd; the match that
    // reaches the size is copied in full). A tree that defines too few entries ends
    // the member with nothing written (StreamEnd). NoMemory when a tree cannot be
    // had, with nothing read. Pauses (NeedInput) before a tree byte or a step that
    // might lack input, and (NeedOutput) where a flush leaves the window shut.
    CodecStatus Run(BitInput& in, OutputWindow& out);

    // The trees in stream order.
    enum Tree : uint8_t { kLiteral, kLength, kDistance, kTrees };

private:
    enum class Phase : uint8_t { Setup, Trees, Steps, Done };

    template <class Path>
    CodecStatus Decode(BitInput& in, OutputWindow& out);
    template <class Path>
    CodecStatus ReadTrees(BitInput& in);
    template <class Path>
    CodecStatus Steps(BitInput& in, OutputWindow& out);
    // The quick reader's steps while the span holds at least 8 bytes, for one
    // variant, with or without every lookup table; false when a flush left the
    // window shut.
    template <bool kThreeTrees, bool kLargeWindow, bool kTables>
    bool WideSteps(BitInput& in, OutputWindow& out);
    using WideFunction = bool (ExplodeDecoder::*)(BitInput&, OutputWindow&);
    // The WideSteps of the member, chosen once its trees are read.
    WideFunction ChooseWide() const;
    // Copies the rest of the current match a byte at a time; false when a flush left
    // the window shut (the rest waits in copyFrom_ and copyLeft_).
    bool CopyRest(OutputWindow& out);
    // The same, the quick reader's way: in pieces up to the next flush, wrap or end
    // of the zeros.
    bool CopyPieces(OutputWindow& out);
    // What a stopped flush means: NeedOutput, or SinkStopped (the member ends).
    CodecStatus Shut(OutputWindow& out);
    bool ObtainTrees();
    // Gives every block back and ends the member with status.
    CodecStatus Finish(CodecStatus status);

    const DecodePath path_;
    const uint8_t lowBits_;   // plain low bits of a distance: 7 with the 8 KB window, else 6
    const bool literalTree_;  // three trees (literals coded), else literals are 8 plain bits
    const uint8_t minMatch_;  // 3 with three trees, else 2
    const int64_t size_;      // the uncompressed size: no step starts at or beyond it

    Phase phase_ = Phase::Setup;
    uint8_t reading_ = kLiteral;  // the tree whose stored form is being read
    CodecStatus final_ = CodecStatus::StreamEnd;
    SfLengthReader reader_;
    // The rest of the current match: its source in the window (negative: that many
    // zeros before the member's first byte) and the bytes still to copy.
    int32_t copyFrom_ = 0;
    uint32_t copyLeft_ = 0;

    WideFunction wide_ = nullptr;

    SfTree trees_[kTrees];
    SfLookup lookups_[kTrees];  // the quick reader's; TableBits 0: the linear search
};

}  // namespace drelvan::codec
