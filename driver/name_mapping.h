// File name mapping: the compressed name of an operand (with the extension character it loses),
// the compressed file an expansion reads, and the name that file expands to.
#pragma once

#include "driver/run.h"

#include <cstdint>

// The part of path after its last '/', '\\' or ':'.
const char* base_name(const char* path);
// ASCII letters to upper case, anything else unchanged (names compare without case, as on MS-DOS).
char upper_case(char c);

// Refusal before compressing: a name whose last character is Z or z is taken as compressed
// already. Writes the message and returns true when the operand is refused.
bool refuse_compressed_suffix(Run& run, const char* operand);

// Puts the compressed name of operand into the operand's out_name and the cut extension character
// into *ext_char (0 for none); warns when the extension is cut. Returns false, after a message,
// when the name does not fit.
bool packed_name(Run& run, const char* operand, uint8_t* ext_char);

// Puts the name of the compressed file to read for operand into name (name_capacity bytes).
// Returns false, after a message, when it does not fit.
bool complete_input_name(Run& run, const char* operand, char* name);
// The same in place, without the check: name has room for two more characters.
void add_compressed_suffix(char* name, bool long_names);

// Puts the output name of an expansion of name (a completed input name) into the operand's
// out_name. flagged
// tells whether the header carries a saved character, saved_char is that byte (-1 when missing).
// Returns false, after a message, when the saved character cannot be part of a name.
bool restored_name(Run& run, const char* name, bool flagged, int saved_char);
