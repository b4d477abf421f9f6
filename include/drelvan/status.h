// The engine's status word: the values every engine operation leaves in it, and their
// texts. A status is a DOS error number passed through unchanged, 8 for a memory
// shortage, or one of the engine's own codes; those that concern one member or the
// selection carry the offset EntryClass. Classify a status by status % EntryClass.
// StatusText keeps no state: any thread may call it.
#pragma once

#include <cstdint>

#include "drelvan/export.h"

namespace drelvan {

// Member and selection statuses carry this offset; classify by status % EntryClass.
inline constexpr uint16_t EntryClass = 10000;

// OnProgress answered false: the member was aborted.
inline constexpr uint16_t ecUserAbort = 2926;
// The scan matched no member (reported + EntryClass).
inline constexpr uint16_t ecNoMatchingFiles = 9906;
// Method 7 or above 8, or version needed above 2.0 (reported + EntryClass).
inline constexpr uint16_t ecUnknownMethod = 9960;
// The member is encrypted (reported + EntryClass).
inline constexpr uint16_t ecEncrypted = 9961;
// The data decoded, but its CRC-32 differs from the stored one (reported + EntryClass).
inline constexpr uint16_t ecBadCrc = 9962;
// The output file cannot be created (reported + EntryClass).
inline constexpr uint16_t ecCannotCreate = 9963;
// An unknown record in the central directory, or invalid deflated data.
inline constexpr uint16_t ecFormatError = 9964;
// No end-of-central-directory record: the file is no ZIP archive.
inline constexpr uint16_t ecNotZipFile = 9966;

// The DOS error numbers that the engine passes through from the host.
namespace dos {
inline constexpr uint16_t kFileNotFound = 2;         // no such file
inline constexpr uint16_t kPathNotFound = 3;         // a directory on the way is missing
inline constexpr uint16_t kTooManyOpenFiles = 4;     // no file descriptor left
inline constexpr uint16_t kAccessDenied = 5;         // refused, read-only, or in the way
inline constexpr uint16_t kInsufficientMemory = 8;   // a heap request could not be met
inline constexpr uint16_t kInvalidDrive = 15;        // a drive prefix such as C:
inline constexpr uint16_t kWriteProtected = 19;      // a read-only file system
inline constexpr uint16_t kWriteFault = 29;          // any other write failure
inline constexpr uint16_t kReadFault = 30;           // any other read failure
inline constexpr uint16_t kCannotMake = 82;          // a directory entry cannot be made
inline constexpr uint16_t kShortRead = 100;          // the file ends inside a record
inline constexpr uint16_t kShortWrite = 101;         // the disk is full
inline constexpr uint16_t kDriveNotReady = 152;      // the device is not ready
}  // namespace dos

// A short English text for a status, by its remainder modulo EntryClass: "ok" for 0,
// "CRC error" for ecBadCrc + EntryClass, "file not found" for 2, "DOS error" for a
// number it does not know. Static text; never null.
DRELVAN_API const char* StatusText(uint16_t status);

}  // namespace drelvan
