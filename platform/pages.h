// Memory straight from the system for the run's large rooms, whose pages are supplied zeroed only
// as they are first touched: room a run never reaches costs it nothing.
#pragma once

#include <cstddef>

// bytes of zeroed memory, aligned to a page; null when the system has none to give.
void* map_fresh_pages(size_t bytes);
