#include "select/output_files.h"

#include "support/text.h"

namespace drelvan {
namespace {

// Turns the next component of rest into a directory prefix; false when rest has no `\`.
// The root and a drive are never created: prefix just gains their separator.
bool NextDirectoryLevel(PathString& prefix, PathString& rest, bool& makeIt) {
    std::size_t slash = rest.View().find('\\');
    if (slash == std::string_view::npos) return false;
    ShortString grown = EnsureTrailingSeparator(ShortString(prefix.View()));
    grown.Append(rest.View().substr(0, slash));
    prefix = PathString(grown.View());
    rest = PathString(rest.View().substr(slash + 1));
    makeIt = !(prefix.Empty() || prefix.Last() == ':');
    if (!makeIt) prefix.Append('\\');
    return true;
}

}  // namespace

PathString MakeOutputBasePath(const PathString& path) {
    return PathString(EnsureTrailingSeparator(ShortString(path.View())).View());
}

uint16_t CreateOutputFile(FileHandle& file, const PathString& name, bool restorePaths, NameCharset charset) {
    PathString rest = name;
    PathString prefix;
    for (;;) {
        uint16_t status = CreateOrTruncate(file, name.View(), charset);
        if (status != dos::kPathNotFound || !restorePaths) return status;
        for (;;) {
            bool makeIt = false;
            if (!NextDirectoryLevel(prefix, rest, makeIt)) return status;
            if (!makeIt) continue;
            uint16_t made = MakeDirectory(prefix.View(), charset);
            if (made != 0 && made != dos::kAccessDenied) return made;
            break;
        }
    }
}

uint16_t CreateDirectoryPath(const PathString& dirName, NameCharset charset) {
    PathString rest = dirName;
    PathString prefix;
    bool makeIt = false;
    while (NextDirectoryLevel(prefix, rest, makeIt)) {
        if (!makeIt) continue;
        uint16_t made = MakeDirectory(prefix.View(), charset);
        if (made != 0 && made != dos::kAccessDenied) return made;
    }
    return 0;
}

}  // namespace drelvan
