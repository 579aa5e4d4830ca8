// The console interrupt: installs the program's own handler for the interrupt signal.
#pragma once

#include <csignal>

using InterruptHandler = void (*)(int);

// Installs handler for SIGINT, SIGTERM and SIGHUP, leaving alone any the parent set to be ignored.
void install_interrupt_handler(InterruptHandler handler);
// Holds back the signals the handler takes until release_interrupt, so that a step and the record
// of it (a file created, and the flag saying it is ours) happen together for the handler.
// The signal mask to go back to: a signal the caller's caller left blocked stays blocked.
struct InterruptHold {
    sigset_t mask_before;
};
InterruptHold hold_interrupt();
void release_interrupt(const InterruptHold& hold);
// Ends the process at once from inside a signal handler.
[[noreturn]] void exit_from_handler(int status);
