// The messages for a stream header refused before expansion, shared by filter mode and named files.
#pragma once

#include "lzw/stream_header.h"

// Writes the message for a header that verdict refuses, with name ("stdin" in filter mode) in
// front, and returns false; returns true for header_ok.
bool header_accepted(const char* name, HeaderVerdict verdict);
