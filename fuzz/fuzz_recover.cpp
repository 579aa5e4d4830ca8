// libFuzzer entry for fuzz_recover; the logic is fuzz_recover_one, which the replay test also runs.
#include "fuzz/fuzz_entries.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = fuzz_recover_one(data, size)) {
        std::fprintf(stderr, "fuzz_recover: %s\n", fault);
        std::abort();
    }
    return 0;
}
