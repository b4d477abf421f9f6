// Member names as drelx shows them and makes files of: the whole stored name, code
// page 437 (or UTF-8 with flag bit 11) turned into UTF-8 in every locale, case kept;
// and the path below the target directory that a name stands for, which never leads
// out of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "drelx/archive_index.h"

namespace drelx {

// The stored name as UTF-8: a code page 437 name converted by the whole table, a
// name with flag bit 11 as stored (bytes that are no UTF-8 stay as they are).
std::string Utf8NameOf(const MemberEntry& member);

// True when every byte is below 0x80.
bool IsPlainAscii(std::string_view bytes);

// Text that is well-formed UTF-8: every byte that is no UTF-8 becomes U+FFFD.
std::string WellFormedUtf8(std::string_view text);

// A name that holds capital letters and no small ones (of ASCII), lower-cased;
// any other name as it is.
std::string LowerIfAllUpper(std::string_view name);

// A relative path below the target directory.
struct TargetPath {
    std::vector<std::string> Directories;  // components before the last
    std::string Leaf;                      // the last component (a directory's own name for one)
    bool StrippedRoot = false;             // a leading `/` or drive letter was dropped
};

// Splits name (`/` and `\` separate) into a target path: empty and `.` components
// are dropped, a leading drive letter and `/` are dropped (StrippedRoot). False, with
// why, for a `..` component, a NUL, or nothing left.
bool SplitTargetPath(std::string_view name, TargetPath& path, std::string& why);

// The path as text, components joined by `/`.
std::string JoinPath(const TargetPath& path);

}  // namespace drelx
