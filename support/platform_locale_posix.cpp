#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "support/platform.h"

namespace drelvan {
namespace {

// True for the names the C libraries give the UTF-8 codeset ("UTF-8", "utf8", ...).
bool IsUtf8Codeset(const char* codeset) {
    if (codeset == nullptr) return false;
    char folded[8] = {};
    std::size_t n = 0;
    for (const char* p = codeset; *p != '\0'; ++p) {
        if (*p == '-' || *p == '_') continue;
        if (n == sizeof folded - 1) return false;
        char c = *p;
        folded[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::strcmp(folded, "utf8") == 0;
}

}  // namespace

HostCharset ReadHostCharset() {
    HostCharset charset = HostCharset::Bytes;
    if (std::setlocale(LC_CTYPE, "") != nullptr && IsUtf8Codeset(nl_langinfo(CODESET))) charset = HostCharset::Utf8;
    // Only the answer is kept: the C library's character functions stay in the C locale.
    std::setlocale(LC_CTYPE, "C");
    return charset;
}

}  // namespace drelvan
