// libFuzzer entry for fuzz_threads; the logic is fuzz_threads_one, which the replay test also runs.
#include "fuzz/fuzz_entries.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = fuzz_threads_one(data, size)) {
        std::fprintf(stderr, "fuzz_threads: %s\n", fault);
        std::abort();
    }
    return 0;
}
