// -l and -t: each stream is expanded into an output that counts and discards (count_expansion),
// and only what was counted is shown. The listing goes to standard output, in columns that a
// header line names; a damaged stream's line says "damaged" where the expanded size would stand
// and is left out of the totals, since its expanded size is not known.
#include "driver/list_and_test.h"

#include "driver/codec_loop.h"
#include "driver/abrupt_end.h"
#include "driver/operand_messages.h"
#include "driver/count_expansion.h"
#include "driver/expand_stream.h"
#include "lzw/stream/code_stream.h"
#include "lzw/decode/decoder.h"
#include "platform/console.h"
#include "platform/shown_name.h"
#include "platform/stream.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write_listing_line(Run& run, const char* compressed, const char* expanded, const char* ratio,
                        const char* bits, const char* mode, const char* name) {
    char line[128];
    int len = std::snprintf(line, sizeof line, "%12s %11s %8s %4s %-5s ", compressed, expanded,
                            ratio, bits, mode);
    stream_write_block(run.output, reinterpret_cast<const uint8_t*>(line),
                       static_cast<size_t>(len));
    const std::string shown = shown_name(name);
    stream_write_block(run.output, reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
    stream_write_block(run.output, reinterpret_cast<const uint8_t*>("\n"), 1);
    stream_flush(run.output);
    // The listing is the run's output: without it there is nothing left to do.
    if (run.output.error) {
        write_perror_code(run.console, "stdout", run.output.error_code);
        std::exit(1);
    }
}

// The share of expanded saved by compressed, as the compression statistics give it: hundredths of
// a percent, truncated towards zero. "-" for an empty expansion, which has no share.
void format_ratio(char* dst, size_t cap, uint64_t compressed, uint64_t expanded) {
    if (expanded == 0) {
        std::snprintf(dst, cap, "-");
        return;
    }
    const int64_t den = static_cast<int64_t>(expanded);
    const int64_t num = den - static_cast<int64_t>(compressed);
    // 10000 * num stays within 64 bits below 2^49; larger counts are scaled down first.
    int64_t q = (num < (int64_t{1} << 49) && num > -(int64_t{1} << 49)) ? (10000 * num) / den
                                                                        : num / (den / 10000);
    const char* sign = q < 0 ? "-" : "";
    if (q < 0) q = -q;
    std::snprintf(dst, cap, "%s%" PRId64 ".%02" PRId64 "%%", sign, q / 100, q % 100);
}

void list_stream(Run& run, const ExpansionCount& count, const char* shown_name) {
    ListingTotals& listing = run.listing;
    char compressed[24], expanded[24], ratio[32], bits[8];
    std::snprintf(compressed, sizeof compressed, "%" PRIu64, count.compressed);
    // The stream's own parameters: its header's, or the command line's without one.
    const StreamParams& params = input_decoder(run).reader.params;
    std::snprintf(bits, sizeof bits, "%d", static_cast<int>(params.maxbits));
    const char* mode = params.block_mode ? "block" : "plain";
    if (listing.streams_listed == 0)
        write_listing_line(run, "compressed", "expanded", "ratio", "bits", "mode", "name");
    if (count.damaged || count.cut_short) {
        write_listing_line(run, compressed, "damaged", "-", bits, mode, shown_name);
    } else {
        std::snprintf(expanded, sizeof expanded, "%" PRIu64, count.expanded);
        format_ratio(ratio, sizeof ratio, count.compressed, count.expanded);
        write_listing_line(run, compressed, expanded, ratio, bits, mode, shown_name);
        listing.compressed += count.compressed;
        listing.expanded += count.expanded;
    }
    ++listing.streams_listed;
}

}  // namespace

bool examine_stream(Run& run, const char* name, const char* shown_name) {
    const RunSettings& settings = run.settings;
    if (settings.test && settings.recover) {
        // Recovery reports each stretch itself; the stream is expanded to nowhere all the same.
        bind_output_memory(run.output, nullptr, 0, true);
        bool name_shown = false;
        const ExpansionOutcome outcome = expand_stream(run, name, &name_shown);
        bind_output_descriptor(run.output, 1);
        if (run.input.error) input_failure(run, name);
        if (outcome == expansion_sound && !settings.silent) report_operand(run, name, ": OK\n");
        return outcome == expansion_sound;
    }
    ExpansionCount count = count_expansion(run);
    if (run.input.error) input_failure(run, name);
    if (settings.list) {
        list_stream(run, count, shown_name);
    } else if (count.damaged || count.cut_short) {
        report_stopped_expansion(run, name, false, !count.damaged);
    } else if (!settings.silent) {
        report_operand(run, name, ": OK\n");
    }
    return !count.damaged && !count.cut_short;
}

void end_listing(Run& run) {
    const ListingTotals& listing = run.listing;
    if (listing.streams_listed < 2) return;
    char compressed[24], expanded[24], ratio[32];
    std::snprintf(compressed, sizeof compressed, "%" PRIu64, listing.compressed);
    std::snprintf(expanded, sizeof expanded, "%" PRIu64, listing.expanded);
    format_ratio(ratio, sizeof ratio, listing.compressed, listing.expanded);
    write_listing_line(run, compressed, expanded, ratio, "", "", "(total)");
}
