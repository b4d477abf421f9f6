// Unshrink (method 1): a dynamic LZW code of 9 to 13 bits. Code 256 is the control
// code: 256,1 widens the following codes by one bit, 256,2 frees every code that no
// other code names as its parent (the partial clear).
//
// The decoder runs in steps: one code, or one sub-code of a control sequence, is one
// step of at most 13 bits. It stops before a step whose bits have not arrived yet
// (NeedInput) and after a flush that the sink could not take whole (NeedOutput); the
// string being written then waits in its stack until the next call.
#pragma once

#include <cstdint>

#include "codec/bit_input.h"
#include "codec/codec_status.h"
#include "codec/output_window.h"
#include "support/heap.h"

namespace drelvan::codec {

struct MemberParams;
enum class DecodePath : uint8_t;

class UnshrinkDecoder {
public:
    // The tables come from heap when the decoder first runs.
    UnshrinkDecoder(const MemberParams& params, Heap& heap, DecodePath path);

    // Decodes until the input is exhausted (StreamEnd), or pauses; NoMemory when a
    // table could not be had, with nothing written.
    CodecStatus Run(BitInput& in, OutputWindow& out);

    static constexpr uint32_t kTableEntries = 8193;  // codes 0..8192

private:
    enum class Step : uint8_t { Setup, FirstCode, Code, SubCode, Ended, NoMemory };

    template <class Path>
    CodecStatus Decode(BitInput& in, OutputWindow& out);
    bool ObtainTables();
    void ReleaseTables();

    HeapBlock<uint16_t> parent_;  // a code's parent; 0xFFFF: free; bit 15 marks during a clear
    HeapBlock<uint8_t> suffix_;   // a code's last byte
    HeapBlock<uint8_t> stack_;    // a string unwound, last byte at the end
    bool quick_;
    Step step_ = Step::Setup;
    uint8_t codeSize_ = 9;
    uint8_t firstChar_ = 0;  // first byte of the string written last
    uint16_t oldCode_ = 0;   // the code read last
    uint16_t nextFreeCode_ = 0;
    uint32_t top_ = kTableEntries;  // the string still to be written: stack[top_, kTableEntries)
};

}  // namespace drelvan::codec
