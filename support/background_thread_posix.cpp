#include "support/background_thread.h"

#include <signal.h>

#include <system_error>
#include <utility>

namespace drelvan {

bool BackgroundThread::Start(std::function<void()> work) {
    Join();
    // The new thread inherits the mask in force when it is made.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &old) != 0) return false;
    bool started = true;
    try {
        thread_ = std::thread(std::move(work));
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

void BackgroundThread::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace drelvan
