// The decoder's string tables, sized for the widest codes a stream may use (16 bits, 65,536
// entries). They live in static storage of their own, one array per field: a stream touches only
// the entries below its span (the codes its widths can carry), so a 12-bit stream never brings the pages of the wider
// part into memory, and costs what it did when the tables held 4096 entries.
#pragma once

#include <cstdint>

constexpr int decoder_entries = 1 << 16;
// The longest string a valid stream can define is shorter than its dictionary; a chain longer
// than that is a loop.
constexpr int decoder_stack_size = decoder_entries;

// Each field is an array of its own, so that a sanitizer sees an overrun of any one of them.
// Where the string was last written: in the output buffer, or for a byte value in a fixed table of
// all 256; null once it has scrolled out of the buffer.
extern const uint8_t* string_at[decoder_entries];
// For a code >= 256, the code of its string without the last byte.
extern uint16_t prefix_table[decoder_entries];
// Length of the code's string when its chain is known to be sound (every link defined in this
// block, each below the one before); 0 when it must be walked with every check. A valid string is
// at most 65,281 bytes long, so 16 bits hold it.
extern uint16_t string_length[decoder_entries];
// The last byte of the code's string; for 0-255 the byte itself.
extern uint8_t suffix_table[decoder_entries];
// Room for the last byte past a full stack.
extern uint8_t expand_stack[decoder_stack_size + 16];
