/*
 * Passes the source's bytes straight to the sink, span by span; the position in the source and
 * started_ outlast a pause, so a later Run goes on where the last one stopped.
 */
#include "codec/stored.h"

namespace drelvan::codec {

CodecStatus StoredDecoder::Run(Source& in, Sink& out) {
    for (;;) {
        if (in.Held() == 0) {
            if (!in.Gather(1)) return CodecStatus::NeedInput;
            if (in.Held() == 0) {
                const Refill refill = in.RefillSpan();
                if (refill == Refill::Failed) return CodecStatus::StreamEnd;
                if (refill == Refill::Ended) {
                    if (!started_) {
                        // Set before the call, so that a sink that stops here is not given the
                        // empty span again by another Run.
                        started_ = true;
                        if (out.Take(in.Next, 0).Stop) return CodecStatus::SinkStopped;
                    }
                    return CodecStatus::StreamEnd;
                }
            }
        }
        const SinkAnswer answer = out.Take(in.Next, in.Held());
        started_ = true;
        // Moves on before Stop is tested, so bytes taken by a stopping sink still count as
        // consumed. With 100 held and 60 taken, 40 stay for the next Run.
        in.Next += answer.Taken;
        if (answer.Stop) return CodecStatus::SinkStopped;
        if (in.Held() != 0) return CodecStatus::NeedOutput;
    }
}

}  // namespace drelvan::codec
