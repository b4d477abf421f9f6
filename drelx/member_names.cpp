/*
 * Turns stored name bytes into UTF-8 text and into path components for extraction. SplitTargetPath
 * refuses a name or reduces it to plain components, and JoinPath puts such components together
 * again with slashes. The functions keep no state between calls.
 */
#include "drelx/member_names.h"

#include "support/host_text.h"

namespace drelx {

std::string Utf8NameOf(const MemberEntry& member) {
    if (member.Utf8Name()) return member.StoredName;
    return drelvan::Cp437ToUtf8(member.StoredName);
}

bool IsPlainAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string WellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const drelvan::Utf8Char c = drelvan::DecodeUtf8(text, at);
        if (c.Status == drelvan::Utf8Char::Valid) {
            out.append(text.substr(at, c.Length));
        } else {
            drelvan::AppendUtf8(out, U'\uFFFD');
        }
        // Bad bytes are stepped over by the decoder's length as well, which must be at least 1 or
        // the loop would not end.
        at += c.Length;
    }
    return out;
}

std::string LowerIfAllUpper(std::string_view name) {
    bool upper = false;
    for (const char c : name) {
        // One small letter settles it: ReadMe stays, while README.TXT becomes readme.txt. Bytes
        // outside ASCII neither count nor change.
        if (c >= 'a' && c <= 'z') return std::string(name);
        if (c >= 'A' && c <= 'Z') upper = true;
    }
    std::string out(name);
    if (!upper) return out;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

bool SplitTargetPath(std::string_view name, TargetPath& path, std::string& why) {
    path = TargetPath{};
    if (name.find('\0') != std::string_view::npos) {
        why = "its name holds a NUL byte, which no file name can";
        return false;
    }
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        name.remove_prefix(2);
        path.StrippedRoot = true;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            const std::string_view part = name.substr(start, i - start);
            if (part.empty() && start == 0 && i < name.size()) path.StrippedRoot = true;
            // Refused even where the path would come back inside, as in a/../b, because components
            // are not resolved against each other.
            if (part == "..") {
                why = "its path leads out of the target directory (..)";
                return false;
            }
            if (!part.empty() && part != ".") parts.emplace_back(part);
            start = i + 1;
        }
    }
    // Names such as / or . end here, so back() below has a component to take.
    if (parts.empty()) {
        why = "its name is empty";
        return false;
    }
    path.Leaf = std::move(parts.back());
    parts.pop_back();
    path.Directories = std::move(parts);
    return true;
}

std::string JoinPath(const TargetPath& path) {
    std::string out;
    for (const std::string& d : path.Directories) out += d + "/";
    return out + path.Leaf;
}

}  // namespace drelx
