/*
 * Turns wildcard specifications into a linked list of heap nodes and tests names against that
 * list. Adding converts the text, splits it into directory, name and extension, and expands the
 * wildcards; a specification typed in UTF-8 gets a second set of patterns in characters on the
 * same node. MatchesAnySpec then chooses per node which form to compare. Specifications and names
 * pass through the same conversion and the same length cuts, so both sides must change together.
 * The list owns its nodes and their directory texts until FreeSpecList.
 */
#include "select/file_specs.h"

#include <algorithm>
#include <new>
#include <string>

#include "support/heap.h"
#include "support/text.h"

namespace drelvan {
namespace {

// MatchSpec compares bytes as they are, so specification and name both have to come through here
// first for case and slash style not to matter.
PathString ConvertedName(const PathString& text) {
    ShortString s(text.View());
    for (std::size_t i = 0; i < s.Length(); ++i) {
        if (s[i] == '/') s[i] = '\\';
    }
    return PathString(UpperCaseCopy(s).View());
}

// The first `*` and every position after it up to width become `?`.
template <std::size_t N>
void ExpandStar(FixedText<N>& pattern) {
    std::size_t star = pattern.View().find('*');
    if (star == std::string_view::npos) return;
    pattern.SetLength(N);
    for (std::size_t i = star; i < N; ++i) pattern[i] = '?';
}

// Reads padded at each pattern position, so padded must be at least as long as the pattern.
// Characters beyond the pattern go unseen; the caller rejects longer names beforehand.
template <std::size_t N>
bool MatchPattern(const FixedText<N>& pattern, const ShortString& padded) {
    for (std::size_t i = 0; i < pattern.Length(); ++i) {
        if (pattern[i] != '?' && pattern[i] != padded[i]) return false;
    }
    return true;
}

// ---- Specifications and names in characters (typed on a UTF-8 host, flag-bit-11 names)

constexpr std::size_t kSpecCharacters = 79;

// A text as characters, with `/` turned into `\` and `a` to `z` upper-cased; bytes that
// are no UTF-8 are characters of their own (DecodeUtf8).
struct CharText {
    // Not initialised, so positions from N on must not be read.
    std::array<char32_t, kSpecCharacters> C;  // the first N hold the text
    std::size_t N = 0;
};

CharText ConvertedChars(std::string_view utf8) {
    CharText t;
    // i counts bytes and t.N counts characters; text beyond 79 characters is dropped.
    for (std::size_t i = 0; i < utf8.size() && t.N < t.C.size();) {
        Utf8Char c = DecodeUtf8(utf8, i);
        char32_t cp = c.CodePoint;
        if (cp == '/') cp = '\\';
        // Other letters keep their case, so `é` and `É` stay different in a character comparison.
        if (cp >= 'a' && cp <= 'z') cp = cp - 'a' + 'A';
        t.C[t.N++] = cp;
        i += c.Length;
    }
    return t;
}

// SplitPath in characters: the parts as ranges of the text, with the same cuts.
struct CharParts {
    std::size_t DirLength = 0;
    std::size_t NameStart = 0, NameLength = 0;
    std::size_t ExtStart = 0, ExtLength = 0;  // the extension part, dot included
};

CharParts SplitChars(const CharText& t) {
    CharParts p;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < t.N; ++i) {
        if (t.C[i] == '\\' || t.C[i] == ':') cut = i + 1;
    }
    // Just the stored directory is cut to 67; the name still starts at the full cut, so an
    // overlong directory does not shift it.
    p.DirLength = std::min<std::size_t>(cut, 67);
    std::size_t dot = cut;
    while (dot < t.N && t.C[dot] != '.') ++dot;
    p.NameStart = cut;
    p.NameLength = std::min<std::size_t>(dot - cut, 8);
    // The first dot after the directory decides: `README.TAR.GZ` gives the name `README` and the
    // extension part `.TAR`.
    if (dot < t.N) {
        p.ExtStart = dot;
        p.ExtLength = std::min<std::size_t>(t.N - dot, 4);
    }
    return p;
}

// ExpandStar in characters.
template <std::size_t N>
void ExpandStarChars(std::array<char32_t, N>& pattern, uint8_t& length) {
    auto end = pattern.begin() + length;
    auto star = std::find(pattern.begin(), end, U'*');
    if (star == end) return;
    std::fill(star, pattern.end(), U'?');
    length = static_cast<uint8_t>(N);
}

template <std::size_t N>
void SetPattern(std::array<char32_t, N>& pattern, uint8_t& length, const char32_t* from, std::size_t count) {
    length = static_cast<uint8_t>(std::min(count, N));
    std::copy(from, from + length, pattern.begin());
}

// Makes the patterns that MatchChars compares, with the defaults AddSpec uses for its own: a part
// that is absent accepts anything.
CharPatterns PatternsOf(const CharText& t) {
    CharParts p = SplitChars(t);
    CharPatterns c;
    SetPattern(c.Dir, c.DirLength, t.C.data(), p.DirLength);
    static constexpr char32_t kAny[8] = {U'?', U'?', U'?', U'?', U'?', U'?', U'?', U'?'};
    if (p.NameLength == 0) {
        SetPattern(c.Name, c.NameLength, kAny, 8);
    } else {
        SetPattern(c.Name, c.NameLength, t.C.data() + p.NameStart, p.NameLength);
    }
    if (p.ExtLength == 0) {
        SetPattern(c.Ext, c.ExtLength, kAny, 3);
    } else {
        SetPattern(c.Ext, c.ExtLength, t.C.data() + p.ExtStart + 1, p.ExtLength - 1);
    }
    ExpandStarChars(c.Name, c.NameLength);
    ExpandStarChars(c.Ext, c.ExtLength);
    return c;
}

// Pattern positions against the part's characters; past its end a part holds code 0.
template <std::size_t N>
bool MatchCharPattern(const std::array<char32_t, N>& pattern, std::size_t length, const CharText& t,
                      std::size_t start, std::size_t count) {
    for (std::size_t i = 0; i < length; ++i) {
        // The 0 past the end fits `?` but no ordinary pattern character, so `A?` matches both `A`
        // and `AB`, while `AB` does not match `A`.
        char32_t c = i < count ? t.C[start + i] : U'\0';
        if (pattern[i] != U'?' && pattern[i] != c) return false;
    }
    return true;
}

// MatchSpec in characters, for a name converted by ConvertedChars.
bool MatchChars(const CharText& name, const CharPatterns& c) {
    CharParts p = SplitChars(name);
    std::size_t extStart = p.ExtLength != 0 ? p.ExtStart + 1 : 0;
    std::size_t extLength = p.ExtLength != 0 ? p.ExtLength - 1 : 0;
    // MatchCharPattern stops at the pattern's end, so without this test the pattern `AB` would
    // accept `ABC`.
    if (p.NameLength > c.NameLength || extLength > c.ExtLength) return false;
    // An empty directory in the pattern accepts a name from any directory; otherwise length and
    // characters must agree, after the cut to 67 on both sides.
    if (c.DirLength != 0 &&
        (c.DirLength != p.DirLength || !std::equal(c.Dir.begin(), c.Dir.begin() + c.DirLength, name.C.begin()))) {
        return false;
    }
    return MatchCharPattern(c.Name, c.NameLength, name, p.NameStart, p.NameLength) &&
           MatchCharPattern(c.Ext, c.ExtLength, name, extStart, extLength);
}

}  // namespace

// `C:\SRC\LONGFILENAME.TEXT` yields `C:\SRC\`, `LONGFILE` and `.TEX`. SplitChars must keep making
// the same cuts.
SplitName SplitPath(ShortString path) {
    SplitName parts;
    std::string_view p = path.View();
    std::size_t cut = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\' || p[i] == ':') cut = i + 1;
    }
    parts.Dir = ShortString(p.substr(0, cut).substr(0, 67));
    std::string_view rest = p.substr(cut);
    std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) {
        parts.Name = ShortString(rest.substr(0, 8));
    } else {
        parts.Name = ShortString(rest.substr(0, dot).substr(0, 8));
        parts.Ext = ShortString(rest.substr(dot).substr(0, 4));
    }
    return parts;
}

// Releases nothing, so a filled list has to go through FreeSpecList instead.
void InitSpecList(SpecList& list) {
    list.Head = nullptr;
    list.Tail = nullptr;
}

// Appends one node, keeping the order of the calls. Both allocations come before the linking, so a
// false return leaves the list as it was.
bool AddSpec(PathString spec, SpecList& list) {
    PathString converted = ConvertedName(spec);
    SplitName parts = SplitPath(ShortString(converted.View()));
    uint8_t* dir = CopyTextToHeap(parts.Dir);
    if (dir == nullptr) return false;

    FixedText<8> name(parts.Name.Empty() ? std::string_view("????????") : parts.Name.View());
    FixedText<3> ext;
    if (parts.Ext.Empty()) {
        ext = FixedText<3>("???");
    } else {
        ext = FixedText<3>(parts.Ext.View().substr(1));
    }
    ExpandStar(name);
    ExpandStar(ext);

    void* block = nullptr;
    if (!TryAllocate(block, sizeof(SpecNode))) {
        // The program ends right after, but no block is left without an owner.
        ReleaseBlock(dir, static_cast<uint32_t>(parts.Dir.Length()) + 1);
        return false;
    }
    // Constructing in the raw block sets the member defaults, which AddTypedSpec may then
    // overwrite. FreeSpecList releases the block without a destructor call, so SpecNode must not
    // gain members that need one.
    auto* node = new (block) SpecNode;
    node->Dir = dir;
    node->NamePattern = name;
    node->ExtPattern = ext;
    node->Next = nullptr;
    // Tail is followed only when Head is set.
    if (list.Head == nullptr) {
        list.Head = node;
    } else {
        list.Tail->Next = node;
    }
    list.Tail = node;
    return true;
}

bool MatchSpec(const PathString& name, const SpecNode& node) {
    SplitName parts = SplitPath(ShortString(name.View()));
    ShortString ext(parts.Ext.Empty() ? std::string_view() : parts.Ext.View().substr(1));
    if (parts.Name.Length() > node.NamePattern.Length() || ext.Length() > node.ExtPattern.Length()) return false;
    std::string_view dir = HeapText(node.Dir);
    if (!dir.empty() && dir != parts.Dir.View()) return false;
    // Padding to the full pattern widths keeps each index in MatchPattern within the text, and
    // lets `?` match a position the name does not have.
    ShortString paddedName = PadToWidth(parts.Name, '\0', 8);
    ShortString paddedExt = PadToWidth(ext, '\0', 3);
    return MatchPattern(node.NamePattern, paddedName) && MatchPattern(node.ExtPattern, paddedExt);
}

bool AddTypedSpec(std::string_view typed, HostCharset charset, SpecList& list) {
    if (charset != HostCharset::Utf8) return AddSpec(PathString(typed), list);
    // The cut counts characters, not bytes, so it agrees with the limit in ConvertedChars.
    std::string_view spec = typed.substr(0, Utf8PrefixLength(typed, kSpecCharacters));
    std::string cp437;
    const bool inCodePage = Utf8ToCp437(spec, cp437);
    if (!AddSpec(PathString(inCodePage ? std::string_view(cp437) : std::string_view()), list)) return false;
    // AddSpec has just appended this node, so Tail is the one to complete.
    SpecNode& node = *list.Tail;
    node.TypedInUtf8 = true;
    node.InCodePage = inCodePage;
    node.Chars = PatternsOf(ConvertedChars(spec));
    return true;
}

// An empty list selects everything; otherwise the first node that matches ends the search.
bool MatchesAnySpec(const PathString& name, const SpecList& list, bool utf8Name) {
    if (list.Head == nullptr) return true;
    PathString converted = ConvertedName(name);
    CharText chars;
    bool charsMade = false;
    for (const SpecNode* node = list.Head; node != nullptr; node = node->Next) {
        if (node->TypedInUtf8 && utf8Name) {
            // Decoded from the unconverted name, since ConvertedChars does its own slash and case
            // changes, and at most once per call however many nodes need it.
            if (!charsMade) chars = ConvertedChars(name.View());
            charsMade = true;
            if (MatchChars(chars, node->Chars)) return true;
        } else if (node->TypedInUtf8 && !node->InCodePage) {
            continue;  // a character code page 437 lacks: no code-page name has it
        } else if (MatchSpec(converted, *node)) {
            return true;
        }
    }
    return false;
}

void FreeSpecList(SpecList& list) {
    SpecNode* node = list.Head;
    while (node != nullptr) {
        // Read before the node's block is released, because the link lives inside it.
        SpecNode* next = node->Next;
        // The size is worked out again from the text plus its end byte, and must equal what was
        // allocated for the heap's byte count to stay right.
        ReleaseBlock(node->Dir, static_cast<uint32_t>(HeapText(node->Dir).size()) + 1);
        void* block = node;
        ReleaseBlock(block, sizeof(SpecNode));
        node = next;
    }
    // Leaves a valid empty list, so a second call does nothing and new specifications can be
    // added.
    InitSpecList(list);
}

}  // namespace drelvan
