#include "capi/member_end.h"

#include "codec/member_decoder.h"
#include "drelvan/drelvan.h"

namespace drelvan::capi {

int CheckMember(int method, unsigned flags) {
    if (method < 0 || method > 0xFFFF || !codec::IsDecodableMethod(static_cast<uint16_t>(method))) {
        return DRELVAN_ERROR_METHOD;
    }
    if ((flags & 1u) != 0) return DRELVAN_ERROR_ENCRYPTED;
    return DRELVAN_OK;
}

bool UsedInputPastEnd(uint16_t method, codec::CodecStatus status, const codec::BitInput& in) {
    switch (method) {
        case codec::kMethodStored:
        case codec::kMethodShrunk:
            return false;
        case codec::kMethodDeflated:
            // Bits fetched past the end that are still held were never used, unless
            // the decoder failed on them: a block header or code looked at but not
            // taken might have been valid with the input that is missing.
            return in.Exhausted && (in.PastEndBits > in.Count || status == codec::CodecStatus::InvalidData);
        default:
            return in.Exhausted;
    }
}

int JudgeMemberEnd(uint16_t method, const MemberEnd& end, const codec::BitInput& in) {
    using codec::CodecStatus;
    if (end.ReadFailed) return DRELVAN_ERROR_READ;
    if (end.WriteStopped) return DRELVAN_ERROR_WRITE_STOPPED;
    if (end.Status == CodecStatus::NoMemory) return DRELVAN_ERROR_MEMORY;
    // A table that the heap could not give fails a deflate block as invalid data
    // (a table larger than any block is the data's fault and stays invalid data).
    if (end.Status == CodecStatus::InvalidData && end.HeapRefused) return DRELVAN_ERROR_MEMORY;
    // Input used past its end comes first: whatever the decoder made of the missing
    // bytes (too much output, invalid data) follows from the cut.
    if (UsedInputPastEnd(method, end.Status, in) || end.Status == CodecStatus::NeedInput) return DRELVAN_ERROR_INPUT_ENDED;
    if (end.Overflowed || end.Produced > end.Size || end.Status == CodecStatus::NeedOutput) {
        return DRELVAN_ERROR_OUTPUT_FULL;
    }
    if (end.Status == CodecStatus::InvalidData) return DRELVAN_ERROR_DATA;
    // Shrunk data end where the input does; a decoder that stopped earlier met a
    // limit of the format (an undefined code chain, a table overrun).
    if (method == codec::kMethodShrunk && !in.Exhausted) return DRELVAN_ERROR_DATA;
    if (end.Produced < end.Size) {
        return method == codec::kMethodStored || method == codec::kMethodShrunk ? DRELVAN_ERROR_INPUT_ENDED
                                                                                 : DRELVAN_ERROR_DATA;
    }
    return DRELVAN_OK;
}

}  // namespace drelvan::capi
