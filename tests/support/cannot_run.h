// A test case that cannot run on this machine (no root, no user nobody, no device nodes): skipped
// on a developer's machine, failed under CI (CI=true), where every test must run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool running_under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Used as GTEST_SKIP() is, with the reason streamed after it: CANNOT_RUN_HERE() << "needs root";
#define CANNOT_RUN_HERE()                                                                 \
    return ::testing::internal::AssertHelper(                                             \
               running_under_ci() ? ::testing::TestPartResult::kFatalFailure              \
                                  : ::testing::TestPartResult::kSkip,                     \
               __FILE__, __LINE__,                                                        \
               running_under_ci() ? "cannot run here, and under CI every test must run: " \
                                  : "skipped: ") = ::testing::Message()
