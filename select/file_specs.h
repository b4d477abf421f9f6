// File specifications and their DOS-style wildcard matching: an 8-character name
// pattern, a 3-character extension pattern (`?` matches one character or none,
// `*` fills the rest with `?`) and an optional directory part that must match exactly.
//
// A specification typed on a UTF-8 host (AddTypedSpec) is matched in characters: against
// a member whose name is UTF-8 (flag bit 11) in UTF-8, against every other member in
// code page 437, into which it is converted; the 8.3 cuts count characters.
// SpecList and the list operations that callers use are in drelvan/file_specs.h.
#pragma once

#include <array>
#include <string_view>

#include "drelvan/file_specs.h"
#include "support/host_text.h"
#include "support/short_string.h"

namespace drelvan {

// A specification's parts in characters, for names that are UTF-8.
struct CharPatterns {
    std::array<char32_t, 67> Dir{};  // with its final `\` or `:`; empty: any directory
    std::array<char32_t, 8> Name{};
    std::array<char32_t, 3> Ext{};
    uint8_t DirLength = 0;
    uint8_t NameLength = 0;
    uint8_t ExtLength = 0;
};

struct SpecNode {
    uint8_t* Dir = nullptr;  // heap text (CopyTextToHeap): directory part with its final `\` or `:`
    FixedText<8> NamePattern;
    FixedText<3> ExtPattern;
    SpecNode* Next = nullptr;
    // Typed on a UTF-8 host: the fields above hold the code page 437 form, Chars the
    // specification in characters. InCodePage is false when a character of it is not
    // in code page 437 (or it is no UTF-8): it then matches no code-page name.
    bool TypedInUtf8 = false;
    bool InCodePage = true;
    CharPatterns Chars;
};


struct SplitName {
    ShortString Dir;   // up to and including the last `\` or `:`, at most 67 characters
    ShortString Name;  // before the first `.`, at most 8 characters
    ShortString Ext;   // from the first `.` on, dot included, at most 4 characters
};
SplitName SplitPath(ShortString path);

// name must be converted already (`/` to `\`, upper case).
bool MatchSpec(const PathString& name, const SpecNode& node);

}  // namespace drelvan
