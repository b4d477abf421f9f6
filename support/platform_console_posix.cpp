#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/platform.h"
#include "support/platform_interrupt.h"

namespace drelvan {
namespace {

constexpr uint16_t kEnter = 13;
constexpr unsigned char kCtrlC = 3;
constexpr unsigned char kEscape = 27;

// One byte of standard input; false at its end.
bool ReadByte(unsigned char& byte) {
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// True when another byte arrives within timeoutMs.
bool ByteWaiting(int timeoutMs) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// The terminal in raw mode for the duration of one key; restored on every way out.
class RawTerminal {
public:
    RawTerminal() {
        platform_detail::RememberTerminalMode();
        struct termios mode;
        if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
        mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
        mode.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR));
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        // TCSAFLUSH discards type-ahead as the mode changes.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal() { platform_detail::RestoreTerminalMode(); }
};

// DOS scan codes of the common special keys, by the final byte of their escape sequence.
uint16_t ScanCodeOf(unsigned char final) {
    switch (final) {
        case 'A': return 0x48;  // up
        case 'B': return 0x50;  // down
        case 'C': return 0x4D;  // right
        case 'D': return 0x4B;  // left
        case 'H': return 0x47;  // home
        case 'F': return 0x4F;  // end
        case 'P': return 0x3B;  // F1
        case 'Q': return 0x3C;
        case 'R': return 0x3D;
        case 'S': return 0x3E;
        default: return 0x01;
    }
}

uint16_t ReadTerminalKey() {
    RawTerminal raw;
    unsigned char byte = 0;
    if (!ReadByte(byte)) return kEnter;
    if (byte == kCtrlC) platform_detail::InterruptExit();
    if (byte == '\n' || byte == '\r') return kEnter;
    if (byte != kEscape || !ByteWaiting(50)) return byte;
    // An escape sequence of a special key counts as one key.
    unsigned char next = 0;
    if (!ReadByte(next)) return kEscape;
    if (next != '[' && next != 'O') return kEscape;
    unsigned char final = 0;
    while (ByteWaiting(50) && ReadByte(final)) {
        if (final >= 0x40 && final <= 0x7E) break;
    }
    return static_cast<uint16_t>(ScanCodeOf(final) << 8);
}

// Writes what the console gathered, then text (and a line end where asked), in one go.
void WriteOut(std::string_view text, bool lineEnd) {
    const std::string_view gathered = platform_detail::GatheredConsoleText();
    if (gathered.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (lineEnd) std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    // Until the gathered text is cleared, a Ctrl-C would write it once more.
    platform_detail::InterruptsHeld held;
    std::fwrite(gathered.data(), 1, gathered.size(), stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (lineEnd) std::fputc('\n', stdout);
    std::fflush(stdout);
    platform_detail::ClearGatheredConsoleText();
}

}  // namespace

// On a terminal every piece of text goes out at once. Into a pipe or a file, text that
// does not end a line (a label, progress dots) waits until the line ends.
void ConsoleWrite(std::string_view text) {
    if (platform_detail::ConsoleGathers() && platform_detail::GatherConsoleText(text)) return;
    WriteOut(text, false);
}

// Every line goes out at once, also into a pipe: a Ctrl-C ends the program with _exit,
// which would drop lines still held in the buffer.
void ConsoleWriteLine(std::string_view text) { WriteOut(text, true); }

uint16_t ReadKey() {
    WriteOut({}, false);
    if (isatty(STDIN_FILENO)) return ReadTerminalKey();
    unsigned char byte = 0;
    if (!ReadByte(byte)) return kEnter;
    if (byte == '\n' || byte == '\r') return kEnter;
    return byte;
}

std::string ConsoleReadLine(std::size_t capacity, HostCharset charset) {
    WriteOut({}, false);
    bool terminal = isatty(STDIN_FILENO);
    // On a UTF-8 host a character takes up to 4 bytes; the line is cut to its
    // characters once it is read.
    const bool utf8 = charset == HostCharset::Utf8;
    const std::size_t room = utf8 ? capacity * 4 : capacity;
    std::string line;
    unsigned char byte = 0;
    while (ReadByte(byte)) {
        if (byte == '\n') break;
        if (byte == '\r') continue;
        if (line.size() < room) line.push_back(static_cast<char>(byte));
    }
    if (utf8) line.resize(Utf8PrefixLength(line, capacity));
    // A terminal has echoed the reply already; from a pipe or file it is echoed here.
    if (!terminal) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return line;
}

bool ConsoleIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void Terminate(int code) {
    platform_detail::RestoreTerminalMode();
    WriteOut({}, false);
    std::exit(code);
}

}  // namespace drelvan
