// The output window: decoded bytes collect in a block of 8193 bytes, which is handed
// to the sink each time it fills (and once more by the caller at the end). Byte k of
// a member's output is stored at Data[k % 8193] and the window is never cleared, so
// the last 8193 bytes produced are always there: Expand and Explode copy their
// matches from it. The block belongs to the caller.
//
// When the sink takes only part of a flush, the rest waits in the window: the
// decoder must write nothing more until Drain has handed it over (Open tells).
#pragma once

#include <cstdint>

#include "codec/sink.h"

namespace drelvan::codec {

inline constexpr uint32_t kWindowSize = 8193;

class OutputWindow {
public:
    OutputWindow(uint8_t* data, Sink& sink) : Data(data), sink_(sink) {}
    OutputWindow(const OutputWindow&) = delete;
    OutputWindow& operator=(const OutputWindow&) = delete;

    uint8_t* const Data;  // kWindowSize bytes
    uint32_t Index = 0;   // where the next byte goes; a flush happens when it reaches kWindowSize
    int64_t BytesOut = 0;  // bytes produced for the member so far

    // Appends one byte.
    void Put(uint8_t b) {
        Data[Index] = b;
        ++BytesOut;
        if (++Index == kWindowSize) Flush();
    }

    // Appends count bytes with the effect of count calls of Put: the same window
    // contents and a flush at the same points. bytes must not lie in Data. Stops
    // early, after a flush, when the window is no longer open; returns the count
    // written.
    uint32_t PutBytes(const uint8_t* bytes, uint32_t count) {
        uint32_t done = 0;
        while (done != count) {
            uint32_t piece = kWindowSize - Index;
            if (piece > count - done) piece = count - done;
            uint8_t* to = Data + Index;
            for (uint32_t i = 0; i < piece; ++i) to[i] = bytes[done + i];
            Index += piece;
            BytesOut += piece;
            done += piece;
            if (Index == kWindowSize) {
                Flush();
                if (!Open()) break;
            }
        }
        return done;
    }

    // Hands Data[0, Index) to the sink and sets Index to 0; the bytes stay as history.
    void Flush();

    // True while the decoder may write: every flushed byte has been taken and the
    // sink has not asked to stop.
    bool Open() const { return pendingFrom_ == pendingEnd_ && !stopped_; }
    // The sink asked to stop.
    bool Stopped() const { return stopped_; }
    // Offers the untaken rest of the last flush again; true when it is all taken
    // (the window is open again).
    bool Drain();

    // The sink the window flushes to (decoders without a window write to it directly).
    Sink& Target() { return sink_; }

private:
    Sink& sink_;
    uint32_t pendingFrom_ = 0;
    uint32_t pendingEnd_ = 0;
    bool stopped_ = false;
};

}  // namespace drelvan::codec
