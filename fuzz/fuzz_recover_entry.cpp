// The recovery fuzz target's logic: streams through the driver's recovering loop with the input
// and output bound to memory (output counted and dropped), so nothing here ends the process.
#include "fuzz/fuzz_entries.h"

#include "driver/codec_loop.h"
#include "driver/run.h"
#include "driver/recover_loop.h"
#include "lzw/stream/stream_header.h"
#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Runs the recovering loop over the stream bound to the input, its header read, and checks what it
// reports: stretches in order, each within the data and the output, resume points rising, no more
// stretches than bytes, and an end. Counts the stretches.
const char* recover_bound_stream(Run& run, size_t input_size, int* stretches) {
    Recovery rec;
    begin_recovery(run, rec);
    DamageStretch stretch;
    uint64_t last_resume = 0;
    *stretches = 0;
    for (;;) {
        const RecoverStep step = recover_expansion(run, rec, &stretch);
        if (step == recover_complete) break;
        if (step != recover_damage && step != recover_cut_short && step != recover_read_through)
            return "recovery gave an unknown step";
        if (++*stretches > static_cast<int>(input_size) + 1) return "more stretches than bytes";
        if (stretch.input_from > stretch.input_to || stretch.input_to > input_size)
            return "a stretch outside the data";
        if (stretch.output_from > stretch.output_to || stretch.output_to > run.output.transferred)
            return "a stretch outside the output";
        if (step == recover_cut_short) break;
        if (!stretch.resumed) continue;
        if (stretch.input_to <= last_resume) return "a resume point that does not move on";
        last_resume = stretch.input_to;
    }
    if (recover_expansion(run, rec, &stretch) != recover_complete)
        return "recovery went on after its end";
    if (run.output.error) return "output error on a discarding stream";
    return nullptr;
}

// Alternates runs of the input, tiled, with runs of noise, so that block mode resets.
void stretch_input(std::vector<uint8_t>& input) {
    if (input.empty()) return;
    std::vector<uint8_t> source = input;
    const size_t total = 40 * 1024;
    input.resize(total);
    uint32_t noise = 0x9E3779B9u ^ static_cast<uint32_t>(source.size());
    for (size_t k = 0; k < total; ++k) {
        if ((k / 2048) & 1) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            input[k] = static_cast<uint8_t>(noise >> 24);
        } else {
            input[k] = source[k % source.size()];
        }
    }
}

}  // namespace

const char* fuzz_recover_one(const uint8_t* data, size_t size) {
    // One run record for every input, started afresh: it is too big for each call to make anew.
    static const std::unique_ptr<Run> record = std::make_unique<Run>();
    static RunRoom* const room = map_run_room();
    Run& run = *record;
    start_run(run, *room);
    run.settings.expand = true;
    run.settings.recover = true;
    if (size == 0) return nullptr;
    const uint8_t control = data[0];
    if ((control & 0x80) == 0) {
        // The bytes as a stream of their own, header included.
        bind_input_memory(run.input, data + 1, size - 1);
        bind_output_memory(run.output, nullptr, 0, true);
        StreamHeader header;
        if (read_input_header(run, &header) != header_ok) return nullptr;
        int stretches = 0;
        return recover_bound_stream(run, size - 1, &stretches);
    }

    // A made stream with resets, damaged as the input says: bits 0-1 the width 9 to 12, bit 2 no
    // block mode; then a count of edits (0 to 7), each three bytes: where (a share of the stream's
    // length), what to do (bits 0-1: flip bits, cut, put in bytes, zero) and a value; the rest is
    // the data, stretched.
    const int16_t maxbits = static_cast<int16_t>(9 + (control & 3));
    const bool block_mode = (control & 4) == 0;
    size_t at = 1;
    const size_t edits = at < size ? data[at++] & 7 : 0;
    const size_t script = at;
    at += 3 * edits;
    if (at > size) return nullptr;
    static std::vector<uint8_t> input, stream, expanded;
    input.assign(data + at, data + size);
    stretch_input(input);
    run.stream_params.maxbits = maxbits;
    run.stream_params.block_mode = block_mode ? flag_block_mode : 0;
    set_code_ceiling(run.stream_params);
    stream.assign(2 * input.size() + 1024, 0);
    bind_input_memory(run.input, input.data(), input.size());
    bind_output_memory(run.output, stream.data(), stream.size(), true);
    compress_current_input(run, 0);
    stream.resize(std::min(stream.size(), static_cast<size_t>(run.output.mem_out_len)));
    for (size_t e = 0; e < edits && stream.size() > 3; ++e) {
        const uint8_t* edit = data + script + 3 * e;
        const size_t place = 3 + (static_cast<size_t>(edit[0]) * (stream.size() - 3)) / 256;
        const size_t count = 1 + (edit[2] & 63);
        const auto from = stream.begin() + static_cast<std::ptrdiff_t>(place);
        switch (edit[1] & 3) {
        case 0: stream[place] ^= edit[2] | 1; break;
        case 1:
            stream.erase(
                from, from + static_cast<std::ptrdiff_t>(std::min(stream.size() - place, count)));
            break;
        case 2: stream.insert(from, count, edit[1]); break;
        default:
            std::fill(
                from,
                from + static_cast<std::ptrdiff_t>(std::min(stream.size() - place, count * 8)), 0);
        }
    }

    bind_input_memory(run.input, stream.data(), stream.size());
    expanded.assign(input.size() + 1, 0);
    bind_output_memory(run.output, expanded.data(), expanded.size(), true);
    StreamHeader header;
    if (read_input_header(run, &header) != header_ok)
        return edits == 0 ? "header of a made stream refused" : nullptr;
    int stretches = 0;
    if (const char* fault = recover_bound_stream(run, stream.size(), &stretches)) return fault;
    // Undamaged, recovery is plain expansion.
    if (edits == 0) {
        if (stretches != 0) return "damage reported in a sound stream";
        if (run.output.mem_out_len != input.size() ||
            (!input.empty() && std::memcmp(expanded.data(), input.data(), input.size()) != 0))
            return "a sound stream recovered differently";
    }
    return nullptr;
}
