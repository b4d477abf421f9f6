// Expand: decodes reduced members (methods 2 to 5, reduce factors 1 to 4).
//
// Two layers. The lower one codes a stream of intermediate bytes, each with the
// follower set of the intermediate byte before it: a set lists up to 32 likely
// successors, so a byte found there costs a flag bit and a short index. The upper
// one reads that stream as plain bytes with escape sequences: 144 0 is a literal
// 144; 144 M [E] D copies MatchLength + 3 bytes from the output already written,
// where the low bits of M (by LengthMask) hold the length, the high bits the high
// part of the distance, E extends a length equal to LengthMask, and D is the
// distance's low byte. The history is the output window itself.
//
// Data the format cannot hold ends the member where it is found, with nothing more
// written and the status StreamEnd; the caller's CRC check then judges the member:
// - a FollowerCount above 32 (the 6-bit field allows 63, a set holds 32);
// - an index at or above its set's FollowerCount (it names no follower).
// So no follower beyond those read for the member is ever used.
#pragma once

#include <cstdint>

#include "codec/bit_input.h"
#include "codec/codec_status.h"
#include "codec/output_window.h"
#include "support/heap.h"

namespace drelvan::codec {

struct MemberParams;
enum class DecodePath : uint8_t;

class ExpandDecoder {
public:
    // params.Method is 2 to 5. The follower sets come from heap when Run first runs.
    ExpandDecoder(const MemberParams& params, Heap& heap, DecodePath path);

    // Decodes until the member ends (StreamEnd), the input runs short for now
    // (NeedInput), the sink has no room (NeedOutput) or stops (SinkStopped), or the
    // sets cannot be had (NoMemory: nothing is read or written).
    CodecStatus Run(BitInput& in, OutputWindow& out);

private:
    struct PlainPath;
    struct QuickPath;
    template <class Path>
    CodecStatus Decode(BitInput& in, OutputWindow& out);
    template <class Path>
    CodecStatus ReadSets(BitInput& in);
    template <class Path>
    CodecStatus DecodeBytes(BitInput& in, OutputWindow& out);
    bool ReadSetsFast(BitInput& in);
    bool RunFast(BitInput& in, OutputWindow& out, CodecStatus& status);
    CodecStatus Finish();

    enum class Stage : uint8_t { Setup, SetCount, SetFollowers, Bytes, Done, NoMemory };

    HeapBlock<uint8_t> sets_;  // the follower sets: see expand.cpp for the layout
    uint64_t size_;            // the member's uncompressed size: no byte is read once it is reached
    uint8_t factor_;           // ReduceFactor, 1 to 4
    uint8_t lengthMask_;
    bool quick_;
    Stage stage_ = Stage::Setup;
    int16_t set_ = 255;        // the set being read (255 down to 0)
    uint8_t last_ = 0;         // LastByte: the intermediate byte before
    uint16_t copyLeft_ = 0;    // bytes of the current match still to write
    uint16_t distance_ = 0;    // its distance, 1 to 4096
};

}  // namespace drelvan::codec
