// Ctrl-C for drelx. The signal handler only notes that SIGINT or SIGTERM came; the
// program looks at the note between flushes and while it waits for a key, stops the
// member it is at, lets the owners of its temporary file remove it, and ends with 80.
// The note is the one piece of state a signal handler cannot do without: a single
// sig_atomic_t flag, owned by this class.
#pragma once

#include <csignal>

namespace drelx {

class InterruptWatch {
public:
    // Installs the handler (without SA_RESTART, so that a blocked read or write
    // returns) for SIGINT and SIGTERM; the previous handlers come back when it goes.
    InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch();

    // True once a signal has come.
    static bool Interrupted() { return flag_ != 0; }

private:
    static void OnSignal(int);
    static volatile std::sig_atomic_t flag_;
    struct sigaction savedInt_ = {};
    struct sigaction savedTerm_ = {};
};

}  // namespace drelx
