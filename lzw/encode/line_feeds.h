// Counting line feeds, for the tally of a text-mode input where each one stands for two bytes.
#pragma once

#include <cstdint>

// The line feeds in [from, to).
int64_t count_line_feeds(const uint8_t* from, const uint8_t* to);
