/*
 * Swaps in a flag-setting handler for two signals on construction and restores the saved ones on
 * destruction; the flag is static and nothing clears it again.
 */
#include "drelx/interrupt_watch.h"

namespace drelx {

volatile std::sig_atomic_t InterruptWatch::flag_ = 0;

void InterruptWatch::OnSignal(int) { flag_ = 1; }

InterruptWatch::InterruptWatch() {
    struct sigaction action = {};
    action.sa_handler = &InterruptWatch::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &savedInt_);
    sigaction(SIGTERM, &action, &savedTerm_);
}

InterruptWatch::~InterruptWatch() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGTERM, &savedTerm_, nullptr);
}

}  // namespace drelx
