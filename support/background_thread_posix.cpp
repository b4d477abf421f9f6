#include "support/background_thread.h"

#include <signal.h>

#include <utility>

namespace drelvan {
namespace {

constexpr size_t kStackBytes = 256 * 1024;

}  // namespace

void* BackgroundThread::Body(void* self) {
    static_cast<BackgroundThread*>(self)->work_();
    return nullptr;
}

bool BackgroundThread::Start(std::function<void()> work) {
    Join();
    work_ = std::move(work);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // A small stack: the default reserves megabytes of address space that a low
    // memory limit would rather leave to the program's own thread.
    pthread_attr_setstacksize(&attributes, kStackBytes);
    // The new thread inherits the mask in force when it is made.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    bool masked = pthread_sigmask(SIG_SETMASK, &all, &old) == 0;
    started_ = masked && pthread_create(&thread_, &attributes, &BackgroundThread::Body, this) == 0;
    if (masked) pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attributes);
    if (!started_) work_ = nullptr;
    return started_;
}

void BackgroundThread::Join() {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
    work_ = nullptr;
}

}  // namespace drelvan
