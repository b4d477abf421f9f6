// The target directory and the creation of output files, with the directories
// above them made one level at a time when they are missing.
#pragma once

#include <cstdint>

#include "support/platform.h"
#include "support/short_string.h"

namespace drelvan {

// The base path put in front of every output name: empty, or ending in `\` or `:`.
PathString MakeOutputBasePath(const PathString& path);

// Creates or truncates file under name. When the path is not found and restorePaths
// is set, makes the missing directories from the outermost inwards, retrying the file
// after each; `\` and `/` both separate them. Returns 0 with the file open and empty,
// or the DOS error of the last step; 5 at once for a name that is empty or ends in a
// separator, which can only name a directory. charset tells how the name's characters
// reach the host (platform.h); the directories made are starts of the name and take
// the same.
uint16_t CreateOutputFile(FileHandle& file, const PathString& name, bool restorePaths, NameCharset charset = {});

// Makes the directory dirName (with or without a final separator) and every missing
// one above it. An existing directory counts as made; a file standing in its place is
// 5. Returns 0 or the DOS error of the step that failed.
uint16_t CreateDirectoryPath(const PathString& dirName, NameCharset charset = {});

}  // namespace drelvan
