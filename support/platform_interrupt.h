// Shared between the platform's file, console and interrupt code: what a Ctrl-C
// must undo before the program ends.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string_view>

namespace drelvan::platform_detail {

// The output file now being written, deleted if the program is interrupted.
void RememberOpenOutput(int fd, const char* hostPath);
void ForgetOpenOutput(int fd);

// Temporary files that a Ctrl-C removes, up to kTemporarySlots at once. Remember
// returns the slot, or -1 when none is free or the path is too long to keep. Call both
// with interrupts held, so that a file and its note come and go together.
inline constexpr int kTemporarySlots = 4;
int RememberTemporary(const char* hostPath);
void ForgetTemporary(int slot);

// Holds Ctrl-C (SIGINT and SIGTERM) back for its lifetime; one that comes meanwhile is
// handled as it ends.
class InterruptsHeld {
public:
    InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld();

private:
    sigset_t saved_;
};

// Console text gathered while standard output is no terminal: it waits here until the
// line ends, a key is read or the program ends, and a Ctrl-C writes it out before the
// program ends. Gathering is on once InstallInterruptHandler found standard output to
// be no terminal.
inline constexpr std::size_t kGatheredBytes = 4096;
bool ConsoleGathers();
// Appends text; false (nothing appended) when it would not fit.
bool GatherConsoleText(std::string_view text);
// The text gathered so far; Clear with interrupts held once it has been written.
std::string_view GatheredConsoleText();
void ClearGatheredConsoleText();

// Terminal mode saved by the console while it reads keys in raw mode.
void RememberTerminalMode();
void RestoreTerminalMode();

// Ends the program at once after a Ctrl-C: terminal restored, partial output and
// temporary files deleted.
[[noreturn]] void InterruptExit();

}  // namespace drelvan::platform_detail
