// Console interrupt over POSIX sigaction.
#include "platform/interrupt.h"

#include <csignal>
#include <unistd.h>

void install_interrupt_handler(InterruptHandler handler) {
    struct sigaction previous = {};
    if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

namespace {

// The mask to go back to: a signal the parent left blocked stays blocked.
sigset_t mask_before_hold;

}  // namespace

void hold_interrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
}

void release_interrupt() {
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void exit_from_handler(int status) {
    _exit(status);
}
