/*
 * Maps each decoder status to a fixed English text in static storage.
 */
#include "codec/codec_status.h"

namespace drelvan::codec {

const char* CodecStatusText(CodecStatus status) {
    switch (status) {
        case CodecStatus::StreamEnd:
            return "end of stream";
        case CodecStatus::NeedInput:
            return "input used up for now";
        case CodecStatus::NeedOutput:
            return "output room used up";
        case CodecStatus::InvalidData:
            return "invalid data";
        case CodecStatus::NoMemory:
            return "no memory";
        case CodecStatus::SinkStopped:
            return "stopped by the sink";
    }
    // Reached only by a value that is no enumerator; the switch has no default, so compilers can
    // warn when a new status lacks a case.
    return "unknown status";
}

}  // namespace drelvan::codec
