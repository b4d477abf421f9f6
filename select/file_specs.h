// File specifications and their DOS-style wildcard matching: an 8-character name
// pattern, a 3-character extension pattern (`?` matches one character or none,
// `*` fills the rest with `?`) and an optional directory part that must match exactly.
#pragma once

#include "support/short_string.h"

namespace drelvan {

struct SpecNode {
    uint8_t* Dir = nullptr;  // heap text (CopyTextToHeap): directory part with its final `\` or `:`
    FixedText<8> NamePattern;
    FixedText<3> ExtPattern;
    SpecNode* Next = nullptr;
};

struct SpecList {
    SpecNode* Head = nullptr;
    SpecNode* Tail = nullptr;
};

struct SplitName {
    ShortString Dir;   // up to and including the last `\` or `:`, at most 67 characters
    ShortString Name;  // before the first `.`, at most 8 characters
    ShortString Ext;   // from the first `.` on, dot included, at most 4 characters
};
SplitName SplitPath(ShortString path);

void InitSpecList(SpecList& list);
// Parses spec and appends a node; false when memory ran out.
bool AddSpec(PathString spec, SpecList& list);
// name must be converted already (`/` to `\`, upper case).
bool MatchSpec(const PathString& name, const SpecNode& node);
// True when list is empty or any node matches name.
bool MatchesAnySpec(const PathString& name, const SpecList& list);
// Releases every node with its directory text.
void FreeSpecList(SpecList& list);

}  // namespace drelvan
