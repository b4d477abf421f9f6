/*
 * Collects a reply byte by byte from unbuffered reads of standard input, polling in 100 ms slices
 * so that the interrupt flag is tested between them.
 */
#include "drelx/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "drelx/interrupt_watch.h"

namespace drelx {

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> ReadReplyLine() {
    std::string line;
    for (;;) {
        if (InterruptWatch::Interrupted()) return std::nullopt;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        char c = 0;
        // Taking one byte per read leaves what follows the newline for the next call.
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            // Input that ends without a newline still yields its last line.
            return line;
        }
        if (c == '\n') return line;
        if (c != '\r') line += c;
    }
}

}  // namespace drelx
