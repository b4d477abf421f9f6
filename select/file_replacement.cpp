/*
 * Drops whatever the replacement still holds, then looks the name up to choose between replacing
 * and creating.
 */
#include "select/file_replacement.h"

#include "select/output_files.h"

namespace drelvan {

uint16_t OpenOutputFile(FileHandle& file, const PathString& name, bool restorePaths, FileReplacement& replacement,
                        NameCharset charset) {
    // Otherwise a replacement left from an earlier file would still be pending after a plain
    // create.
    replacement.Discard();
    if (FindFirstFile(name.View(), charset)) return replacement.Begin(file, name, charset);
    return CreateOutputFile(file, name, restorePaths, charset);
}

}  // namespace drelvan
