// What a decoder call ends with. A decoder runs until one of these holds; after
// NeedInput or NeedOutput it goes on at the next call exactly where it stopped.
#pragma once

#include <cstdint>

namespace drelvan::codec {

enum class CodecStatus : uint8_t {
    StreamEnd,    // the member's data is decoded (or its input is exhausted)
    NeedInput,    // the source has no more bytes for now and has not ended
    NeedOutput,   // the sink has no room for now
    InvalidData,  // the data breaks the method's format (deflate's invalid blocks)
    NoMemory,     // a table or window could not be had
    SinkStopped,  // the sink asked the decoder to stop
};

// A short English text for a status, for messages and tests.
const char* CodecStatusText(CodecStatus status);

}  // namespace drelvan::codec
