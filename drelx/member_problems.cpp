/*
 * Turns a member's entry and the outcome of its decoding into the words and exit status to be
 * reported. UnsupportedReason needs the entry alone, while StatusOfDecode and DecodeProblem read
 * the same outcome, one for the status and the other for the text.
 */
#include "drelx/member_problems.h"

#include <cstdio>
#include <cstring>

#include "codec/member_decoder.h"
#include "drelx/listing.h"

namespace drelx {

std::string Hex8(uint32_t value) {
    // Eight digits and the closing zero: 0x1a2b gives 00001a2b, and no 32-bit value needs more.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string ErrnoText(int error) { return std::strerror(error); }

std::string UnsupportedReason(const MemberEntry& m) {
    // Encryption is tested first, so an encrypted member with an unsupported method is reported as
    // encrypted.
    if (m.Encrypted()) return "encrypted: skipped";
    if (!drelvan::codec::IsDecodableMethod(m.Method)) return "method " + MethodName(m.Method) + " is not supported: skipped";
    return {};
}

ExitStatus StatusOfDecode(const DecodeOutcome& outcome) {
    switch (outcome.Result) {
        case DecodeResult::Ok: return ExitStatus::Ok;
        case DecodeResult::Interrupted: return ExitStatus::Interrupted;
        default: return ExitStatus::Damaged;
    }
}

std::string DecodeProblem(const DecodeOutcome& outcome, const MemberEntry& m) {
    switch (outcome.Result) {
        case DecodeResult::BadCrc:
            return "bad CRC " + Hex8(outcome.Crc) + " (should be " + Hex8(m.Crc) + ")";
        case DecodeResult::BadLength:
            return "wrong length: " + std::to_string(outcome.Bytes) + " bytes (should be " +
                   std::to_string(m.UncompressedSize) + ")";
        default:
            return DecodeResultText(outcome.Result);
    }
}

uint64_t SelectedFileBytes(const ArchiveIndex& index, const std::vector<std::size_t>& selected) {
    uint64_t total = 0;
    for (const std::size_t i : selected) {
        // Sums the sizes the index states, so nothing is decoded here; each i must be a position
        // in index.Members.
        if (!index.Members[i].IsDirectory()) total += index.Members[i].UncompressedSize;
    }
    return total;
}

}  // namespace drelx
