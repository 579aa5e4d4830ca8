// The file written for a named operand: made under a temporary name beside its final name, and
// either renamed onto that name once complete or removed, so that no half-written file ever has
// the final name and an older file of that name stays until the new one is whole.
#pragma once

#include "driver/run.h"

#include <cstdint>

// Creates the output for out_name under temp_name and binds the output stream to it; false, with
// errno set, when it cannot be created.
bool create_output(Run& run, const char* mode);
// Closes and removes the temporary file; a removal that fails is reported as the operand's error.
void discard_output(Run& run);
// Puts the folder part of name (with its final '/'), or "." when it has none, into folder.
void folder_of(const char* name, char* folder);
// The entry of name within that folder: the part after the last '/', or "." when that is empty
// (a name ending in '/' stands for the folder itself).
const char* folder_entry(const char* name);
// Opens the folder of name as the operand's folder, closing the one of the last operand; false,
// with errno set, when it cannot be opened.
bool open_operand_folder(Operand& op, const char* name);
// Puts into aside_name (temp_name_capacity bytes) a temporary name for name, its six letters and
// digits drawn from draw; false, with errno set, when it would not fit.
bool make_aside_name(char* aside_name, const char* name, uint32_t draw);
// True when entry has the shape of the temporary names made here: ".NAME.morvek-tmp-" and six
// letters or digits.
bool is_temporary_name(const char* entry);
