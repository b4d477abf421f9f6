// Shell-style member patterns: `*` any run of characters, `?` one character, `[...]`
// one of a set (ranges a-z, `!` or `^` first for the complement). Patterns are
// matched against a member's whole stored path: `*` and `?` also match `/`, and `\`
// in the pattern and in the name is read as `/`. Characters are UTF-8 code points; a
// byte that is no UTF-8 stands for itself.
#pragma once

#include <string_view>

namespace drelx {

// caseBlind: letters of ASCII and Latin-1 match in either case.
bool MatchPattern(std::string_view pattern, std::string_view name, bool caseBlind);

}  // namespace drelx
