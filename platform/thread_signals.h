// Starting threads that never take the run's signals: the interrupt handler's records are kept
// by the main thread, which holds the signals around each step that changes them.
#pragma once

// Calls start(arg) with every signal blocked on this thread, so that the threads it starts inherit
// that mask, and returns its result; this thread's mask is as before afterwards.
void* call_with_signals_blocked(void* (*start)(void*), void* arg);
