// What a call of the codec comes back with. The codec never ends the process and prints nothing:
// the caller decides what each result means for its run.
#pragma once

enum CodecResult {
    codec_done,            // the stream is complete
    codec_needs_input,     // all input given has been taken: give more, or say that none follows
    codec_needs_room,      // output waits to be taken before the work can go on
    codec_damaged,         // the code data names a string no valid stream can name there
    codec_not_compressed,  // the header's magic bytes are wrong or missing
    codec_too_wide,        // the header declares wider codes than can be read
    codec_bad_parameters,  // settings outside what can be written, or a call out of turn
};
