/*
 * Turns one argument into archive paths, trying the literal name, then the two suffixes, then the
 * wildcard, and stopping at the first that exists. A file with * in its name is therefore found
 * before the pattern is.
 */
#include "drelx/archive_names.h"

#include <glob.h>
#include <sys/stat.h>

namespace drelx {
namespace {

bool Exists(const std::string& path) {
    struct stat st = {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::string> ResolveArchives(const std::string& argument) {
    if (Exists(argument)) return {argument};
    for (const char* extension : {".zip", ".ZIP"}) {
        if (Exists(argument + extension)) return {argument + extension};
    }
    std::vector<std::string> found;
    if (argument.find_first_of("*?[") == std::string::npos) return found;
    glob_t matches = {};
    if (glob(argument.c_str(), 0, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
            struct stat st = {};
            // Directories are dropped from matches only; one named outright is returned.
            if (stat(matches.gl_pathv[i], &st) == 0 && !S_ISDIR(st.st_mode)) found.emplace_back(matches.gl_pathv[i]);
        }
    }
    globfree(&matches);
    return found;
}

}  // namespace drelx
