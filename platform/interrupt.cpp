// Console interrupt over POSIX sigaction. SIGTERM and SIGHUP get the same handler as SIGINT: a
// compressor ended by kill or by a hang-up must not leave half a file behind either.
#include "platform/interrupt.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

void install_interrupt_handler(InterruptHandler handler) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous = {};
        // A signal the parent set to be ignored (nohup, background jobs) stays ignored.
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGHUP);
        action.sa_flags = 0;
        sigaction(signal_number, &action, nullptr);
    }
}

InterruptHold hold_interrupt() {
    InterruptHold hold;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, &hold.mask_before);
    return hold;
}

void release_interrupt(const InterruptHold& hold) {
    sigprocmask(SIG_SETMASK, &hold.mask_before, nullptr);
}

void exit_from_handler(int status) {
    _exit(status);
}
