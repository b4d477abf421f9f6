// Deflated data (method 8): stored, fixed-code and dynamic-code blocks decoded through
// a 32 KB history window of the decoder's own. Decoded bytes go into that window
// first and are handed on to the output window in pieces that end exactly where it
// flushes, so that a sink's failure or a pause takes effect at that byte.
//
// The decoder is a state machine over the block header, the stored block's length and
// bytes, the dynamic block's code lengths and the symbols: it stops before any step
// whose bits are not there yet and goes on at the next call. On every input it gives
// the bytes, the status and the input position of a decoder that fetches a byte
// whenever a field needs more bits than it holds, 16 bits at most per field (the byte
// model of BitInput).
#pragma once

#include <cstdint>

#include "codec/bit_input.h"
#include "codec/codec_status.h"
#include "codec/inflate_tables.h"
#include "codec/output_window.h"
#include "support/heap.h"

namespace drelvan::codec {

struct MemberParams;
enum class DecodePath : uint8_t;

inline constexpr uint32_t kInflateWindowSize = 32768;
// The window's heap block also holds the quick reader's tables of the current block:
// this many 4-byte entries.
inline constexpr uint32_t kWideEntries = (1u << kWideLiteralBits) + (1u << kWideDistanceBits);

class InflateDecoder {
public:
    // The member's params play no part: deflated data ends with its last block. On
    // the quick path, symbols are decoded by the quick reader wherever it can run.
    InflateDecoder(const MemberParams& params, Heap& heap, DecodePath path);
    ~InflateDecoder() { FreeTables(); }
    InflateDecoder(const InflateDecoder&) = delete;
    InflateDecoder& operator=(const InflateDecoder&) = delete;

    CodecStatus Run(BitInput& in, OutputWindow& out);

    // True when the member was stopped because block headers read from the repeated
    // last byte had started to cycle (a guard that no input is known to reach).
    bool StoppedCycling() const { return stoppedCycling_; }

    // What the symbol loop ends with.
    enum class SymbolsEnd : uint8_t { EndOfBlock, Invalid, NeedInput, OutputClosed, Fallback };

private:
    enum class Step : uint8_t {
        Start,
        Header,
        StoredLength,
        StoredBytes,
        Counts,
        CodeLengthLengths,
        CodeLengths,
        Symbols,
        Done,
    };

    // Decodes symbols with reader r until it or the block ends; the reader leaves
    // the bit input as the plain reader would.
    template <class Reader>
    SymbolsEnd DecodeSymbols(Reader r);
    // Decodes symbols with the quick reader (the block's wide tables) until it can no
    // longer run or the block ends; leaves the bit input as the plain reader would.
    SymbolsEnd DecodeQuick(BitInput& in, OutputWindow& out);
    // Where the quick reader goes on after a checkpoint: Stop 0, it ends with End.
    struct QuickResume {
        SymbolsEnd End;
        uint32_t Stop;
    };
    // The quick reader has reached its stop at w: hands the bytes on.
    [[gnu::noinline]] QuickResume QuickCheckpoint(BitInput& in, OutputWindow& out, uint32_t w);
    // A copy whose destination crosses the window's end (w on), a byte at a time.
    [[gnu::noinline]] void CopyAcrossTheEnd(uint32_t w, unsigned distance, unsigned length, const OutputWindow& out);
    // One step of the state machine; false when Run returns `status`.
    bool Advance(BitInput& in, OutputWindow& out, CodecStatus& status);
    bool StoredBytes(BitInput& in, OutputWindow& out, CodecStatus& status);
    bool CodeLengths(BitInput& in, CodecStatus& status);
    // Reads code lengths with a wide bit buffer while the span holds eight bytes, leaving
    // the bit input as the plain reading would; false when a repeat runs past the end.
    bool QuickCodeLengths(BitInput& in);
    bool Symbols(BitInput& in, OutputWindow& out, CodecStatus& status);
    bool BuildFixed();
    // True when the quick reader can run from here (its tables built or not yet tried).
    bool QuickCanRun(const BitInput& in, const OutputWindow& out) const;
    // Builds the quick reader's tables of the block (once, when it can first run).
    void BuildWide();
    // Hands the decoded bytes not yet given to out on; false when a flush on the way
    // left out closed or halted the input (nothing is handed on after that flush).
    bool Deliver(BitInput& in, OutputWindow& out);
    // What Run answers once Deliver has stopped.
    CodecStatus Closed(BitInput& in, OutputWindow& out);
    // Ends the current block (ok: it ended; else it failed); false when the member
    // ends with it.
    bool EndBlock(BitInput& in, bool ok, CodecStatus& status);
    CodecStatus Finish(CodecStatus status);
    void FreeTables();
    // Zeroes the window's bytes the member has not written yet (w on), before a copy
    // that may reach before the member's first byte.
    void ZeroUnwritten(uint32_t w, const OutputWindow& out);
    // The byte model's read of an n-bit field (0 to 16).
    static unsigned ReadField(BitInput& in, unsigned n) {
        in.Need(n);
        const unsigned value = in.Peek(n);
        in.Drop(n);
        return value;
    }

    Heap& heap_;
    const bool quick_;
    Step step_ = Step::Start;
    CodecStatus final_ = CodecStatus::StreamEnd;
    HeapBlock<uint8_t> window_;
    HeapBlock<uint16_t> lengths_;  // the code lengths of the current block
    DecodeEntry* literals_ = nullptr;
    DecodeEntry* distances_ = nullptr;
    DecodeEntry* lengthCode_ = nullptr;
    const uint32_t* wideLiterals_ = nullptr;  // null: no quick reader for this block
    const uint32_t* wideDistances_ = nullptr;
    bool wideTried_ = false;  // BuildWide has run for the current block
    unsigned lwidth_ = 0;
    unsigned dwidth_ = 0;
    unsigned cwidth_ = 0;
    uint32_t w_ = 0;         // where the next decoded byte goes in the window
    uint32_t moved_ = 0;     // the window's bytes before this have gone to the output window
    bool zeroed_ = false;    // the window's unwritten bytes are zero, or a whole window has been produced
    bool last_ = false;      // the current block carries the last-block flag
    bool fixed_ = false;     // the current block uses the fixed codes
    bool stoppedCycling_ = false;
    uint8_t positionsSeen_ = 0;  // bit positions of headers read from the repeated last byte
    uint32_t storedLeft_ = 0;
    unsigned nl_ = 0;
    unsigned nd_ = 0;
    unsigned nb_ = 0;
    unsigned index_ = 0;     // code lengths read so far
    unsigned previous_ = 0;  // the last code length read
    friend struct InflatePlainReader;
};

}  // namespace drelvan::codec
