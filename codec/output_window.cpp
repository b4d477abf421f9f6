/*
 * Hands the window's bytes to the sink and keeps the range not taken, [pendingFrom_, pendingEnd_),
 * for Drain to offer again.
 */
#include "codec/output_window.h"

namespace drelvan::codec {

void OutputWindow::Flush() {
    const uint32_t count = Index;
    Index = 0;
    const SinkAnswer answer = sink_.Take(Data, count);
    if (answer.Stop) stopped_ = true;
    if (answer.Taken < count) {
        // With 5000 of 8193 bytes taken, [5000, 8193) waits in Data, where output written from
        // Index 0 on could overwrite it.
        pendingFrom_ = static_cast<uint32_t>(answer.Taken);
        pendingEnd_ = count;
    }
}

bool OutputWindow::Drain() {
    while (pendingFrom_ != pendingEnd_ && !stopped_) {
        const SinkAnswer answer = sink_.Take(Data + pendingFrom_, pendingEnd_ - pendingFrom_);
        pendingFrom_ += static_cast<uint32_t>(answer.Taken);
        if (answer.Stop) stopped_ = true;
        if (answer.Taken == 0) break;
    }
    if (pendingFrom_ == pendingEnd_) pendingFrom_ = pendingEnd_ = 0;
    return Open();
}

}  // namespace drelvan::codec
