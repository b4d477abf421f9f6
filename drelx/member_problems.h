// What went wrong with a member, as drelx says it, and the status it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drelx/archive_index.h"
#include "drelx/exit_status.h"
#include "drelx/member_decode.h"

namespace drelx {

// Eight lower-case hexadecimal digits.
std::string Hex8(uint32_t value);
// The text of an errno.
std::string ErrnoText(int error);
// Why a member cannot be decoded here (its method or its encryption); empty when it can.
std::string UnsupportedReason(const MemberEntry& m);
// 0, 80 for Ctrl-C, else 2.
ExitStatus StatusOfDecode(const DecodeOutcome& outcome);
// What a decoding that did not end well found ("bad CRC 12345678 (should be ...)").
std::string DecodeProblem(const DecodeOutcome& outcome, const MemberEntry& m);
// The bytes the selected file members decode to.
uint64_t SelectedFileBytes(const ArchiveIndex& index, const std::vector<std::size_t>& selected);

}  // namespace drelx
