// Replies typed on the terminal: one line from standard input, read so that Ctrl-C
// ends the wait at once.
#pragma once

#include <optional>
#include <string>

namespace drelx {

// True when standard input is a terminal (someone can be asked).
bool InputIsTerminal();

// The next line without its newline; nothing at the end of input or after Ctrl-C.
std::optional<std::string> ReadReplyLine();

}  // namespace drelx
