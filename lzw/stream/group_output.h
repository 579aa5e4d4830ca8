// The code writer's fast path for runs of codes of one width: whole groups of eight codes go
// straight into the output room, without the group buffer's per-code steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/stream/code_stream.h"

// Writes codes[k, limit) (each in the low 16 bits of its word) eight at a time as whole groups of
// `width` bits (9 to 16), for as long as eight remain and the room holds them. The writer must
// stand at the start of a group with no width change before limit. Afterwards group_buffer holds
// the last group's bytes (the rest of it what it held), output_tally counts them, and the index of
// the first code not written is returned.
int write_code_groups(CodeWriter& w, int width, const uint32_t* codes, int k, int limit);
