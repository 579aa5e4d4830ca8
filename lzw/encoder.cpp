// The LZW encoder. The dictionary is an open-addressing hash table of 5003 slots keyed by
// (byte, prefix code). Its probe order, and the rule that a slot holding key 0 ends a probe like an
// empty one, decide which strings are found and therefore the exact bytes of every stream, so that
// table's probe is kept exactly as it is.
//
// It is only probed to place a new string, though, and then only which slots are taken matters. The fixed probe finds a key exactly when the key
// is in the table: slots go back to empty only at a wipe and a positive key is never overwritten, so
// the slots a key's probe passed when it was placed are still taken by the time it is looked up.
// The one exception is key 0 (byte 0 after prefix 0): a later probe that stops on its slot places
// its own key there, and key 0 is gone. So lookups go to a second, sparse table holding every key
// but 0, with key 0's code kept on its own and forgotten when its slot is taken; once the
// dictionary is full (most of a long input in block mode) the 5003-slot table is not touched at all.
// Its keys and codes are never read back, so only a bit per slot and key 0's slot are kept.
//
// Once the dictionary is full, block mode checks the compression ratio every 10000 input bytes and
// empties the dictionary (reset code 256) as soon as the ratio stops improving.
#include "lzw/encoder.h"

#include "lzw/code_stream.h"
#include "lzw/codec_host.h"
#include "lzw/stream_header.h"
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
// The code of key 0 while the 5003-slot table holds it, else -1.
int32_t key0_code;
// Its slot in the fixed table, else -1.
int32_t key0_slot;

// The lookup table's home slot for (byte, prefix) is the prefix code XOR a scrambled form of the
// byte: the byte's part is ready before the prefix code is known, so a chain of matches waits on
// one XOR and one load per byte. (A multiplicative hash of both spread the keys no better on the
// benchmark inputs and made that chain several cycles longer.)
constexpr uint32_t hash_factor = 0x9E3779B1u;
constexpr int hash_shift = 32 - lookup_bits;

// The encoder hands its output over in slices of this size rather than filling the whole output
// buffer: a megabyte of output streaming through the cache would push the lookup table out of it.
constexpr ptrdiff_t output_window = 32 * 1024;

// Bytes in [from, to) that count twice in conversion mode.
int64_t count_line_feeds(const uint8_t* from, const uint8_t* to) {
    int64_t n = 0;
    for (; from < to; ++from) n += *from == '\n';
    return n;
}

// The fixed table itself is not stored: all that its probe needs is which slots hold a positive
// key (a bit each, 626 bytes) and which one holds key 0. The probe moves on over positive keys and
// stops on an empty slot or on key 0's, except that the first slot stops it only when empty.
int insertion_slot(const uint64_t* taken, int key0_slot, int c, int prefix) {
    int i = (c << byte_shift) ^ prefix;
    auto is_taken = [taken](int s) { return (taken[s >> 6] >> (s & 63)) & 1; };
    if (!is_taken(i) && i != key0_slot) return i;
    int step = i == 0 ? 1 : slot_count - i;
    do {
        i -= step;
        if (i < 0) i += slot_count;
    } while (is_taken(i));
    return i;
}

}  // namespace

CodecTables codec_tables;

namespace {

void wipe_hash() {
    std::memset(codec_tables.encoder.slot_taken, 0, sizeof codec_tables.encoder.slot_taken);
    std::memset(codec_tables.encoder.lookup, 0, sizeof codec_tables.encoder.lookup);
    key0_code = -1;
    key0_slot = -1;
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

}  // namespace

void reset_encoder() {
    input_tally = 0;
    best_ratio = 0;
    next_check = 0;
    key0_code = 0;
    key0_slot = 0;
    std::memset(&codec_tables, 0, sizeof codec_tables);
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
    if (!codec_settings.no_header) write_stream_header(ext_char);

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

    uint64_t* taken = codec_tables.encoder.slot_taken;
    uint32_t* lookup = codec_tables.encoder.lookup;
    const int code_ceiling = stream_params.code_ceiling;
    const bool block_mode = stream_params.block_mode != 0;
    const int newline_extra = codec_settings.convert_lines ? 1 : 0;

    // The code writer's and the dictionary's state live in locals through the loop (stores into the
    // tables could otherwise alias them) and go back to the globals around the rare calls.
    int bits;
    // Codes are put into a local copy of the group: a 64-bit store per code of the accumulator,
    // which holds the `pending` bits past the whole bytes `filled` (zeros above them). Nothing is
    // read back, so no store waits on the one before it; the bytes past the last code's are junk
    // until the group is copied back, and only its written bytes are, so the rest of group_buffer
    // keeps what earlier groups left there.
    uint8_t group[24];
    uint64_t acc;
    int filled;
    int pending;
    auto load_group = [&] {
        bits = bit_offset;
        filled = bits >> 3;
        pending = bits & 7;
        std::memcpy(group, group_buffer, sizeof group_buffer);
        acc = group[filled] & ((1u << pending) - 1);
    };
    auto store_group = [&] {
        bit_offset = static_cast<int16_t>(bits);
        std::memcpy(group_buffer, group, static_cast<size_t>((bits + 7) >> 3));
    };
    load_group();
    int width = cs.code_width;
    int width_limit = cs.width_limit;
    int next_code = cs.next_code;
    int32_t key0 = key0_code;
    int32_t k0_slot = key0_slot;
    // put_code ends the group once it holds 8 codes, or at once when next_code has passed the
    // width's limit; both fold into one bound on bits.
    int group_end = next_code > width_limit ? 0 : 8 * width;
    // The tally is brought up to date only when a ratio check may be due, and at each buffer's end:
    // until `counted` it is exact, and the bytes after it add at most 1 + newline_extra each.
    int64_t tally = input_tally;

    if (match_code >= 0) {
        while (in.next < in.end || stream_refill(in)) {
            uint8_t* p = in.next;
            uint8_t* counted = p;
            uint8_t* const end = in.end;
            uint32_t match = static_cast<uint32_t>(match_code);
            while (p < end) {
                uint32_t c = *p++;
                uint32_t packed = c << 24 | match << 12;
                uint32_t h = (match ^ ((c * hash_factor) >> hash_shift)) & (lookup_slots - 1);
                uint32_t entry = lookup[h];
                // An entry matches when only its code differs. Codes are never 0, so an empty slot
                // (0) matches nothing, not even key 0, whose packed form is 0 too.
                while (((entry ^ packed) - 1) >= 4095u) {
                    if (entry == 0) break;
                    h = (h + 1) & (lookup_slots - 1);
                    entry = lookup[h];
                }
                if (entry != 0) {
                    match = entry & 0xFFF;
                    continue;
                }
                if (packed == 0 && key0 >= 0) {
                    match = static_cast<uint32_t>(key0);
                    continue;
                }

                // No match: put_code(match), into the local group through the accumulator.
                acc |= uint64_t{match} << pending;
                pending += width;
                std::memcpy(group + filled, &acc, 8);
                filled += pending >> 3;
                acc >>= pending & ~7;
                pending &= 7;
                bits += width;
                if (bits >= group_end) {
                    // A full group with no width change, and room for it: out it goes, and into
                    // group_buffer, without a call. (Two overlapping 8-byte moves cover the 9 to
                    // 12 bytes and nothing past them.)
                    Stream& out = current_output;
                    if (bits == 8 * width && next_code <= width_limit && !out.error && out.end - out.next >= 12) {
                        uint64_t head, tail;
                        std::memcpy(&head, group, 8);
                        std::memcpy(&tail, group + width - 8, 8);
                        std::memcpy(out.next, &head, 8);
                        std::memcpy(out.next + width - 8, &tail, 8);
                        std::memcpy(group_buffer, &head, 8);
                        std::memcpy(group_buffer + width - 8, &tail, 8);
                        out.next += width;
                        output_tally += width;
                        if (out.next - out.buffer >= output_window) stream_drain(out);
                        bits = 0;
                        filled = 0;
                    } else {
                        store_group();
                        cs.next_code = static_cast<int16_t>(next_code);
                        end_code_group();
                        load_group();
                        width = cs.code_width;
                        width_limit = cs.width_limit;
                        group_end = next_code > width_limit ? 0 : 8 * width;
                    }
                }
                uint32_t prefix = match;
                match = c;
                if (next_code < code_ceiling) {
                    int i = insertion_slot(taken, k0_slot, static_cast<int>(c), static_cast<int>(prefix));
                    if (packed == 0) {
                        key0 = next_code;
                        k0_slot = i;
                    } else {
                        if (i == k0_slot) {  // key 0's slot taken: it is no longer found
                            key0 = -1;
                            k0_slot = -1;
                        }
                        taken[i >> 6] |= uint64_t{1} << (i & 63);
                        lookup[h] = packed | static_cast<uint32_t>(next_code);
                    }
                    ++next_code;
                    if (next_code > width_limit) group_end = 0;
                } else if (block_mode && tally + ((p - counted) << newline_extra) >= next_check) {
                    tally += (p - counted) + (newline_extra ? count_line_feeds(counted, p) : 0);
                    counted = p;
                    if (tally >= next_check) {
                        input_tally = tally;
                        store_group();
                        cs.next_code = static_cast<int16_t>(next_code);
                        key0_code = key0;
                        key0_slot = k0_slot;
                        check_ratio();
                        load_group();
                        width = cs.code_width;
                        width_limit = cs.width_limit;
                        next_code = cs.next_code;
                        key0 = key0_code;
                        k0_slot = key0_slot;
                        group_end = next_code > width_limit ? 0 : 8 * width;
                    }
                }
            }
            tally += (p - counted) + (newline_extra ? count_line_feeds(counted, p) : 0);
            match_code = static_cast<int16_t>(match);
            in.next = p;
        }
    }
    store_group();
    cs.next_code = static_cast<int16_t>(next_code);
    input_tally = tally;

    write_code(match_code);
    write_code(-1);

    if (codec_settings.show_statistics) {
        write_error_text("Compression: ");
        show_percentage(input_tally - output_tally, input_tally);
    }
    if (output_tally > input_tally) run_status = 2;
}
