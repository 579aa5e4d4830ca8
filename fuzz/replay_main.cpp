// Replays fuzz inputs without the fuzzing engine: every file in the given folders goes through one
// target's function, so the seed corpus and every recorded finding run in the normal test suite.
// Usage: fuzz_replay expand|roundtrip|wide_roundtrip|calls|arguments|recover|threads FOLDER...
#include "fuzz/fuzz_entries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Looks up one target function by name, gathers the files of all folders, then feeds each file's
// bytes to that function in this one process. The exit status is 0 when no input gave a fault
// text, 1 when at least one did, and 2 when the replay could not start.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: fuzz_replay "
                     "expand|roundtrip|wide_roundtrip|calls|arguments|recover|threads FOLDER...\n");
        return 2;
    }
    // Stays null unless a name matches exactly, which is how an unknown target is caught below.
    const char* (*entry)(const uint8_t*, size_t) = nullptr;
    if (std::strcmp(argv[1], "expand") == 0) entry = fuzz_expand_one;
    if (std::strcmp(argv[1], "roundtrip") == 0) entry = fuzz_roundtrip_one;
    if (std::strcmp(argv[1], "wide_roundtrip") == 0) entry = fuzz_wide_roundtrip_one;
    if (std::strcmp(argv[1], "calls") == 0) entry = fuzz_calls_one;
    if (std::strcmp(argv[1], "arguments") == 0) entry = fuzz_arguments_one;
    if (std::strcmp(argv[1], "recover") == 0) entry = fuzz_recover_one;
    if (std::strcmp(argv[1], "threads") == 0) entry = fuzz_threads_one;
    if (entry == nullptr) {
        std::fprintf(stderr, "fuzz_replay: unknown target %s\n", argv[1]);
        return 2;
    }

    std::vector<std::filesystem::path> files;
    for (int k = 2; k < argc; ++k) {
        std::error_code ec;
        // With the error_code argument, a folder that cannot be opened sets ec instead of
        // throwing.
        std::filesystem::directory_iterator it(argv[k], ec);
        if (ec) {
            std::fprintf(stderr, "fuzz_replay: cannot read folder %s\n", argv[k]);
            return 2;
        }
        // Subfolders are not entered, and dot files are passed over.
        for (const auto& entry_path : it)
            if (entry_path.is_regular_file() && entry_path.path().filename().string()[0] != '.')
                files.push_back(entry_path.path());
    }
    // A replay of nothing would pass without testing anything.
    if (files.empty()) {
        std::fprintf(stderr, "fuzz_replay: no inputs found\n");
        return 2;
    }
    // Directory order is unspecified; sorting fixes the order, which matters because some targets
    // keep static state from one input to the next.
    std::sort(files.begin(), files.end());

    int failures = 0;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses stop this from being parsed as a function declaration.
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        if (const char* fault = entry(data.data(), data.size())) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), fault);
            ++failures;
        }
    }
    std::printf("fuzz_replay %s: %zu inputs, %d failures\n", argv[1], files.size(), failures);
    // Returning the count itself could mislead: where exit statuses keep 8 bits, 256 failures
    // would read as 0.
    return failures == 0 ? 0 : 1;
}
