// A second thread of the program for work that touches no console and no signal:
// signals stay with the program's own thread, so that its Ctrl-C handling is the
// same whatever the second one is doing.
#pragma once

#include <pthread.h>

#include <functional>

namespace drelvan {

class BackgroundThread {
public:
    BackgroundThread() = default;
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;
    ~BackgroundThread() { Join(); }

    // Runs work on a new thread with every signal blocked and a stack of 256 KB (the
    // work must need no more). False when no thread could be made (work is not run then).
    bool Start(std::function<void()> work);
    // Waits for the work to end; nothing when none was started.
    void Join();

private:
    static void* Body(void* self);

    std::function<void()> work_;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace drelvan
