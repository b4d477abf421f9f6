#include "engine/member_io.h"

#include <algorithm>

#include "codec/bit_input.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "support/heap.h"

namespace drelvan {

void RefillInput(Engine& e) {
    if (e.BytesLeft <= 0) {
        e.InputExhausted = true;
        e.InIndex = e.InCount + 1;
        return;
    }
    uint32_t want = static_cast<uint32_t>(std::min<int64_t>(e.BytesLeft, kInBufferSize));
    uint32_t got = 0;
    e.StatusCode = ReadBlock(e.ArchiveFile, e.InBuffer, want, got);
    if (e.StatusCode != 0) {
        // A failed read ends the member's input: no later byte request reads again, so
        // the read error stays the member's status (the first error wins).
        got = 0;
        e.BytesLeft = 0;
    }
    e.InCount = got;
    e.InputExhausted = e.StatusCode != 0;
    if (e.StatusCode == 0 && got == 0) {
        // The archive ends before the member's compressed size is used up: the input
        // is exhausted, with no status of its own; the CRC judges the member.
        e.BytesLeft = 0;
        e.InputExhausted = true;
        e.InIndex = 1;
        return;
    }
    e.BytesLeft -= got;
    e.CurrentByte = e.InBuffer[0];
    e.InIndex = 2;
}

void FlushOutput(Engine& e) {
    codec::UpdateCrc(e.RunningCrc, e.OutWindow, e.OutIndex);
    e.StatusCode = WriteBlock(e.OutputFile, e.OutWindow, e.OutIndex);
    e.OutIndex = 0;
    if (e.StatusCode == 0 && e.OnProgress &&
        !e.OnProgress(static_cast<uint32_t>(e.BytesOut), e.CurrentHeader.UncompressedSize)) {
        e.StatusCode = ecUserAbort;
    }
    if (e.StatusCode != 0) e.BytesLeft = 0;
}

void ResetMemberIo(Engine& e) {
    e.BitsLeft = 0;
    e.CurrentByte = 0;
    e.InCount = 0;
    e.BytesLeft = e.CurrentHeader.CompressedSize;
    e.InIndex = kInBufferSize + 1;
    e.BytesOut = 0;
    e.OutIndex = 0;
    e.RunningCrc = 0xFFFFFFFF;
    e.InputExhausted = false;
}

ArchiveSource::ArchiveSource(Engine& engine, const std::function<bool()>* cut)
    : Source(false), e_(engine), cut_(cut) {
    Next = End = e_.InBuffer;
}

codec::Refill ArchiveSource::RefillSpan() {
    if (e_.BytesLeft <= 0) return codec::Refill::Ended;
    if (cut_ != nullptr && (*cut_)()) {
        e_.BytesLeft = 0;
        Next = End = e_.InBuffer;
        return codec::Refill::Ended;
    }
    const auto want = static_cast<uint32_t>(std::min<int64_t>(e_.BytesLeft, kInBufferSize));
    uint32_t got = 0;
    e_.StatusCode = ReadBlock(e_.ArchiveFile, e_.InBuffer, want, got);
    e_.InCount = e_.StatusCode != 0 ? 0 : got;
    if (e_.StatusCode != 0) {
        // A failed read ends the member's input: no later request reads again, so the
        // read error stays the member's status (the first error wins).
        e_.BytesLeft = 0;
        failedByte_ = e_.InBuffer[0];
        Next = End = e_.InBuffer;
        return codec::Refill::Failed;
    }
    if (got == 0) {
        // The archive ends before the member's compressed size is used up: the input
        // is exhausted, with no status of its own; the CRC judges the member.
        e_.BytesLeft = 0;
        Next = End = e_.InBuffer;
        return codec::Refill::Ended;
    }
    // A short read means the archive has ended: the next refill reads nothing.
    e_.BytesLeft = got < want ? 0 : e_.BytesLeft - got;
    Next = e_.InBuffer;
    End = e_.InBuffer + got;
    return codec::Refill::Got;
}

uint16_t WriteAndReport(Engine& e, const uint8_t* data, uint32_t count, int64_t produced) {
    uint16_t status = WriteBlock(e.OutputFile, data, count);
    if (status != 0 || !e.OnProgress) return status;
    return e.OnProgress(static_cast<uint32_t>(produced), e.CurrentHeader.UncompressedSize) ? 0 : ecUserAbort;
}

codec::SinkAnswer OutputFileSink::Take(const uint8_t* data, std::size_t size) {
    const auto count = static_cast<uint32_t>(size);
    codec::UpdateCrc(e_.RunningCrc, data, count);
    produced_ += count;
    if (skip_ != 0) {
        --skip_;
        e_.StatusCode = 0;
        return {size, false};
    }
    if (failure_ != 0) {
        e_.StatusCode = failure_;
        failure_ = 0;
    } else {
        e_.StatusCode = WriteAndReport(e_, data, count, produced_);
    }
    if (e_.StatusCode != 0) e_.BytesLeft = 0;
    return {size, false};
}

void DecodeMemberThrough(Engine& e, CountingSink& sink, Heap& heap, const std::function<bool()>* cut) {
    ArchiveSource source(e, cut);
    codec::OutputWindow window(e.OutWindow, sink);
    codec::BitInput bits(source, &e.StatusCode);
    const codec::MemberParams params{e.CurrentHeader.Method, e.CurrentHeader.Flags, e.CurrentHeader.UncompressedSize};
    codec::MemberDecoder decoder(params, heap);
    switch (decoder.Run(bits, window)) {
        case codec::CodecStatus::NoMemory:
            e.StatusCode = dos::kInsufficientMemory;
            break;
        case codec::CodecStatus::InvalidData:
            if (e.StatusCode == 0) e.StatusCode = ecFormatError;
            break;
        default:
            // The archive and the output file never pause or stop a decoder.
            break;
    }
    if (window.Index > 0 && e.StatusCode == 0) window.Flush();
    e.BytesOut = params.Method == codec::kMethodStored ? sink.Produced() : window.BytesOut;
    e.OutIndex = 0;
    e.InputExhausted = bits.Exhausted;
    e.InIndex = static_cast<uint32_t>(source.Next - e.InBuffer) + 1;
}

void DecodeMember(Engine& e) {
    OutputFileSink sink(e);
    DecodeMemberThrough(e, sink, ProcessHeap());
}

}  // namespace drelvan
