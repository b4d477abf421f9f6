/*
 * Checks the translation between code page 437 and UTF-8 and the rules for showing archive text on
 * a console or using it as a host file name. The tests build on each other: first the byte table,
 * then the UTF-8 decoder and the length functions, then the console and name functions that rely
 * on both. The outcome of the later ones depends on the form of the text, the character set of the
 * host and whether the output is a terminal or a pipe. Expected bytes are spelled out as escapes,
 * and most comparisons go through Hex so that a mismatch stays readable.
 */
#include "support/host_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"

namespace drelvan {
namespace {

using namespace std::string_literals;

// Turns bytes into printable ASCII for comparisons and failure messages. The backslash is escaped
// as well, so a real backslash in the text cannot be mistaken for the start of an escape.
std::string Hex(std::string_view bytes) {
    std::ostringstream out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out << c;
        } else {
            // c is unsigned, so both indexes lie within 0 to 15: 0x90 gives the digits 9 and 0.
            static const char* digits = "0123456789ABCDEF";
            out << "\\x" << digits[c >> 4] << digits[c & 15];
        }
    }
    return out.str();
}

// ---- The table against the published mapping ----------------------------------

TEST(Cp437Table, AgreesWithThePublishedMapping) {
    std::ifstream in(DRELVAN_CP437_TABLE);
    if (!in) GTEST_SKIP() << "the published code page 437 mapping (../shared/cp437.tsv) is absent";
    std::string line;
    std::getline(in, line);  // the heading
    std::vector<bool> seen(256, false);
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string byteText, codeText;
        std::getline(fields, byteText, '\t');
        std::getline(fields, codeText, '\t');
        // A search from the right that starts at position 0 can only match there, so this tests
        // for the prefix, which substr(2) below then strips.
        ASSERT_EQ(byteText.rfind("0x", 0), 0u) << line;
        ASSERT_EQ(codeText.rfind("U+", 0), 0u) << line;
        unsigned long byte = std::stoul(byteText.substr(2), nullptr, 16);
        unsigned long code = std::stoul(codeText.substr(2), nullptr, 16);
        // This has to stop the test rather than just report, because the value indexes seen and
        // the table next.
        ASSERT_LT(byte, 256u) << line;
        EXPECT_FALSE(seen[byte]) << "byte listed twice: " << line;
        seen[byte] = true;
        EXPECT_EQ(static_cast<unsigned long>(kCp437ToUnicode[byte]), code) << line;
        ++rows;
    }
    // Values are below 256 and a repeated one is reported above, so 256 rows without such a report
    // mean that no byte is absent.
    EXPECT_EQ(rows, 256) << "the mapping lists every byte once";
}

TEST(Cp437Table, EveryByteComesBackFromItsCodePoint) {
    for (int b = 0; b < 256; ++b) {
        uint8_t back = 0;
        // This holds only while the table is one-to-one: if two bytes shared a code point, one of
        // them would come back as the other.
        ASSERT_TRUE(UnicodeToCp437(kCp437ToUnicode[b], back)) << b;
        EXPECT_EQ(back, b);
    }
    // The control code points are the bytes of the same value, as on the DOS console.
    for (char32_t cp : {U'\t', U'\x1B', U'\x7F', U'\x01'}) {
        uint8_t back = 0;
        ASSERT_TRUE(UnicodeToCp437(cp, back));
        EXPECT_EQ(back, cp);
    }
    // None of these is in the code page. U+0080 shows that the rule for control code points does
    // not extend to the C1 range: it is refused, not turned into byte 0x80.
    for (char32_t cp : {U'\u20AC', U'\u0100', U'\u0080', U'\u00C0', U'\u4E2D', U'\U0001F600'}) {
        uint8_t back = 0;
        EXPECT_FALSE(UnicodeToCp437(cp, back)) << static_cast<unsigned>(cp);
    }
}

// ---- UTF-8 ------------------------------------------------------------------------

TEST(DecodeUtf8, TakesWellFormedSequencesAndOneByteOfAnythingElse) {
    struct Case {
        std::string Text;
        char32_t CodePoint;
        int Length;
        Utf8Char::Kind Status;
    };
    // Truncated is reported only where the text ends while the sequence could still be completed.
    // \xC3 alone is Truncated, but \xC3 followed by A is Invalid, because the next byte is known
    // to be wrong. The literals are split before the A since it would otherwise be read as another
    // hex digit of the escape.
    const std::vector<Case> cases = {
        {"A", U'A', 1, Utf8Char::Valid},
        {"\0"s, 0, 1, Utf8Char::Valid},
        {"\xC3\xA9", 0xE9, 2, Utf8Char::Valid},
        {"\xE2\x82\xAC", 0x20AC, 3, Utf8Char::Valid},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, Utf8Char::Valid},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, Utf8Char::Valid},
        {"\xEF\xBF\xBF", 0xFFFF, 3, Utf8Char::Valid},
        {"\xC2\x9B", 0x9B, 2, Utf8Char::Valid},             // a C1 control, well-formed
        {"\x90", 0xDC90, 1, Utf8Char::Invalid},             // code page 437 byte
        {"\xC0\x80", 0xDCC0, 1, Utf8Char::Invalid},         // overlong NUL
        {"\xC1\xBF", 0xDCC1, 1, Utf8Char::Invalid},         // overlong
        {"\xE0\x80\x80", 0xDCE0, 1, Utf8Char::Invalid},     // overlong
        {"\xF0\x80\x80\x80", 0xDCF0, 1, Utf8Char::Invalid}, // overlong
        {"\xED\xA0\x80", 0xDCED, 1, Utf8Char::Invalid},     // a surrogate
        {"\xF4\x90\x80\x80", 0xDCF4, 1, Utf8Char::Invalid}, // above U+10FFFF
        {"\xF5\x80\x80\x80", 0xDCF5, 1, Utf8Char::Invalid},
        {"\xFF", 0xDCFF, 1, Utf8Char::Invalid},
        {"\xC3" "A", 0xDCC3, 1, Utf8Char::Invalid},         // continuation missing
        {"\xE2\x82" "A", 0xDCE2, 1, Utf8Char::Invalid},
        {"\xC3", 0xDCC3, 1, Utf8Char::Truncated},
        {"\xE2\x82", 0xDCE2, 1, Utf8Char::Truncated},
        {"\xF0\x9F\x98", 0xDCF0, 1, Utf8Char::Truncated},
    };
    for (const Case& c : cases) {
        Utf8Char got = DecodeUtf8(c.Text, 0);
        EXPECT_EQ(got.CodePoint, c.CodePoint) << Hex(c.Text);
        EXPECT_EQ(got.Length, c.Length) << Hex(c.Text);
        EXPECT_EQ(got.Status, c.Status) << Hex(c.Text);
    }
}

TEST(Utf8, EncodingRoundTripsEveryScalarValueItDecodes) {
    // The values sit on both sides of each change in encoded length (7F/80, 7FF/800, FFFF/10000)
    // and of the surrogate gap (D7FF/E000), plus the two ends of the range.
    for (char32_t cp : {U'\0', U'A', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF',
                        U'\U00010000', U'\U0010FFFF'}) {
        std::string text;
        AppendUtf8(text, cp);
        Utf8Char c = DecodeUtf8(text, 0);
        EXPECT_EQ(c.Status, Utf8Char::Valid) << Hex(text);
        EXPECT_EQ(c.CodePoint, cp) << Hex(text);
        EXPECT_EQ(c.Length, text.size());
    }
}

TEST(Utf8, CountsAndCutsFallBetweenCharacters) {
    // The characters take 1, 2, 3, 1 and 1 bytes, so they begin at offsets 0, 1, 3, 6 and 7 and
    // the text ends at 8. The stray 0x90 counts as a character of its own.
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\x90Z";  // A é € (0x90) Z
    EXPECT_EQ(Utf8CharacterCount(text), 5u);
    EXPECT_EQ(Utf8CharacterCount(""), 0u);
    EXPECT_EQ(Utf8PrefixLength(text, 0), 0u);
    // Utf8PrefixLength takes a number of characters and returns bytes: two characters are 1 + 2 =
    // 3 bytes. Asking for more than there are gives the whole length.
    EXPECT_EQ(Utf8PrefixLength(text, 2), 3u);
    EXPECT_EQ(Utf8PrefixLength(text, 3), 6u);
    EXPECT_EQ(Utf8PrefixLength(text, 4), 7u);
    EXPECT_EQ(Utf8PrefixLength(text, 99), text.size());
    // Pairs of a byte limit and the length kept. Limits are rounded down to a character boundary:
    // 5 falls inside the euro sign, which fills bytes 3 to 5, so only 3 bytes remain.
    const std::vector<std::pair<std::size_t, std::size_t>> cuts = {
        {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 7}, {8, 8}, {99, 8}};
    for (auto [max, expected] : cuts) EXPECT_EQ(Utf8CutLength(text, max), expected) << max;
}

TEST(Utf8, WholeLengthDropsOnlyASequenceTheEndCutsShort) {
    // Only an incomplete sequence at the very end is dropped, together with its lead byte:
    // AB\xE2\x82 shrinks from 4 bytes to 2. Continuation bytes without any lead byte, as in the
    // last case, are not the start of anything and stay.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"ABC", 3},
        {"AB\xC3\xA9", 4},
        {"AB\xC3", 2},
        {"AB\xE2\x82", 2},
        {"AB\xF0\x9F\x98", 2},
        {"AB\xE2\x82\xAC", 5},
        {"AB\x90", 3},      // a byte that is no UTF-8 at all stays
        {"AB\xC3" "A", 4},  // not at the end: no sequence is cut short
        {"\x82\x82\x82\x82\x82", 5},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Utf8WholeLength(text), expected) << Hex(text);
}

TEST(Cp437Conversion, ToUtf8ByTheWholeTableAndBackForTypedText) {
    EXPECT_EQ(Cp437ToUtf8("CAF\x90.TXT"), "CAF\xC3\x89.TXT");
    EXPECT_EQ(Cp437ToUtf8("\x03\x7F\xC9\xCD\xBB\xB0"), "\xE2\x99\xA5\xE2\x8C\x82\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x96\x91");
    // Here the table applies to control bytes too, so even CR, LF, tab and ESC become graphics.
    // Text whose line ends must survive has to go through CommentForConsole instead.
    EXPECT_EQ(Cp437ToUtf8("\r\n\t\x1B"), "\xE2\x99\xAA\xE2\x97\x99\xE2\x97\x8B\xE2\x86\x90");

    std::string out;
    EXPECT_TRUE(Utf8ToCp437("CAF\xC3\x89.TXT", out));
    EXPECT_EQ(out, "CAF\x90.TXT");
    // The characters are found by code point, so the sharp s comes out as 0xE1, the byte that the
    // table assigns to it.
    EXPECT_TRUE(Utf8ToCp437("\xE2\x95\x94\xE2\x95\x97 \xCE\xB1\xC3\x9F", out));  // ╔╗ αß
    EXPECT_EQ(out, "\xC9\xBB \xE0\xE1");
    EXPECT_TRUE(Utf8ToCp437("", out));
    EXPECT_EQ(out, "");
    // A character outside the code page, a byte that is no UTF-8 and a sequence cut short each
    // fail the whole conversion; nothing is replaced by a substitute. What out holds after a
    // failure is not checked.
    EXPECT_FALSE(Utf8ToCp437("\xE2\x82\xAC.TXT", out));  // the euro sign is not in the code page
    EXPECT_FALSE(Utf8ToCp437("CAF\x90.TXT", out));        // no UTF-8
    EXPECT_FALSE(Utf8ToCp437("A\xC3", out));
}

// ---- The console ------------------------------------------------------------------

constexpr ConsoleOutput kUtf8Pipe{HostCharset::Utf8, false};
constexpr ConsoleOutput kBytesPipe{HostCharset::Bytes, false};
constexpr ConsoleOutput kUtf8Terminal{HostCharset::Utf8, true};
constexpr ConsoleOutput kBytesTerminal{HostCharset::Bytes, true};

struct ConsoleCase {
    std::string In;
    ConsoleOutput Console;
    std::string Out;
};

TEST(CommentForConsole, ConvertsOnAUtf8HostAndPassesEveryByteToAPipe) {
    // The s suffix keeps the final NUL in the string; without it the text would end one byte
    // earlier. On a UTF-8 pipe ESC, BEL, CR, LF, tab, backspace and NUL pass unchanged, while
    // 0x03, 0x7F and 0x90 become a heart, a house and É.
    const std::string art = "\xC9\xCD\xBB\x1B[1;33mHi\x1B[0m\x1B]0;title\x07\x03\x7F\x90\r\n\t\b\a\0"s;
    const std::vector<ConsoleCase> cases = {
        // A pipe: the bytes of the console controls pass, everything else is converted.
        {art, kUtf8Pipe,
         "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\x1B[1;33mHi\x1B[0m\x1B]0;title\x07\xE2\x99\xA5\xE2\x8C\x82\xC3\x89\r\n\t\b\a\0"s},
        // Any other locale, on a pipe: byte for byte.
        {art, kBytesPipe, art},
        {"", kUtf8Pipe, ""},
        {"\x01\x1F\x1A", kUtf8Pipe, "\xE2\x98\xBA\xE2\x96\xBC\xE2\x86\x92"},
    };
    for (const ConsoleCase& c : cases) EXPECT_EQ(Hex(CommentForConsole(c.In, c.Console)), Hex(c.Out)) << Hex(c.In);
}

// Kept are sequences with plain numeric parameters that set colours, move or save the cursor, or
// clear the screen or line. Others vanish, and the string kinds take their payload with them up to
// BEL or ESC backslash. A lone ESC is dropped by itself, so what follows it is still examined: ESC
// ESC [1m keeps the second one. A line end inside an unfinished sequence ends it and is still
// printed.
TEST(CommentForConsole, OnATerminalKeepsTheSequencesOfAnsiArtAndDropsEveryOtherOne) {
    // This is appended once at the end whenever a sequence was kept, even if the text already
    // finished with a reset of its own, so colours cannot leak into later output. Text without a
    // kept sequence gets none.
    const std::string reset = "\x1B[0m";
    // What reaches the terminal, the same in both locales for ASCII text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x1B[1;33mYELLOW\x1B[0m", "\x1B[1;33mYELLOW\x1B[0m" + reset},
        {"\x1B[2J\x1B[H\x1B[10;5H\x1B[3A\x1B[B\x1B[12C\x1B[D\x1B[f\x1B[K\x1B[s\x1B[u.",
         "\x1B[2J\x1B[H\x1B[10;5H\x1B[3A\x1B[B\x1B[12C\x1B[D\x1B[f\x1B[K\x1B[s\x1B[u." + reset},
        {"\x1B[m", "\x1B[m" + reset},
        {"plain\r\n", "plain\r\n"},  // no sequence kept: no reset
        {"a\x1B]0;Owned title\x07" "b", "ab"},                  // OSC window title, ended by BEL
        {"a\x1B]2;Owned title\x1B\\b", "ab"},                   // ... ended by ST
        {"a\x1B]52;c;ZWNobyBoaQ==\x07" "b", "ab"},              // OSC 52 clipboard write
        {"a\x1B]8;;http://x\x1B\\link\x1B]8;;\x1B\\b", "alinkb"},  // hyperlinks
        {"a\x1BP$q\"p\x1B\\b", "ab"},                           // DCS request
        {"a\x1B_application\x1B\\b", "ab"},                     // APC
        {"a\x1B^privacy\x1B\\b", "ab"},                         // PM
        {"a\x1BXstring\x1B\\b", "ab"},                          // SOS
        {"a\x1B]0;never ended", "a"},                           // an unterminated string takes the rest
        {"a\x1B[6nb", "ab"},                                    // device status report
        {"a\x1B[cb", "ab"},                                     // device attributes
        {"a\x1B[?25lb", "ab"},                                  // private mode change
        {"a\x1B[?1049hb", "ab"},
        {"a\x1B[4hb", "ab"},                                    // insert mode
        {"a\x1B[21tb", "ab"},                                   // window report
        {"a\x1B[1 qb", "ab"},                                   // with an intermediate byte
        {"a\x1B[>0;1mb", "ab"},                                 // private parameters
        {"a\x1B" "cb", "ab"},                                   // full reset
        {"a\x1B" "7b", "ab"},                                   // two-byte sequence
        {"a\x1B(0b", "ab"},                                     // character set designation
        {"a\x1B#8b", "ab"},                                     // screen alignment test
        {"a\x1B", "a"},                                         // lone ESC at the end
        {"a\x1B\r\nb", "a\r\nb"},                               // lone ESC before a line end
        {"a\x1B\x1B[1mb", "a\x1B[1mb" + reset},                 // lone ESC before a kept sequence
        {"a\x1B[1;3", "a"},                                     // a sequence cut short by the end
        {"a\x1B[1\nb", "a\nb"},                                 // ... by a line end, which stays
    };
    for (ConsoleOutput console : {kUtf8Terminal, kBytesTerminal}) {
        for (const auto& [in, out] : cases) {
            EXPECT_EQ(Hex(CommentForConsole(in, console)), Hex(out))
                << Hex(in) << (console.Charset == HostCharset::Utf8 ? " (UTF-8)" : " (bytes)");
        }
    }
}

TEST(CommentForConsole, OnATerminalShowsTheOtherControlBytesSafely) {
    // 0x80 to 0x9F are letters and signs in code page 437 but C1 controls to many terminals; 0x9B,
    // for instance, can introduce a sequence just as ESC [ does.
    const std::string in = "\x01\x05\x0E\x1A\x7F\x80\x9B\x9F\xA0\xC9\0\r\n\t\b\a"s;
    EXPECT_EQ(Hex(CommentForConsole(in, kUtf8Terminal)),
              Hex("\xE2\x98\xBA\xE2\x99\xA3\xE2\x99\xAB\xE2\x86\x92\xE2\x8C\x82\xC3\x87\xC2\xA2\xC6\x92\xC3\xA1\xE2\x95\x94 \r\n\t\b\a"));
    // Without a conversion the bytes 0x01 to 0x9F used here turn into question marks, eight in
    // all, while 0xA0 and 0xC9 are sent as they are. NUL becomes a space in both locales, and CR,
    // LF, tab, backspace and BEL pass, which they do not in a name.
    EXPECT_EQ(Hex(CommentForConsole(in, kBytesTerminal)), Hex("????????\xA0\xC9 \r\n\t\b\a"));
}

// A name is stricter than a comment: on a terminal no control byte passes, not even a line end or
// tab, and no escape sequence is kept. The ESC is replaced and the rest of the sequence stays
// visible as ordinary text such as [31m. A pipe still receives the controls.
TEST(NameForConsole, ConvertsCodePageNamesAndKeepsEveryControlByteFromATerminal) {
    const std::string cp437 = "CAF\x90\x1B[31m\x07\t\r\n\b\x9B.TXT";
    // On a UTF-8 terminal U+009B and the stray 0x90 each become one question mark, while ESC and
    // BEL become their graphics. On a byte terminal the replacement works byte by byte, so even
    // the euro sign loses its middle byte 0x82.
    const std::string utf8 = "\xE2\x82\xAC\x1B]0;x\x07\xC2\x9B\xC3\x89\x90.TXT";  // € ESC ] 0 ; x BEL U+009B É 0x90
    const std::vector<std::tuple<std::string, TextForm, ConsoleOutput, std::string>> cases = {
        {cp437, TextForm::Cp437, kBytesPipe, cp437},
        {utf8, TextForm::Utf8, kBytesPipe, utf8},
        {cp437, TextForm::Cp437, kUtf8Pipe, "CAF\xC3\x89\x1B[31m\x07\t\r\n\b\xC2\xA2.TXT"},
        {utf8, TextForm::Utf8, kUtf8Pipe, utf8},
        {cp437, TextForm::Cp437, kUtf8Terminal,
         "CAF\xC3\x89\xE2\x86\x90[31m\xE2\x80\xA2\xE2\x97\x8B\xE2\x99\xAA\xE2\x97\x99\xE2\x97\x98\xC2\xA2.TXT"},
        {utf8, TextForm::Utf8, kUtf8Terminal, "\xE2\x82\xAC\xE2\x86\x90]0;x\xE2\x80\xA2?\xC3\x89?.TXT"},
        {cp437, TextForm::Cp437, kBytesTerminal, "CAF??[31m?????\?.TXT"},
        {utf8, TextForm::Utf8, kBytesTerminal, "\xE2?\xAC?]0;x?\xC2?\xC3??.TXT"},
        {"A\0B"s, TextForm::Cp437, kUtf8Terminal, "A B"},
        {"A\0B"s, TextForm::Utf8, kUtf8Terminal, "A B"},
        {"A\0B"s, TextForm::Cp437, kBytesTerminal, "A B"},
    };
    for (const auto& [in, form, console, out] : cases) {
        EXPECT_EQ(Hex(NameForConsole(in, form, console)), Hex(out))
            << Hex(in) << " form " << static_cast<int>(form) << " utf8 host " << (console.Charset == HostCharset::Utf8)
            << " terminal " << console.Terminal;
    }
}

// ---- File names -------------------------------------------------------------------

TEST(HostNames, TheTargetPathStaysAsTypedAndTheMembersNameIsConverted) {
    const std::string base = "ZIELORDNER-\xC3\xA4\\";  // ZIELORDNER-ä typed in UTF-8
    const std::string name = base + "DOC\\CAF\x90.TXT";
    // The result is the number of leading bytes of the name that belong to the target path; here
    // all 14 bytes of base, where ä takes two.
    EXPECT_EQ(HostPrefixLength(name, base), base.size());
    EXPECT_EQ(HostPrefixLength("zielordner-\xC3\xA4\\X", base), base.size());  // letters compare folded
    EXPECT_EQ(HostPrefixLength("ZIELORD", base), 7u);                          // cut inside the target path
    EXPECT_EQ(HostPrefixLength("OTHER\\X", base), 0u);
    EXPECT_EQ(HostPrefixLength("X", ""), 0u);

    // Only the bytes after HostPrefix are converted. If the target path were converted as well,
    // the two bytes of its ä would be read as two code page characters and a different directory
    // would be named.
    NameCharset charset = OutputNameCharset(name, base, TextForm::Cp437, HostCharset::Utf8);
    EXPECT_EQ(charset.HostPrefix, base.size());
    EXPECT_TRUE(charset.FromCp437);
    EXPECT_EQ(Hex(HostNameOf(name, charset)), Hex(base + "DOC\\CAF\xC3\x89.TXT"));
    // Every directory made on the way is a start of the name and maps the same.
    EXPECT_EQ(Hex(HostNameOf(base + "DOC", charset)), Hex(base + "DOC"));
    // This name has 13 bytes, fewer than the prefix of 14, so the prefix has to be limited to the
    // length of the name at hand.
    EXPECT_EQ(Hex(HostNameOf("ZIELORDNER-\xC3\xA4", charset)), Hex("ZIELORDNER-\xC3\xA4"));
    // Control bytes become their graphics in a file name.
    EXPECT_EQ(Hex(HostNameOf("A\x01\x7F", {0, true})), Hex("A\xE2\x98\xBA\xE2\x8C\x82"));

    // UTF-8 names and any other host: bytes as they are.
    const std::string flagged = base + "\xE2\x82\xAC_FOR.TXT";
    // FromCp437 needs both a code page name and a UTF-8 host. If either is absent the name goes to
    // the host byte for byte.
    EXPECT_FALSE(OutputNameCharset(flagged, base, TextForm::Utf8, HostCharset::Utf8).FromCp437);
    EXPECT_EQ(HostNameOf(flagged, OutputNameCharset(flagged, base, TextForm::Utf8, HostCharset::Utf8)), flagged);
    EXPECT_FALSE(OutputNameCharset(name, base, TextForm::Cp437, HostCharset::Bytes).FromCp437);
    EXPECT_EQ(HostNameOf(name, OutputNameCharset(name, base, TextForm::Cp437, HostCharset::Bytes)), name);
}

TEST(HostNames, AnOutputNameIsShownWithItsTargetPathAsTyped) {
    const std::string base = "ZIEL-\xC3\xA4\\";
    const std::string name = base + "CAF\x90\x1B.TXT";
    EXPECT_EQ(Hex(OutputNameForConsole(name, base.size(), TextForm::Cp437, kUtf8Pipe)),
              Hex(base + "CAF\xC3\x89\x1B.TXT"));
    EXPECT_EQ(Hex(OutputNameForConsole(name, base.size(), TextForm::Cp437, kUtf8Terminal)),
              Hex(base + "CAF\xC3\x89\xE2\x86\x90.TXT"));
    EXPECT_EQ(Hex(OutputNameForConsole(name, base.size(), TextForm::Cp437, kBytesPipe)), Hex(name));
    // The prefix is exempt from the replacement: its ä is sent as typed even here, while 0x90 and
    // ESC in the member's name each become a question mark.
    EXPECT_EQ(Hex(OutputNameForConsole(name, base.size(), TextForm::Cp437, kBytesTerminal)), Hex(base + "CAF??.TXT"));
    // A prefix length of 5 for a name of 2 bytes covers the whole name and must not read beyond
    // it.
    EXPECT_EQ(OutputNameForConsole("AB", 5, TextForm::Cp437, kUtf8Terminal), "AB");
}

}  // namespace
}  // namespace drelvan
