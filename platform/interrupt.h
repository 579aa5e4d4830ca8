// The console interrupt: installs the program's own handler for the interrupt signal.
#pragma once

using InterruptHandler = void (*)(int);

// Installs handler for SIGINT, SIGTERM and SIGHUP, leaving alone any the parent set to be ignored.
void install_interrupt_handler(InterruptHandler handler);
// Ends the process at once from inside a signal handler.
[[noreturn]] void exit_from_handler(int status);
