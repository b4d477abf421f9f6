#include "select/file_specs.h"

#include <new>

#include "support/heap.h"
#include "support/text.h"

namespace drelvan {
namespace {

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

template <std::size_t N>
bool MatchPattern(const FixedText<N>& pattern, const ShortString& padded) {
    for (std::size_t i = 0; i < pattern.Length(); ++i) {
        if (pattern[i] != '?' && pattern[i] != padded[i]) return false;
    }
    return true;
}

}  // namespace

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

void InitSpecList(SpecList& list) {
    list.Head = nullptr;
    list.Tail = nullptr;
}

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
    auto* node = new (block) SpecNode;
    node->Dir = dir;
    node->NamePattern = name;
    node->ExtPattern = ext;
    node->Next = nullptr;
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
    ShortString paddedName = PadToWidth(parts.Name, '\0', 8);
    ShortString paddedExt = PadToWidth(ext, '\0', 3);
    return MatchPattern(node.NamePattern, paddedName) && MatchPattern(node.ExtPattern, paddedExt);
}

bool MatchesAnySpec(const PathString& name, const SpecList& list) {
    if (list.Head == nullptr) return true;
    PathString converted = ConvertedName(name);
    for (const SpecNode* node = list.Head; node != nullptr; node = node->Next) {
        if (MatchSpec(converted, *node)) return true;
    }
    return false;
}

void FreeSpecList(SpecList& list) {
    SpecNode* node = list.Head;
    while (node != nullptr) {
        SpecNode* next = node->Next;
        ReleaseBlock(node->Dir, static_cast<uint32_t>(HeapText(node->Dir).size()) + 1);
        void* block = node;
        ReleaseBlock(block, sizeof(SpecNode));
        node = next;
    }
    InitSpecList(list);
}

}  // namespace drelvan
