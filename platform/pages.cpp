// Fresh pages over an anonymous private mapping.
#include "platform/pages.h"

#include <sys/mman.h>

void* map_fresh_pages(size_t bytes) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}
