// Names as messages and listings show them: a name is whatever bytes the file system holds, and
// one with an escape sequence or a line feed in it must not move the cursor, clear the screen or
// start a line of its own on the terminal that reads the message.
#pragma once

#include <string>

// name with each control byte (below 0x20, and 0x7F) written as a backslash and three octal
// digits ("\033" for ESC, "\012" for a line feed); every other byte, a backslash included, as it
// is, so that a name of printable bytes comes out byte for byte.
std::string shown_name(const char* name);
