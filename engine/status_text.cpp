// Texts of the engine's status values, for callers that report a status in words.
#include "drelvan/status.h"

namespace drelvan {

// The remainder drops the EntryClass that the extraction driver adds to some codes, so ecBadCrc
// and ecBadCrc + EntryClass give the same text, and an exact multiple of EntryClass reads as "ok".
// The result is a string literal, which the caller must not free.
const char* StatusText(uint16_t status) {
    switch (status % EntryClass) {
        case 0: return "ok";
        case ecUserAbort: return "aborted by the progress hook";
        case ecNoMatchingFiles: return "no member matches";
        // Also reported when the low byte of the member's VersionNeeded is above 20, even if its
        // method has a decoder.
        case ecUnknownMethod: return "unsupported compression method";
        case ecEncrypted: return "encrypted member";
        case ecBadCrc: return "CRC error";
        case ecCannotCreate: return "cannot create the output file";
        case ecFormatError: return "ZIP format error";
        case ecNotZipFile: return "not a ZIP archive";
        case dos::kFileNotFound: return "file not found";
        case dos::kPathNotFound: return "path not found";
        case dos::kTooManyOpenFiles: return "too many open files";
        case dos::kAccessDenied: return "access denied";
        case dos::kInsufficientMemory: return "insufficient memory";
        case dos::kInvalidDrive: return "invalid drive";
        case dos::kWriteProtected: return "write-protected";
        case dos::kWriteFault: return "write fault";
        case dos::kReadFault: return "read fault";
        case dos::kCannotMake: return "cannot make the directory entry";
        case dos::kShortRead: return "the archive ends inside a record";
        case dos::kShortWrite: return "insufficient disk space";
        case dos::kDriveNotReady: return "drive not ready";
        // Every remainder without a case above ends here, so a new engine code needs its own case.
        default: return "DOS error";
    }
}

}  // namespace drelvan
