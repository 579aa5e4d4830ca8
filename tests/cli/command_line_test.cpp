// The command line as a user meets it: options, help and version texts, exit statuses.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

TEST(CommandLine, EmptyInputGivesHeaderAloneAndStatusTwo) {
    ProgramResult r = run_morvek({"-v"}, "");
    EXPECT_EQ(r.out, std::string("\x1f\x9d\x8c", 3));
    EXPECT_EQ(r.err, "Compression: -200.00%\n");
    EXPECT_EQ(r.status, 2);
}
