// Replacing an existing file so that the old one survives every failure: the new
// contents go to a temporary file beside it, and only a commit, after that file was
// closed without error, puts them in the old file's place. Any front end may use it;
// it knows nothing of the engine or its hooks.
//
//     FileReplacement replacement;
//     uint16_t status = OpenOutputFile(file, name, restorePaths, replacement);
//     ... write file; then, whatever happened: CloseFile(file) ...
//     if (replacement.Pending()) {
//         if (keep) status = replacement.Commit(); else replacement.Discard();
//     } else if (!keep) DeleteFile(name);
//
// The caller decides after closing whether the new contents take the old file's
// place: a front end that keeps a member with a bad CRC commits, one that would rather
// keep the old file discards. Ctrl-C before the commit, and the owner going away
// without one, remove the temporary file and leave the old file as it was.
#pragma once

#include <cstdint>

#include "support/platform.h"
#include "support/short_string.h"

namespace drelvan {

class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement() = default;  // an uncommitted temporary file is removed

    // Opens file, empty, for the new contents of the existing regular file name (a DOS
    // name, found case-blind). 0; 2 when no regular file of that name exists; 5 when it
    // may not be written or no temporary file can be made beside it (the old file is
    // untouched then); 4 when too many files are open.
    // charset tells how the name's characters reach the host (platform.h).
    uint16_t Begin(FileHandle& file, const PathString& name, NameCharset charset = {}) {
        return temporary_.Create(file, name.View(), charset);
    }
    // True from a successful Begin until Commit or Discard.
    bool Pending() const { return temporary_.Exists(); }
    // With the file closed: the new contents take the old file's place, under the host
    // name the case-blind lookup found. 0 or the DOS error of the rename, which leaves
    // the old file as it was. Nothing is pending afterwards.
    uint16_t Commit() { return temporary_.Replace(); }
    // Drops the new contents; the old file stays exactly as it was.
    void Discard() { temporary_.Remove(); }

private:
    TemporaryFile temporary_;
};

// Opens file for writing under name: an existing regular file is replaced through
// replacement (which the caller commits or discards after closing the file); any other
// name (a new file, the null device) is created as CreateOutputFile does, with the
// missing directories made while restorePaths is set. 0 or a DOS error.
uint16_t OpenOutputFile(FileHandle& file, const PathString& name, bool restorePaths, FileReplacement& replacement,
                        NameCharset charset = {});

}  // namespace drelvan
