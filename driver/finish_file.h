// Settling a named file once it has been coded into a file of its own: which of the two survives.
#pragma once

// Closes the output, then either removes new_name again (a compression that gained nothing,
// unless -f) or gives it in_name's permission bits and times and removes in_name.
void finish_file(const char* in_name, const char* new_name);
