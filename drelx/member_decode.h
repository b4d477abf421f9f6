// One member's data through the codec: its compressed bytes read from the archive
// file, decoded by the codec's MemberDecoder, and every flush handed to an output
// (a file, standard output, or nothing for a test) with the CRC-32 and the byte count
// kept on the way.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/sink.h"
#include "codec/source.h"
#include "drelx/archive_file.h"
#include "drelx/archive_index.h"
#include "support/heap.h"

namespace drelx {

// Where decoded bytes go. Write answers false to stop the member (a failed write).
class MemberOutput {
public:
    MemberOutput(const MemberOutput&) = delete;
    MemberOutput& operator=(const MemberOutput&) = delete;
    virtual bool Write(const uint8_t* data, std::size_t size) = 0;

protected:
    MemberOutput() = default;
    ~MemberOutput() = default;
};

// Told of the bytes produced, after every flush.
class ProgressListener {
public:
    ProgressListener(const ProgressListener&) = delete;
    ProgressListener& operator=(const ProgressListener&) = delete;
    virtual void Produced(uint64_t bytes) = 0;

protected:
    ProgressListener() = default;
    ~ProgressListener() = default;
};

// A member's compressed bytes, [offset, offset + size) of the archive, through a
// buffer of the caller's.
class ArchiveRangeSource final : public drelvan::codec::Source {
public:
    ArchiveRangeSource(const ArchiveFile& file, int64_t offset, uint64_t size, uint8_t* buffer, std::size_t capacity)
        : Source(false), file_(file), at_(offset), left_(size), buffer_(buffer), capacity_(capacity) {
        Next = End = buffer_;
    }
    drelvan::codec::Refill RefillSpan() override;
    bool ReadFailed() const { return failed_; }

private:
    const ArchiveFile& file_;
    int64_t at_;
    uint64_t left_;
    uint8_t* buffer_;
    std::size_t capacity_;
    bool failed_ = false;
    bool ended_ = false;
};

enum class DecodeResult {
    Ok,
    BadCrc,
    BadLength,     // a different number of bytes than the member's size
    InvalidData,   // the method's format is broken
    NoMemory,
    ReadFailed,    // the archive could not be read
    OutputFailed,  // the output refused a write
    Interrupted,   // Ctrl-C
};

struct DecodeOutcome {
    DecodeResult Result = DecodeResult::Ok;
    uint32_t Crc = 0;
    uint64_t Bytes = 0;
};

// The blocks one run reuses for every member: input buffer, output window, heap.
struct DecodeBuffers {
    DecodeBuffers();
    std::vector<uint8_t> Input;
    std::vector<uint8_t> Window;
    drelvan::Heap Heap;
};

// Decodes a member whose data starts at dataOffset into output. The method must be
// one the codec decodes.
DecodeOutcome DecodeMemberData(const ArchiveFile& file, const MemberEntry& member, int64_t dataOffset,
                               MemberOutput& output, DecodeBuffers& buffers, ProgressListener* progress);

// A short text for an outcome that is not Ok.
const char* DecodeResultText(DecodeResult result);

}  // namespace drelx
