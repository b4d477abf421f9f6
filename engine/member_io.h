// The input and output layer under the decoders: compressed bytes and bits in,
// decoded bytes out through the 8193-byte output window, with the CRC-32 and the
// progress hook. The per-byte paths are inline; only refills and flushes call out.
//
// Window invariant: output byte k of a member is stored at OutWindow[k % 8193] and
// the window is never cleared, so the last 8193 bytes produced are always there.
#pragma once

#include <cstdint>
#include <functional>

#include "codec/crc32.h"
#include "codec/sink.h"
#include "codec/source.h"
#include "engine/engine_state.h"
#include "support/heap.h"

namespace drelvan {

// Refills InBuffer and delivers its first byte, or marks the input exhausted.
void RefillInput(Engine& engine);

// Places the next compressed byte in CurrentByte, or sets InputExhausted.
inline void NextByte(Engine& e) {
    if (e.InIndex <= e.InCount) {
        e.CurrentByte = e.InBuffer[e.InIndex - 1];
        ++e.InIndex;
        return;
    }
    RefillInput(e);
}

// The next n (1 to 16) bits of the compressed data, least significant bit first.
inline uint16_t ReadBits(Engine& e, unsigned n) {
    if (e.BitsLeft == 0) {
        NextByte(e);
        e.BitsLeft = 8;
    }
    if (n < e.BitsLeft) {
        uint16_t value = static_cast<uint16_t>(e.CurrentByte & ((1u << n) - 1));
        e.CurrentByte = static_cast<uint8_t>(e.CurrentByte >> n);
        e.BitsLeft = static_cast<uint8_t>(e.BitsLeft - n);
        return value;
    }
    if (n == e.BitsLeft) {
        uint16_t value = e.CurrentByte;
        e.CurrentByte = 0;
        e.BitsLeft = 0;
        return value;
    }
    uint32_t value = e.CurrentByte;
    unsigned have = e.BitsLeft;
    // At most two more bytes: n is at most 16 and have is at least 1.
    for (;;) {
        NextByte(e);
        e.BitsLeft = 8;
        unsigned need = n - have;
        if (need < 8) {
            value |= static_cast<uint32_t>(e.CurrentByte & ((1u << need) - 1)) << have;
            e.CurrentByte = static_cast<uint8_t>(e.CurrentByte >> need);
            e.BitsLeft = static_cast<uint8_t>(8 - need);
            return static_cast<uint16_t>(value);
        }
        value |= static_cast<uint32_t>(e.CurrentByte) << have;
        have += 8;
        if (need == 8) {
            e.CurrentByte = 0;
            e.BitsLeft = 0;
            return static_cast<uint16_t>(value);
        }
    }
}

// Writes the bytes held in the window, folds them into the CRC and reports progress.
void FlushOutput(Engine& engine);

// Appends one decoded byte.
inline void PutByte(Engine& e, uint8_t b) {
    e.OutWindow[e.OutIndex] = b;
    ++e.BytesOut;
    if (++e.OutIndex == kOutWindowSize) FlushOutput(e);
}

// Appends count bytes with the effect of count calls of PutByte: the same window
// contents and a flush at the same points. bytes must not lie in OutWindow.
inline void PutBytes(Engine& e, const uint8_t* bytes, uint32_t count) {
    while (count != 0) {
        uint32_t piece = kOutWindowSize - e.OutIndex;
        if (piece > count) piece = count;
        uint8_t* to = e.OutWindow + e.OutIndex;
        for (uint32_t i = 0; i < piece; ++i) to[i] = bytes[i];
        e.OutIndex += piece;
        e.BytesOut += piece;
        bytes += piece;
        count -= piece;
        if (e.OutIndex == kOutWindowSize) FlushOutput(e);
    }
}

// Resets the member's input and output counters before a decoder runs.
void ResetMemberIo(Engine& engine);

// The member's compressed bytes as the codec's source: ArchiveFile read into
// InBuffer in blocks of at most 4096 bytes while BytesLeft lasts. A failed read
// leaves its DOS error in StatusCode; an archive that ends before BytesLeft is used
// up ends the input with no status of its own. Never pauses.
//
// With a cut given, it is asked before every read: true ends the input there (the
// decoding is then of no use to anyone, and ends soon).
class ArchiveSource final : public codec::Source {
public:
    explicit ArchiveSource(Engine& engine, const std::function<bool()>* cut = nullptr);
    codec::Refill RefillSpan() override;

private:
    Engine& e_;
    const std::function<bool()>* cut_;
};

// Writes one flush of count bytes to OutputFile and reports it to OnProgress with the
// member's bytes produced so far: 0, the write's DOS error, or ecUserAbort when the
// report is refused.
uint16_t WriteAndReport(Engine& engine, const uint8_t* data, uint32_t count, int64_t produced);

// A sink that counts the bytes it was handed.
class CountingSink : public codec::Sink {
public:
    int64_t Produced() const { return produced_; }

protected:
    CountingSink() = default;
    ~CountingSink() = default;
    int64_t produced_ = 0;
};

// The member's output file as the codec's sink: each flush is folded into RunningCrc,
// written to OutputFile and reported to OnProgress with the bytes produced so far.
// Each flush leaves its own result in StatusCode; after a failure (a write error or
// a refused OnProgress) BytesLeft is 0, so that the input ends once the bytes
// already read are used up. It never stops the decoder itself.
class OutputFileSink final : public CountingSink {
public:
    explicit OutputFileSink(Engine& engine) : e_(engine) {}
    // The sink of a member decoded again after its first `written` flushes were
    // written and reported already: those are only counted and folded into the CRC,
    // and when failure is not 0 the next one is taken as one whose writing or report
    // ended with that status.
    OutputFileSink(Engine& engine, uint32_t written, uint16_t failure)
        : e_(engine), skip_(written), failure_(failure) {}
    codec::SinkAnswer Take(const uint8_t* data, std::size_t size) override;

private:
    Engine& e_;
    uint32_t skip_ = 0;
    uint16_t failure_ = 0;
};

// Decodes the current member (CurrentHeader) from ArchiveFile through sink with the
// decoder's tables from heap, with the final flush; the result is in StatusCode. A cut
// is handed to the ArchiveSource.
void DecodeMemberThrough(Engine& engine, CountingSink& sink, Heap& heap, const std::function<bool()>* cut = nullptr);

// DecodeMember through an OutputFileSink, with tables from the process heap.
void DecodeMember(Engine& engine);

}  // namespace drelvan
