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

void exit_from_handler(int status) {
    _exit(status);
}
