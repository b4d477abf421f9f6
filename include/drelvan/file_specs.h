// Member patterns, as the command line's file patterns: which members a scan or an
// extraction selects. A pattern is DOS-style: an optional directory part (matched
// exactly, `/` = `\`), a name pattern of up to 8 and an extension pattern of up to 3
// characters; `?` matches one character or none, `*` turns the rest of its part into
// `?`; README matches any extension, "README." only none; matching is case-blind. An
// empty list selects every member. The caller owns a list; the engine only reads it.
// Like the rest of the C++ engine, a list and the calls on it belong to one thread at
// a time.
#pragma once

#include <string_view>

#include "drelvan/export.h"
#include "drelvan/fixed_text.h"
#include "drelvan/host_charset.h"

namespace drelvan {

// One pattern of a list; its fields are the engine's own.
struct SpecNode;

// A list of patterns, in the order they were added.
struct SpecList {
    SpecNode* Head = nullptr;  // first pattern, or null when the list is empty
    SpecNode* Tail = nullptr;  // last pattern, or null when the list is empty
};

// Makes list empty (without releasing anything it held: see FreeSpecList).
DRELVAN_API void InitSpecList(SpecList& list);
// Appends one pattern (at most 79 characters of it count); false when memory ran
// out, and the list is unchanged.
DRELVAN_API bool AddSpec(PathString spec, SpecList& list);
// Appends a pattern as the user typed it: on a UTF-8 host it matches UTF-8 names
// in characters and code page 437 names in that code page; elsewhere it is AddSpec.
DRELVAN_API bool AddTypedSpec(std::string_view typed, HostCharset charset, SpecList& list);
// True when list is empty or any pattern matches name (upper case, `\`
// separators); utf8Name tells that name is UTF-8 (flag bit 11).
DRELVAN_API bool MatchesAnySpec(const PathString& name, const SpecList& list, bool utf8Name = false);
// Releases every pattern; the list is empty afterwards.
DRELVAN_API void FreeSpecList(SpecList& list);

}  // namespace drelvan
