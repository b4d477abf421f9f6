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
// after each. Returns 0 with the file open and empty, or the DOS error of the last step.
// charset tells how the name's characters reach the host (platform.h); the directories
// made are starts of the name and take the same.
uint16_t CreateOutputFile(FileHandle& file, const PathString& name, bool restorePaths, NameCharset charset = {});

// Makes the directory dirName (ending in `\`) and every missing one above it.
// An existing directory counts as made. Returns 0 or the DOS error of the step that failed.
uint16_t CreateDirectoryPath(const PathString& dirName, NameCharset charset = {});

}  // namespace drelvan
