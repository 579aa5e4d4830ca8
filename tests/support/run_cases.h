// Test helper: a table row of a run of the program on standard input, with the exact standard
// output, standard error and exit status it must give.
#pragma once

#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

inline void expect_run(const RunCase& c) {
    SCOPED_TRACE(c.name);
    ProgramResult r = run_morvek(c.args, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}
