// The LZW encoder. The dictionary is an open-addressing hash table of 5003 slots keyed by
// (byte, prefix code). Its probe order, and the rule that a slot holding key 0 ends a probe like an
// empty one, decide which strings are found and therefore the exact bytes of every stream, so they
// are kept exactly as they are even where another table would be faster.
//
// Once the dictionary is full, block mode checks the compression ratio every 10000 input bytes and
// empties the dictionary (reset code 256) as soon as the ratio stops improving.
#include "lzw/encoder.h"

#include "driver/command_line.h"
#include "lzw/code_stream.h"
#include "lzw/tables.h"
#include "platform/console.h"
#include "platform/stream.h"

#include <cstring>

namespace {

constexpr int64_t check_interval = 10000;
constexpr int64_t shifted_ratio_threshold = 0x007FFFFF;

// Counts are 64-bit so that inputs past 2 GiB still give the right ratio, statistics and no-gain
// decision; below 2^31 every value equals what 32-bit counting gives.
int64_t input_tally;
int64_t best_ratio;
int64_t next_check;

}  // namespace

CodecTables codec_tables;

void wipe_hash() {
    // Filled from the top down, sixteen at a time, then the few left over.
    int32_t* keys = codec_tables.encoder.hash_keys;
    int i = slot_count - 16;
    for (; i >= 0; i -= 16)
        for (int k = 0; k < 16; ++k) keys[i + k] = -1;
    for (i += 15; i >= 0; --i) keys[i] = -1;
}

void check_ratio() {
    next_check = input_tally + check_interval;
    int64_t ratio;
    if (input_tally > shifted_ratio_threshold) {
        ratio = output_tally >> 8;
        ratio = ratio == 0 ? 0x7FFFFFFF : input_tally / ratio;
    } else {
        ratio = (input_tally * 256) / output_tally;
    }
    if (ratio > best_ratio) {
        best_ratio = ratio;
        return;
    }
    best_ratio = 0;
    wipe_hash();
    code_state.next_code = 257;
    code_state.reset_pending = 1;
    write_code(reset_code);
}

void show_percentage(int64_t num, int64_t den) {
    int64_t q;
    if (num > 214748 || num < -214748) {
        int64_t scale = den / 10000;
        q = num / (scale == 0 ? 1 : scale);
    } else {
        q = (10000 * num) / den;
    }
    if (q < 0) {
        write_error_text("-");
        q = -q;
    }
    // Whole and hundredths are printed as the 16-bit integers they always were.
    write_error_format("%d.%02d%%", static_cast<int16_t>(q / 100), static_cast<int16_t>(q % 100));
}

void encode_stream(uint8_t ext_char) {
    Stream& in = current_input;
    if (!settings.no_header) {
        uint8_t header[4] = {magic_first, magic_second,
                             static_cast<uint8_t>(stream_params.maxbits | stream_params.block_mode |
                                                  (ext_char != 0 ? flag_saved_char : 0)),
                             ext_char};
        stream_write_block(current_output, header, ext_char != 0 ? 4 : 3);
        if (current_output.error) output_failure();
    }

    CodeState& cs = code_state;
    bit_offset = 0;
    output_tally = 3;
    cs.reset_pending = 0;
    best_ratio = 0;
    input_tally = 1;
    next_check = check_interval;
    cs.code_width = first_width;
    cs.width_limit = first_width_limit;
    cs.next_code = stream_params.block_mode ? 257 : 256;

    int16_t match_code = static_cast<int16_t>(stream_get_byte(in));
    wipe_hash();

    int32_t* keys = codec_tables.encoder.hash_keys;
    uint16_t* codes = codec_tables.encoder.hash_codes;
    const int key_shift = stream_params.maxbits;
    const int code_ceiling = stream_params.code_ceiling;
    const bool block_mode = stream_params.block_mode != 0;
    const int newline_extra = settings.convert_lines ? 1 : 0;
    int64_t tally = input_tally;

    if (match_code >= 0) {
        while (in.next < in.end || stream_refill(in)) {
            uint8_t* p = in.next;
            uint8_t* const end = in.end;
            while (p < end) {
                int c = *p++;
                // Conversion mode counts each line feed twice: the file held CR LF there.
                tally += 1 + (c == '\n' ? newline_extra : 0);
                int32_t key = (static_cast<int32_t>(c) << key_shift) + match_code;
                int i = (c << byte_shift) ^ match_code;
                if (keys[i] == key) {
                    match_code = static_cast<int16_t>(codes[i]);
                    continue;
                }
                if (keys[i] >= 0) {
                    int step = i == 0 ? 1 : slot_count - i;
                    bool found = false;
                    do {
                        i -= step;
                        if (i < 0) i += slot_count;
                        if (keys[i] == key) {
                            found = true;
                            break;
                        }
                    } while (keys[i] > 0);
                    if (found) {
                        match_code = static_cast<int16_t>(codes[i]);
                        continue;
                    }
                }
                put_code(match_code);
                match_code = static_cast<int16_t>(c);
                if (cs.next_code < code_ceiling) {
                    codes[i] = static_cast<uint16_t>(cs.next_code);
                    cs.next_code = static_cast<int16_t>(cs.next_code + 1);
                    keys[i] = key;
                } else if (tally >= next_check && block_mode) {
                    input_tally = tally;
                    check_ratio();
                }
            }
            in.next = p;
        }
    }
    input_tally = tally;

    write_code(match_code);
    write_code(-1);

    if (!settings.to_stdout && !settings.silent) {
        write_error_text("Compression: ");
        show_percentage(input_tally - output_tally, input_tally);
    }
    if (output_tally > input_tally) run_status = 2;
}
