// The cores of the process's CPU affinity, so that a run confined by taskset or a container's
// cpuset starts no more threads than it may run at once.
#include "platform/cores.h"

#include <sched.h>

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}
