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
    // The tables come from heap, as one block, when the decoder first runs.
    UnshrinkDecoder(const MemberParams& params, Heap& heap, DecodePath path);

    // Decodes until the input is exhausted or a limit ends the member (StreamEnd), or
    // pauses; NoMemory when the tables could not be had, with nothing read or written.
    CodecStatus Run(BitInput& in, OutputWindow& out);

    static constexpr uint32_t kTableEntries = 8193;  // codes 0..8192
    // The block: parents and the quick path's string positions (16-bit), suffixes and
    // the quick path's string lengths (bytes). The stack lies in the bytes of the
    // positions, which the quick path gives up while it uses the stack.
    static constexpr uint32_t kTableBytes = kTableEntries * 2 * 2 + kTableEntries * 2;

private:
    enum class Step : uint8_t { Setup, FirstCode, Code, SubCode, Ended, NoMemory };

    template <class Path>
    CodecStatus Decode(BitInput& in, OutputWindow& out);
    bool ObtainTables();

    HeapBlock<uint8_t> tables_;
    uint16_t* parent_ = nullptr;  // a code's parent; 0xFFFF: free; bit 15 marks during a clear
    // Quick path: where the code's string lies in the window, written since the last
    // flush and the last partial clear (0xFFFF: nowhere known). Read for defined codes only.
    uint16_t* seen_ = nullptr;
    uint8_t* suffix_ = nullptr;  // a code's last byte
    // Quick path: the length of a code's string when it was defined, when below 256
    // (0: longer).
    uint8_t* length_ = nullptr;
    uint8_t* stack_ = nullptr;  // a string unwound, last byte at the end; the clear's marks
    bool quick_;
    Step step_ = Step::Setup;
    uint8_t codeSize_ = 9;
    uint8_t firstChar_ = 0;  // first byte of the string written last
    uint16_t oldCode_ = 0;   // the code read last
    uint16_t oldLength_ = 0;  // the length of the string written last
    bool oldKept_ = false;     // quick path: that string stays OldCode's until a clear
    uint16_t oldAt_ = 0;       // quick path: where that string lies in the window, when kept
    // Quick path: the window's first byte's place in the output while seen_ holds
    // positions in it; -1 after a clear has used seen_'s bytes.
    int64_t seenLap_ = -1;
    uint16_t stackLow_ = 0;  // quick path: the lowest stack byte used since then
    uint16_t nextFreeCode_ = 0;
    uint8_t search_ = 0;  // quick path: how it finds the next free code (FreeSearch)
    uint32_t top_ = kTableEntries;  // the string still to be written: stack[top_, kTableEntries)
};

}  // namespace drelvan::codec
