// Whether a stream read to its end (morvek_decode gave MORVEK_DONE) could have been ended there
// by a writer: 0 for a stream cut short.
#pragma once

#include "morvek.h"

int decoder_end_possible(const morvek_decoder* decoder);
