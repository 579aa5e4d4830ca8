// libFuzzer entry for fuzz_arguments; the logic is fuzz_arguments_one, which the replay test also
// runs.
#include "fuzz/fuzz_entries.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = fuzz_arguments_one(data, size)) {
        std::fprintf(stderr, "fuzz_arguments: %s\n", fault);
        std::abort();
    }
    return 0;
}
