#include "select/file_replacement.h"

#include "select/output_files.h"

namespace drelvan {

uint16_t OpenOutputFile(FileHandle& file, const PathString& name, bool restorePaths, FileReplacement& replacement) {
    replacement.Discard();
    if (FindFirstFile(name.View())) return replacement.Begin(file, name);
    return CreateOutputFile(file, name, restorePaths);
}

}  // namespace drelvan
