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

void change_interrupt_mask(int how) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(how, &set, nullptr);
}

}  // namespace

void hold_interrupt() {
    change_interrupt_mask(SIG_BLOCK);
}

void release_interrupt() {
    change_interrupt_mask(SIG_UNBLOCK);
}

void exit_from_handler(int status) {
    _exit(status);
}
