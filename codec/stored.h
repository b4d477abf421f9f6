// Stored data (method 0): the member's bytes are its output. Each span of the source
// goes to the sink as it is, without a window; an empty member gives the sink one
// empty span, so that a sink that reports progress reports it once.
#pragma once

#include "codec/codec_status.h"
#include "codec/sink.h"
#include "codec/source.h"

namespace drelvan::codec {

class StoredDecoder {
public:
    // Copies spans until the source ends or fails; pauses where the source has no
    // bytes for now or the sink no room.
    CodecStatus Run(Source& in, Sink& out);

private:
    bool started_ = false;  // a span (or the empty one) has gone to the sink
};

}  // namespace drelvan::codec
