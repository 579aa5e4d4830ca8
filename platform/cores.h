// How many cores the process may run on: the ones its CPU affinity allows.
#pragma once

// At least 1.
int usable_cores();
