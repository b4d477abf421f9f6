// The character set of the host's console and file names, which decides whether the
// code page 437 text of an archive is converted where it meets the host.
#pragma once

#include <cstdint>

namespace drelvan {

// The character set of the host's console and file names.
enum class HostCharset : uint8_t {
    Bytes,  // any locale but a UTF-8 one: every byte passes as it is
    Utf8,   // a UTF-8 locale: code page 437 text is converted at the boundary
};

}  // namespace drelvan
