// Archive text at the host boundary. Archives of the DOS era hold names and comments
// in code page 437; flag bit 11 marks a member whose name is UTF-8. The engine keeps
// every text in those terms; the functions here turn it into what today's host shows
// and names files with, and keep anything that makes a terminal act away from it.
//
// None of these functions keeps state or touches the console: the caller decides the
// host's character set once at start-up (ReadHostCharset in support/platform.h) and
// whether its output is a terminal, and passes both in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drelvan {

// ---- Code page 437 ----------------------------------------------------------------

// The code point of every byte of code page 437. Bytes 0x01 to 0x1F and 0x7F are the
// graphics that the DOS console shows for them (0x03 is U+2665, 0x7F is U+2302);
// 0x00 stays U+0000.
extern const std::array<char32_t, 256> kCp437ToUnicode;

inline char32_t Cp437ToUnicode(uint8_t byte) { return kCp437ToUnicode[byte]; }

// The code page 437 byte for a code point: U+0000 to U+007F are the bytes of the same
// value (control bytes included), every other code point the byte whose graphic it is.
// False when the code page lacks the character.
bool UnicodeToCp437(char32_t codePoint, uint8_t& byte);

// ---- UTF-8 ------------------------------------------------------------------------

struct Utf8Char {
    enum Kind : uint8_t {
        Valid,      // a well-formed sequence
        Invalid,    // a byte that starts no well-formed sequence
        Truncated,  // the text ends inside a sequence that was well-formed so far
    };
    // The character; for an Invalid or Truncated byte b, U+DC00 + b (U+DC80 to U+DCFF),
    // which no well-formed sequence yields, so that such bytes compare as themselves.
    char32_t CodePoint = 0;
    uint8_t Length = 1;  // bytes taken: 1 to 4; always 1 unless Valid
    Kind Status = Valid;
};

// The character that starts at text[at] (at < text.size()). Overlong forms, surrogates
// and code points above U+10FFFF are not well-formed.
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point (U+0000 becomes one byte 0x00).
void AppendUtf8(std::string& out, char32_t codePoint);

// Characters in text; every byte that starts no well-formed sequence counts as one.
std::size_t Utf8CharacterCount(std::string_view text);

// Bytes of the first `characters` characters of text.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t characters);

// Bytes of the longest start of text that holds at most maxBytes bytes and does not
// end inside a character: the length at which text may be cut to fit maxBytes.
std::size_t Utf8CutLength(std::string_view text, std::size_t maxBytes);

// The length of text without a sequence that its end cuts short (a text cut earlier
// without regard to characters); a text that ends on a whole character keeps its length.
std::size_t Utf8WholeLength(std::string_view text);

// ---- Conversion -------------------------------------------------------------------

// Every byte of code page 437 text as UTF-8, by the whole table.
std::string Cp437ToUtf8(std::string_view cp437);

// Text typed in UTF-8 as code page 437. False when it is not well-formed UTF-8 or holds
// a character that the code page lacks; out is then unspecified.
bool Utf8ToCp437(std::string_view utf8, std::string& out);

// ---- The host ---------------------------------------------------------------------

// The character set of the host's console and file names.
enum class HostCharset : uint8_t {
    Bytes,  // any locale but a UTF-8 one: every byte passes as it is
    Utf8,   // a UTF-8 locale: code page 437 text is converted at the boundary
};

// How an archive text is encoded: code page 437, or UTF-8 for a name with flag bit 11.
enum class TextForm : uint8_t { Cp437, Utf8 };

// Where the console's output goes.
struct ConsoleOutput {
    HostCharset Charset = HostCharset::Bytes;
    bool Terminal = false;  // standard output is a terminal
};

// An archive comment (code page 437) as the console gets it.
//  - UTF-8 host: converted by the table, except CR, LF, TAB, BS, BEL and ESC, which
//    pass as the line and cursor control they are. Other hosts: every byte passes.
//  - On a terminal, in every locale, escape sequences are filtered: the CSI sequences of
//    ANSI art (parameters of digits and `;`, final byte one of `m A B C D H f J K s u`)
//    are kept, every other one and every control string (OSC, DCS, SOS, PM, APC, other
//    CSI, a lone ESC) is dropped, and after a comment that kept any, ESC [ 0 m resets
//    the colours. A NUL shows as a blank; outside a UTF-8 locale every other control
//    byte but CR, LF, TAB, BS and BEL, and the bytes 0x7F to 0x9F, show as `?`.
// Written to a pipe or a file nothing is filtered, so a saved comment keeps its art.
std::string CommentForConsole(std::string_view comment, ConsoleOutput console);

// A name from an archive (or typed for one) as the console gets it.
//  - Not a terminal: code page 437 text on a UTF-8 host converted as a comment is;
//    UTF-8 names and every byte on other hosts pass unchanged.
//  - A terminal: no control byte reaches it. On a UTF-8 host every control character
//    (ESC, CR, LF, BS, BEL and TAB included) shows as its code page 437 graphic, a NUL as
//    a blank, and in a UTF-8 name the C1 controls U+0080 to U+009F and bytes that are
//    no UTF-8 as `?`. On other hosts control bytes and 0x80 to 0x9F show as `?`, a NUL
//    as a blank.
std::string NameForConsole(std::string_view name, TextForm form, ConsoleOutput console);

// How the characters of one DOS file name reach the host's file system. An output name
// is the target path (host text, typed by the user) followed by a member's name.
class HostDirectories;

struct NameCharset {
    std::size_t HostPrefix = 0;  // leading bytes that are host text already
    bool FromCp437 = false;      // the rest is code page 437, to be converted to UTF-8
    // The directory listings that answer the name's case-blind lookups and learn of the
    // entries made for it; null: each lookup reads the directory.
    HostDirectories* Directories = nullptr;
};

// The length of the start of name that is basePath (compared with `a` to `z` folded, as
// names are upper-cased on the way), or all of name when it is a start of basePath.
std::size_t HostPrefixLength(std::string_view name, std::string_view basePath);

// The charset of an output name built from basePath and a member's name of form.
NameCharset OutputNameCharset(std::string_view name, std::string_view basePath, TextForm form, HostCharset host);

// The name in the host's characters (separators and letter case untouched): with
// FromCp437 the part after HostPrefix converted by the whole table, else the bytes as
// they are.
std::string HostNameOf(std::string_view name, NameCharset charset);

// An output name as the console shows it: its first hostPrefix bytes (the target path)
// byte for byte, the rest as NameForConsole shows a name of form.
std::string OutputNameForConsole(std::string_view name, std::size_t hostPrefix, TextForm form, ConsoleOutput console);

}  // namespace drelvan
