/*
 * Converts text between code page 437 and UTF-8 and prepares archive comments and file names for
 * the console and the host's file system. One 256-entry table drives both directions of the code
 * page conversion. DecodeUtf8 is the single UTF-8 reader: the counting, cutting and converting
 * functions, and the name filter for UTF-8 terminals, step through text by the Length it returns.
 * Comments bound for a terminal go through EscapeEnd, which separates colour and cursor sequences
 * from those to be dropped, while names keep no escape sequence there. The functions share no
 * changing state, so they may be called in any order.
 */
#include "support/host_text.h"
#include "support/text.h"

namespace drelvan {

// Position is meaning here: the index is the code page byte. No code point occurs twice, which
// lets UnicodeToCp437 take the first match as the answer. The extern declaration in the header
// gives this const array its external linkage, so that include must stay ahead of the definition.
const std::array<char32_t, 256> kCp437ToUnicode = {
    // 0x00: NUL, then the console's graphics for the control bytes
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20 to 0x7E: ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80: accented letters, currency
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shading, box drawing, blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek letters and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

namespace {

constexpr unsigned char kNul = 0x00;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kBs = 0x08;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;

// The bytes that are line and cursor control on the console and pass as they are
// (ESC is sorted out by the terminal filter).
bool IsConsoleControl(unsigned char b) {
    return b == kCr || b == kLf || b == kTab || b == kBs || b == kBel || b == kEsc;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Outside a UTF-8 locale: a byte that a terminal may take for a control code.
bool IsRiskyByte(unsigned char b) { return b < 0x20 || (b >= kDel && b <= 0x9F); }

// The cast matters where plain char is signed: a byte such as 0xE2 would otherwise be negative and
// fail every range test here. The index is not checked, so i must be below text.size().
unsigned char ByteAt(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// Final bytes that only colour, move or save the cursor, or erase. Others, such as `n` (a status
// request that makes the terminal answer) or `h` and `l` (mode switches), fall to the default and
// their sequences are dropped.
bool IsArtFinal(unsigned char b) {
    switch (b) {
        case 'm': case 'A': case 'B': case 'C': case 'D': case 'H': case 'f': case 'J': case 'K': case 's': case 'u':
            return true;
        default:
            return false;
    }
}

// The end of the control string that starts at text[from] (after its introducer):
// just past its terminator, ST (ESC \) or, for OSC, also BEL; the end of the text
// when it has none.
std::size_t ControlStringEnd(std::string_view text, std::size_t from, bool belEnds) {
    // An ESC without a backslash after it does not end the string, so sequences nested inside are
    // swallowed with it. A string with no terminator takes the whole rest of the text along.
    for (std::size_t i = from; i < text.size(); ++i) {
        unsigned char b = ByteAt(text, i);
        if (belEnds && b == kBel) return i + 1;
        if (b == kEsc && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
    }
    return text.size();
}

// The escape sequence that starts with the ESC at text[at]: where it ends, and
// whether it is one of ANSI art's CSI sequences, which a terminal may get.
std::size_t EscapeEnd(std::string_view text, std::size_t at, bool& art) {
    // Set first, because only the CSI branch ever changes it; every other return means drop.
    art = false;
    std::size_t i = at + 1;
    if (i == text.size()) return i;  // a lone ESC at the end
    unsigned char kind = ByteAt(text, i);
    switch (kind) {
        case '[': {
            std::size_t k = i + 1;
            bool plain = true;  // parameters of digits and `;` only, no intermediates
            // Bytes 0x30 to 0x3F are all parameter bytes, so private forms are consumed whole too:
            // in ESC [ ? 2 5 l the `?` clears plain, the scan still runs through `l`, and nothing
            // of the sequence is left behind as text.
            while (k < text.size() && ByteAt(text, k) >= 0x30 && ByteAt(text, k) <= 0x3F) {
                unsigned char p = ByteAt(text, k);
                if (!((p >= '0' && p <= '9') || p == ';')) plain = false;
                ++k;
            }
            while (k < text.size() && ByteAt(text, k) >= 0x20 && ByteAt(text, k) <= 0x2F) {
                plain = false;
                ++k;
            }
            // A byte that cannot end the sequence cuts it short: what came so far is
            // dropped and that byte is taken as text again.
            if (k == text.size() || ByteAt(text, k) < 0x40 || ByteAt(text, k) > 0x7E) return k;
            // Both conditions are needed: ESC [ 1 ; 3 1 m is kept, while ESC [ > 1 m has an
            // allowed final byte but a parameter byte that is neither digit nor `;`, and is
            // dropped.
            art = plain && IsArtFinal(ByteAt(text, k));
            return k + 1;
        }
        case ']': return ControlStringEnd(text, i + 1, true);                                   // OSC
        case 'P': case 'X': case '^': case '_': return ControlStringEnd(text, i + 1, false);   // DCS SOS PM APC
        default: break;
    }
    // For example ESC ( B, which selects a character set: `(` is the intermediate, `B` the final
    // byte, and all three bytes go. If no final byte follows, the end stays before the odd byte,
    // which the caller then handles as text.
    if (kind >= 0x20 && kind <= 0x2F) {  // intermediates, then one final byte
        std::size_t k = i;
        while (k < text.size() && ByteAt(text, k) >= 0x20 && ByteAt(text, k) <= 0x2F) ++k;
        if (k < text.size() && ByteAt(text, k) >= 0x30 && ByteAt(text, k) <= 0x7E) ++k;
        return k;
    }
    // This range also contains `[`, `]`, `P`, `X`, `^` and `_`, so it may be tested only after the
    // switch has taken those introducers out.
    if (kind >= 0x30 && kind <= 0x7E) return i + 1;  // a two-byte sequence (ESC c, ESC 7, ...)
    // The byte after the ESC is not consumed, so a second ESC right behind the first starts a
    // sequence of its own.
    return i;                                        // a lone ESC before a control or a high byte
}

void AppendCommentByte(std::string& out, unsigned char b, ConsoleOutput console) {
    // Tested before the character set, since the table maps NUL to U+0000 and would send it on as
    // a zero byte. Off a terminal it does go out unchanged.
    if (console.Terminal && b == kNul) {
        out.push_back(' ');
    } else if (console.Charset == HostCharset::Utf8) {
        if (IsConsoleControl(b)) {
            out.push_back(static_cast<char>(b));
        } else {
            // For every byte but NUL the table holds a printable character, including 0x7F and
            // 0x80 to 0x9F, so this branch needs no test for risky bytes.
            AppendUtf8(out, kCp437ToUnicode[b]);
        }
    } else if (console.Terminal && IsRiskyByte(b) && !IsConsoleControl(b)) {
        out.push_back('?');
    } else {
        out.push_back(static_cast<char>(b));
    }
}

// A character of a UTF-8 name on a terminal of a UTF-8 host.
void AppendUtf8NameChar(std::string& out, std::string_view name, std::size_t at, const Utf8Char& c) {
    if (c.Status != Utf8Char::Valid) {
        // A bad byte has Length 1, so each one yields its own `?`: a three-byte sequence cut after
        // two bytes shows as two.
        out.push_back('?');
    } else if (c.CodePoint == 0) {
        out.push_back(' ');
    } else if (c.CodePoint < 0x20 || c.CodePoint == kDel) {
        // Code points below 0x80 equal the code page byte of the same value, so they can index the
        // table directly: ESC (0x1B) becomes U+2190, a left arrow.
        AppendUtf8(out, kCp437ToUnicode[c.CodePoint]);
    } else if (c.CodePoint >= 0x80 && c.CodePoint <= 0x9F) {
        // These are the C1 controls; U+009B, for instance, is a one-character form of ESC [.
        out.push_back('?');
    } else {
        out.append(name.substr(at, c.Length));
    }
}

}  // namespace

// Undoes the table by linear search. Both U+0001 and its graphic U+263A give byte 0x01, so control
// characters and their graphics fall together. byte is left untouched when the result is false.
bool UnicodeToCp437(char32_t codePoint, uint8_t& byte) {
    if (codePoint < 0x80) {
        byte = static_cast<uint8_t>(codePoint);
        return true;
    }
    for (std::size_t b = 1; b < kCp437ToUnicode.size(); ++b) {
        if (kCp437ToUnicode[b] == codePoint) {
            byte = static_cast<uint8_t>(b);
            return true;
        }
    }
    return false;
}

Utf8Char DecodeUtf8(std::string_view text, std::size_t at) {
    const unsigned char lead = ByteAt(text, at);
    Utf8Char c;
    if (lead < 0x80) {
        c.CodePoint = lead;
        return c;
    }
    c.CodePoint = 0xDC00 + lead;
    c.Status = Utf8Char::Invalid;
    std::size_t length = 0;
    char32_t value = 0;
    // Narrowing only the second byte is enough to shut out ill-formed values: after E0 the
    // smallest is A0, giving U+0800, and after F4 the largest is 8F, giving at most U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Leads 0x80 to 0xC1 and 0xF5 to 0xFF: stray continuation bytes, leads of overlong
        // two-byte forms, and values beyond Unicode.
        return c;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Must come before the read of the byte. Truncated is reported only when all bytes up to
        // the end fitted; a wrong byte earlier gives Invalid instead.
        if (at + k == text.size()) {
            c.Status = Utf8Char::Truncated;
            return c;
        }
        unsigned char b = ByteAt(text, at + k);
        if (k == 1 ? (b < low || b > high) : !IsContinuation(b)) return c;
        // Each step adds six bits: E2 82 AC starts with 0x2, becomes 0x82, then 0x20AC, the euro
        // sign.
        value = (value << 6) | (b & 0x3F);
    }
    c.CodePoint = value;
    c.Length = static_cast<uint8_t>(length);
    c.Status = Utf8Char::Valid;
    return c;
}

// Picks the shortest form by size: U+00E9 gives C3 A9. The code point must not exceed U+10FFFF, as
// the four-byte form has no room for much more and nothing here checks it.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t Utf8CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += DecodeUtf8(text, i).Length) ++count;
    return count;
}

// Asking for more characters than there are gives the length of the whole text.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t characters) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < characters && i < text.size(); ++n) i += DecodeUtf8(text, i).Length;
    return i;
}

std::size_t Utf8CutLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    std::size_t i = 0;
    // Ends without a bounds test because the text is longer than maxBytes: next passes the limit
    // at the latest on the last character. With `a` followed by C3 A9 and a limit of 2, next is 1,
    // then 3, and the result is 1.
    for (;;) {
        std::size_t next = i + DecodeUtf8(text, i).Length;
        if (next > maxBytes) return i;
        i = next;
    }
}

std::size_t Utf8WholeLength(std::string_view text) {
    // Only the last four bytes can hold a sequence cut short.
    std::size_t start = text.size() > 4 ? text.size() - 4 : 0;
    while (start > 0 && IsContinuation(ByteAt(text, start))) --start;
    // The start was moved back to a byte that can begin a character, so decoding is in step.
    // Invalid bytes are stepped over and do not shorten the result: `a` E2 82 gives 1, but `a` 82
    // keeps its length of 2.
    for (std::size_t i = start; i < text.size();) {
        Utf8Char c = DecodeUtf8(text, i);
        if (c.Status == Utf8Char::Truncated) return i;
        i += c.Length;
    }
    return text.size();
}

std::string Cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (char c : cp437) AppendUtf8(out, kCp437ToUnicode[static_cast<unsigned char>(c)]);
    return out;
}

bool Utf8ToCp437(std::string_view utf8, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        Utf8Char c = DecodeUtf8(utf8, i);
        uint8_t byte = 0;
        if (c.Status != Utf8Char::Valid || !UnicodeToCp437(c.CodePoint, byte)) return false;
        out.push_back(static_cast<char>(byte));
        i += c.Length;
    }
    return true;
}

// Walks the comment byte by byte, handing ESC on a terminal to EscapeEnd and everything else to
// AppendCommentByte.
std::string CommentForConsole(std::string_view comment, ConsoleOutput console) {
    std::string out;
    // Only an estimate: box-drawing characters take three bytes in UTF-8, and the string grows if
    // needed.
    out.reserve(console.Charset == HostCharset::Utf8 ? comment.size() * 2 : comment.size());
    bool keptArt = false;
    for (std::size_t i = 0; i < comment.size();) {
        unsigned char b = ByteAt(comment, i);
        // Off a terminal the ESC falls through to AppendCommentByte, which passes it on in either
        // character set.
        if (b == kEsc && console.Terminal) {
            bool art = false;
            std::size_t end = EscapeEnd(comment, i, art);
            if (art) {
                out.append(comment.substr(i, end - i));
                keptArt = true;
            }
            // The end lies at least one byte past the ESC, so the loop always advances, whether
            // the sequence was copied or dropped.
            i = end;
            continue;
        }
        AppendCommentByte(out, b, console);
        ++i;
    }
    if (keptArt) out += "\x1b[0m";
    return out;
}

std::string NameForConsole(std::string_view name, TextForm form, ConsoleOutput console) {
    std::string out;
    const bool utf8Host = console.Charset == HostCharset::Utf8;
    if (!console.Terminal) {
        if (!utf8Host || form == TextForm::Utf8) return std::string(name);
        // Shares the comment rules, so CR, LF, TAB, BS, BEL and ESC stay control bytes in a name
        // written to a pipe or file.
        for (char c : name) AppendCommentByte(out, static_cast<unsigned char>(c), console);
        return out;
    }
    if (utf8Host && form == TextForm::Utf8) {
        for (std::size_t i = 0; i < name.size();) {
            Utf8Char c = DecodeUtf8(name, i);
            AppendUtf8NameChar(out, name, i, c);
            i += c.Length;
        }
        return out;
    }
    // Here the name is code page 437 on a UTF-8 host, or has either form on another host. In the
    // latter case form plays no part and bytes are judged singly, so a UTF-8 character may lose
    // those of its bytes that lie in 0x80 to 0x9F.
    for (char ch : name) {
        unsigned char b = static_cast<unsigned char>(ch);
        if (b == kNul) {
            out.push_back(' ');
        } else if (utf8Host) {
            AppendUtf8(out, kCp437ToUnicode[b]);
        } else {
            out.push_back(IsRiskyByte(b) ? '?' : ch);
        }
    }
    return out;
}

// All or nothing: one differing byte gives 0, not the length matched so far. With the base
// `c:/out/`, the name `C:/OUT/A.TXT` gives 7 and `C:/OLD/A.TXT` gives 0. An empty base also gives
// 0.
std::size_t HostPrefixLength(std::string_view name, std::string_view basePath) {
    std::size_t n = name.size() < basePath.size() ? name.size() : basePath.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (AsciiUpper(name[i]) != AsciiUpper(basePath[i])) return 0;
    }
    return n;
}

// Directories stays null here; a caller that wants cached lookups sets it afterwards.
NameCharset OutputNameCharset(std::string_view name, std::string_view basePath, TextForm form, HostCharset host) {
    NameCharset charset;
    charset.HostPrefix = HostPrefixLength(name, basePath);
    charset.FromCp437 = host == HostCharset::Utf8 && form == TextForm::Cp437;
    return charset;
}

std::string HostNameOf(std::string_view name, NameCharset charset) {
    if (!charset.FromCp437) return std::string(name);
    // The clamp keeps substr within range: it throws when its start lies beyond the end, as it
    // could for a name shorter than the recorded prefix.
    std::size_t prefix = charset.HostPrefix < name.size() ? charset.HostPrefix : name.size();
    std::string out(name.substr(0, prefix));
    // Only the member's part is converted. The prefix is already host text, and converting it too
    // would encode its UTF-8 bytes a second time: C3 A9 would turn into two unrelated characters.
    for (char c : name.substr(prefix)) AppendUtf8(out, kCp437ToUnicode[static_cast<unsigned char>(c)]);
    return out;
}

std::string OutputNameForConsole(std::string_view name, std::size_t hostPrefix, TextForm form, ConsoleOutput console) {
    // Clamped for the same reason as in HostNameOf; a name that lies wholly within the prefix
    // leaves an empty rest.
    std::size_t prefix = hostPrefix < name.size() ? hostPrefix : name.size();
    std::string out(name.substr(0, prefix));
    out += NameForConsole(name.substr(prefix), form, console);
    return out;
}

}  // namespace drelvan
