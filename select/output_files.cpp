#include "select/output_files.h"

#include "support/text.h"

namespace drelvan {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Finds the next directory level of name at or after from: end receives the position of
// the separator that ends it and from moves past that separator; false (from unchanged)
// when no separator is left. Both `\` and `/` separate levels. makeIt is false for the levels that are
// never created: the root (the name begins with a separator), a drive such as C:, and an
// empty component between two separators.
bool NextDirectoryLevel(std::string_view name, std::size_t& from, std::size_t& end, bool& makeIt) {
    std::size_t start = from;
    std::size_t at = start;
    while (at < name.size() && !IsSeparator(name[at])) ++at;
    if (at == name.size()) return false;
    end = at;
    from = at + 1;
    makeIt = end > start && name[end - 1] != ':';
    return true;
}

}  // namespace

PathString MakeOutputBasePath(const PathString& path) {
    return PathString(EnsureTrailingSeparator(ShortString(path.View())).View());
}

uint16_t CreateOutputFile(FileHandle& file, const PathString& name, bool restorePaths, NameCharset charset) {
    // An empty name, or one that ends in a separator, names a directory: never a file.
    if (name.Empty() || IsSeparator(name.Last())) return dos::kAccessDenied;
    std::size_t from = 0;
    for (;;) {
        uint16_t status = CreateOrTruncate(file, name.View(), charset);
        if (status != dos::kPathNotFound || !restorePaths) return status;
        for (;;) {
            std::size_t end = 0;
            bool makeIt = false;
            if (!NextDirectoryLevel(name.View(), from, end, makeIt)) return status;
            if (!makeIt) continue;
            uint16_t made = MakeDirectory(name.View().substr(0, end), charset);
            if (made != 0 && made != dos::kAccessDenied) return made;
            break;
        }
    }
}

uint16_t CreateDirectoryPath(const PathString& dirName, NameCharset charset) {
    std::string_view name = dirName.View();
    std::size_t from = 0;
    std::size_t end = 0;
    bool makeIt = false;
    uint16_t last = 0;  // the result of the last level made
    while (NextDirectoryLevel(name, from, end, makeIt)) {
        if (!makeIt) continue;
        last = MakeDirectory(name.substr(0, end), charset);
        if (last != 0 && last != dos::kAccessDenied) return last;
    }
    // The last level, when the name does not end in a separator (the cut to 79
    // characters can take it away).
    if (from < name.size()) {
        last = MakeDirectory(name, charset);
        if (last != 0 && last != dos::kAccessDenied) return last;
    }
    // Access denied means that an entry of that name exists: a file in the way of the
    // directory fails as access denied.
    if (last == dos::kAccessDenied && !FindDirectory(name, charset)) return dos::kAccessDenied;
    return 0;
}

}  // namespace drelvan
