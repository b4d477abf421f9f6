// What the three C calls share: which members they refuse, and how the end of a
// member's decoding becomes one result.
//
// A member is complete when exactly its uncompressed size came out and the decoder
// needed no input past the end of what it was given:
// - stored and shrunk data have no end mark: they end where the input ends, so
//   running out of input is their normal end, and too few bytes then mean that the
//   input was cut; a shrunk decoder that stopped before its input was exhausted
//   stopped at a limit of the format;
// - reduced and imploded data are read bit by bit on demand and stop at the
//   uncompressed size, so any byte fetched past the end of the input was needed;
// - deflated data end with their last block; Inflate fetches a few bits ahead, so
//   only bits past the end that it took from its buffer count as needed, or any it
//   fetched when it then found the data invalid.
// A member that ended on its own (its last block, a limit of the format) with too
// few bytes has invalid data, not a short input.
#pragma once

#include <cstdint>

#include "codec/bit_input.h"
#include "codec/codec_status.h"

namespace drelvan::capi {

// DRELVAN_OK for a method the codec decodes and a member that is not encrypted;
// else DRELVAN_ERROR_METHOD or DRELVAN_ERROR_ENCRYPTED (the method is checked first).
int CheckMember(int method, unsigned flags);

// How a member's decoding ended.
struct MemberEnd {
    codec::CodecStatus Status = codec::CodecStatus::StreamEnd;
    uint64_t Produced = 0;      // bytes handed to the caller
    uint64_t Size = 0;          // the uncompressed size
    bool Overflowed = false;    // the decoder had bytes past Size
    bool ReadFailed = false;    // the read callback failed
    bool WriteStopped = false;  // the write callback asked to stop
    bool HeapRefused = false;   // a request to the heap could not be met
};

// True when the decoder used input past the end of what it was given, for a
// decoder that stopped with status.
bool UsedInputPastEnd(uint16_t method, codec::CodecStatus status, const codec::BitInput& in);

// The result for a member whose decoder has stopped: the first that holds of a
// failed read, a stop asked by the writer, a memory shortage (also one that a
// decoder reports as invalid data, as Inflate does for its tables), input used past its
// end, output past the size, invalid data, a decoder stopped at a limit of its
// format, and too few bytes; else DRELVAN_OK.
int JudgeMemberEnd(uint16_t method, const MemberEnd& end, const codec::BitInput& in);

}  // namespace drelvan::capi
