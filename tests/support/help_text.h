// Test helper: the help text as --help and -h write it, read from tests/support/help_text.txt, the
// one copy every test compares with; and its first part, which is all the program writes after an
// error (the lines for the long words and the newer letters come only with --help).
#pragma once

#include "tests/support/run_program.h"

#include <string>

inline const std::string long_help_text = read_file(MORVEK_HELP_TEXT);

// The help text after an error ends with its "Outputs:" paragraph.
inline const std::string usage_text = [] {
    const std::string last_line = "        file decreases in size.\n";
    const size_t end = long_help_text.find(last_line);
    return end == std::string::npos ? std::string()
                                    : long_help_text.substr(0, end + last_line.size());
}();
