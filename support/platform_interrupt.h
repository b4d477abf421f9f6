// Shared between the platform's file, console and interrupt code: what a Ctrl-C
// must undo before the program ends.
#pragma once

namespace drelvan::platform_detail {

// The output file now being written, deleted if the program is interrupted.
void RememberOpenOutput(int fd, const char* hostPath);
void ForgetOpenOutput(int fd);

// Terminal mode saved by the console while it reads keys in raw mode.
void RememberTerminalMode();
void RestoreTerminalMode();

// Ends the program at once after a Ctrl-C: terminal restored, partial output deleted.
[[noreturn]] void InterruptExit();

}  // namespace drelvan::platform_detail
