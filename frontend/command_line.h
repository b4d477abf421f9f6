// The command line: the banner and usage screen, and the parsing of the arguments
// into the archive name, at most one option and the file specifications.
#pragma once

#include <string_view>

#include "frontend/front_end.h"

namespace drelvan {

// Writes the eight lines of the banner and usage screen.
void PrintBanner(FrontEnd& fe);

// Fills the command-line state of fe from fe.Arguments. False when the
// program must end here: the message ("Incorrect option: ...", "Insufficient memory"
// or "ZIP file not specified") has been written and the caller ends with exit code 0.
bool ParseCommandLine(FrontEnd& fe);

// Writes "Incorrect option: " and the argument; the program ends after it.
void RejectOption(FrontEnd& fe, std::string_view argument);

}  // namespace drelvan
