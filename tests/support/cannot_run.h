// A test that cannot run where it is: skipped on a developer's machine, but a failure under
// CI=true, so that a suite that tested nothing never passes there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool running_under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

#define CANNOT_RUN_HERE(reason)     \
    do {                            \
        if (running_under_ci()) {   \
            GTEST_FAIL() << reason; \
        } else {                    \
            GTEST_SKIP() << reason; \
        }                           \
    } while (0)
