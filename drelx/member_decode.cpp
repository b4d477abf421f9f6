/*
 * Runs one member through a chain: the source reads the archive range piece by piece, the decoder
 * fills the window from it, and each flush reaches the sink, which keeps CRC and count and writes
 * to the caller's output. Source and sink keep read failures, write failures and interrupts as
 * flags, which are looked at after the run to choose a single result.
 */
#include "drelx/member_decode.h"

#include "codec/bit_input.h"
#include "codec/crc32.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "drelx/interrupt_watch.h"

namespace drelx {
namespace {

namespace codec = drelvan::codec;

constexpr std::size_t kInputBytes = 65536;

// Every flush: Ctrl-C looked at, CRC and count kept, bytes passed on.
class CountingSink final : public codec::Sink {
public:
    CountingSink(MemberOutput& output, ProgressListener* progress) : output_(output), progress_(progress) {}

    // An interrupt is tested before CRC and count change, so the refused block is in neither. A
    // failed write comes after, so both then include bytes the output may not have taken.
    codec::SinkAnswer Take(const uint8_t* data, std::size_t size) override {
        if (InterruptWatch::Interrupted()) {
            interrupted_ = true;
            return {0, true};
        }
        codec::UpdateCrc(crc_, data, static_cast<uint32_t>(size));
        bytes_ += size;
        if (!output_.Write(data, size)) {
            failed_ = true;
            return {size, true};
        }
        if (progress_ != nullptr) progress_->Produced(bytes_);
        return {size, false};
    }

    // The complement finishes the CRC-32 that began with all ones; with no data it gives 0, the
    // CRC of an empty member.
    uint32_t Crc() const { return ~crc_; }
    uint64_t Bytes() const { return bytes_; }
    bool Failed() const { return failed_; }
    bool WasInterrupted() const { return interrupted_; }

private:
    MemberOutput& output_;
    ProgressListener* progress_;
    uint32_t crc_ = 0xFFFFFFFFu;
    uint64_t bytes_ = 0;
    bool failed_ = false;
    bool interrupted_ = false;
};

}  // namespace

// Once ended_ is set, later calls answer Ended even if a read had failed, so only ReadFailed still
// tells the two apart.
codec::Refill ArchiveRangeSource::RefillSpan() {
    if (ended_ || left_ == 0) {
        ended_ = true;
        Next = End = buffer_;
        return codec::Refill::Ended;
    }
    // Compared in 64 bits before the cast, so a large remainder is not cut. With 70000 bytes left
    // and a buffer of 65536, a full first read leaves 4464 for the next.
    const std::size_t want = left_ < capacity_ ? static_cast<std::size_t>(left_) : capacity_;
    const long long got = file_.ReadSomeAt(at_, buffer_, want);
    if (got <= 0) {
        ended_ = true;
        Next = End = buffer_;
        if (got < 0) {
            failed_ = true;
            failedByte_ = buffer_[0];
            return codec::Refill::Failed;
        }
        return codec::Refill::Ended;
    }
    at_ += got;
    left_ -= static_cast<uint64_t>(got);
    Next = buffer_;
    End = buffer_ + got;
    return codec::Refill::Got;
}

DecodeBuffers::DecodeBuffers() : Input(kInputBytes), Window(codec::kWindowSize) {}

DecodeOutcome DecodeMemberData(const ArchiveFile& file, const MemberEntry& member, int64_t dataOffset,
                               MemberOutput& output, DecodeBuffers& buffers, ProgressListener* progress) {
    ArchiveRangeSource source(file, dataOffset, member.CompressedSize, buffers.Input.data(), buffers.Input.size());
    CountingSink sink(output, progress);
    codec::OutputWindow window(buffers.Window.data(), sink);
    codec::BitInput bits(source);
    const codec::MemberParams params{member.Method, member.Flags, member.UncompressedSize};
    codec::MemberDecoder decoder(params, buffers.Heap);
    const codec::CodecStatus status = decoder.Run(bits, window);
    // Without this last flush, the output still in the window would be missing from CRC, count and
    // output.
    if (status == codec::CodecStatus::StreamEnd && window.Index > 0 && !window.Stopped()) window.Flush();

    DecodeOutcome outcome;
    outcome.Crc = sink.Crc();
    outcome.Bytes = sink.Bytes();
    // Causes are tested before effects: an interrupt or a failed write or read also cuts the data
    // short, and would otherwise pass for bad data or a wrong length. The flag is asked again so
    // that a signal after the last flush counts too.
    if (sink.WasInterrupted() || InterruptWatch::Interrupted()) {
        outcome.Result = DecodeResult::Interrupted;
    } else if (sink.Failed()) {
        outcome.Result = DecodeResult::OutputFailed;
    } else if (source.ReadFailed()) {
        outcome.Result = DecodeResult::ReadFailed;
    } else if (status == codec::CodecStatus::NoMemory) {
        outcome.Result = DecodeResult::NoMemory;
    } else if (status == codec::CodecStatus::InvalidData) {
        outcome.Result = DecodeResult::InvalidData;
    } else if (outcome.Bytes != member.UncompressedSize) {
        outcome.Result = DecodeResult::BadLength;
    } else if (outcome.Crc != member.Crc) {
        outcome.Result = DecodeResult::BadCrc;
    }
    return outcome;
}

const char* DecodeResultText(DecodeResult result) {
    switch (result) {
        case DecodeResult::Ok: return "ok";
        case DecodeResult::BadCrc: return "bad CRC";
        case DecodeResult::BadLength: return "wrong length";
        case DecodeResult::InvalidData: return "invalid compressed data";
        case DecodeResult::NoMemory: return "not enough memory";
        case DecodeResult::ReadFailed: return "the archive cannot be read";
        case DecodeResult::OutputFailed: return "the output cannot be written";
        case DecodeResult::Interrupted: return "interrupted";
    }
    // Reached only by a value outside the enumerators, each of which returns above.
    return "?";
}

}  // namespace drelx
