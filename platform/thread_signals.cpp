// The signal mask of a thread around the start of others, over pthread_sigmask.
#include "platform/thread_signals.h"

#include <csignal>
#include <pthread.h>

void* call_with_signals_blocked(void* (*start)(void*), void* arg) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    void* result = start(arg);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}
