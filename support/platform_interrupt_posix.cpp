#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "support/platform.h"
#include "support/platform_interrupt.h"

namespace drelvan::platform_detail {
namespace {

// Written by the main flow, read by the signal handler: the flags are set last and
// cleared first, so the handler never sees a half-written path.
char outputPath[4096];
volatile sig_atomic_t outputValid = 0;
volatile sig_atomic_t outputFd = -1;

// Temporary files, by slot; a slot's flag is set after its path and cleared first.
char temporaryPaths[kTemporarySlots][4096];
volatile sig_atomic_t temporaryValid[kTemporarySlots] = {};

// Gathered console text: the length is raised after the bytes are in place and
// cleared only with interrupts held, so the handler writes each byte once.
char gatheredText[kGatheredBytes];
volatile sig_atomic_t gatheredLength = 0;
volatile sig_atomic_t gathering = 0;

struct termios savedMode;
volatile sig_atomic_t terminalSaved = 0;

void OnInterrupt(int) { InterruptExit(); }

}  // namespace

void RememberOpenOutput(int fd, const char* hostPath) {
    outputValid = 0;
    std::size_t n = std::strlen(hostPath);
    if (n >= sizeof outputPath) return;  // too long to remember; nothing to delete then
    std::memcpy(outputPath, hostPath, n + 1);
    outputFd = fd;
    outputValid = 1;
}

void ForgetOpenOutput(int fd) {
    if (outputValid && outputFd == fd) {
        outputValid = 0;
        outputFd = -1;
    }
}

int RememberTemporary(const char* hostPath) {
    std::size_t n = std::strlen(hostPath);
    if (n >= sizeof temporaryPaths[0]) return -1;
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryValid[slot]) continue;
        std::memcpy(temporaryPaths[slot], hostPath, n + 1);
        temporaryValid[slot] = 1;
        return slot;
    }
    return -1;
}

void ForgetTemporary(int slot) {
    if (slot >= 0 && slot < kTemporarySlots) temporaryValid[slot] = 0;
}

bool ConsoleGathers() { return gathering != 0; }

bool GatherConsoleText(std::string_view text) {
    const auto length = static_cast<std::size_t>(gatheredLength);
    if (text.size() > kGatheredBytes - length) return false;
    std::memcpy(gatheredText + length, text.data(), text.size());
    std::atomic_signal_fence(std::memory_order_release);
    gatheredLength = static_cast<sig_atomic_t>(length + text.size());
    return true;
}

std::string_view GatheredConsoleText() {
    return std::string_view(gatheredText, static_cast<std::size_t>(gatheredLength));
}

void ClearGatheredConsoleText() { gatheredLength = 0; }

InterruptsHeld::InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &saved_);
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void RememberTerminalMode() {
    if (tcgetattr(STDIN_FILENO, &savedMode) == 0) terminalSaved = 1;
}

void RestoreTerminalMode() {
    if (terminalSaved) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
        terminalSaved = 0;
    }
}

void InterruptExit() {
    // Only async-signal-safe calls: this also runs inside the SIGINT handler.
    RestoreTerminalMode();
    if (outputValid) {
        outputValid = 0;
        if (outputFd >= 0) close(outputFd);
        unlink(outputPath);
    }
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryValid[slot]) {
            temporaryValid[slot] = 0;
            unlink(temporaryPaths[slot]);
        }
    }
    // What the console gathered goes out first, then the line end.
    std::size_t gathered = static_cast<std::size_t>(gatheredLength);
    for (std::size_t done = 0; done < gathered;) {
        ssize_t n = write(STDOUT_FILENO, gatheredText + done, gathered - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    gatheredLength = 0;
    static const char lineEnd[] = "\n";
    ssize_t ignored = write(STDOUT_FILENO, lineEnd, 1);
    (void)ignored;
    _exit(255);
}

}  // namespace drelvan::platform_detail

namespace drelvan {

void InstallInterruptHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = platform_detail::OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A vanished reader of standard output must not kill the program mid-file.
    signal(SIGPIPE, SIG_IGN);
    // Into a pipe or a file the console's text may wait for the end of its line: the
    // handler is there now to write it out on a Ctrl-C.
    platform_detail::gathering = isatty(STDOUT_FILENO) ? 0 : 1;
}

}  // namespace drelvan
