// The run record's start, its rooms, and the status its operands add up to.
#include "driver/run.h"

#include "lzw/decode/decoder.h"
#include "lzw/encode/encoder.h"
#include "lzw/stream/stream_header.h"
#include "platform/pages.h"

#include <new>
#include <type_traits>

// In fresh pages, so that what a run never reaches costs it nothing.
struct RunRoom {
    alignas(4096) uint8_t input[input_room_size];
    alignas(4096) uint8_t output[output_room_size];
    alignas(4096) EncoderContext encoder;
    alignas(4096) DecoderContext decoder;
};
// So that making it in fresh pages writes none of them; zeroed is how the codec wants its
// contexts at the start of a run.
static_assert(std::is_trivially_default_constructible_v<RunRoom>);

RunRoom* map_run_room() {
    void* pages = map_fresh_pages(sizeof(RunRoom));
    return pages == nullptr ? nullptr : new (pages) RunRoom;
}

void start_run(Run& run, RunRoom& room) {
    start_console(run.console);
    start_input_stream(run.input, room.input);
    start_output_stream(run.output, room.output);
    run.encoder = &room.encoder;
    run.decoder = &room.decoder;
    run.settings = start_settings;
    run.codec_settings = {false, false, false};
    run.stream_params = {largest_bits, flag_block_mode, 1 << largest_bits};
    run.status = 0;
    run.error_seen = false;
    run.warning_seen = false;
    run.written.files.clear();
    run.listing = {0, 0, 0};
    run.progress = {};
    run.standard_output = {};
    run.standard_output_known = false;
    run.operand.out_name[0] = '\0';
    run.operand.temp_name[0] = '\0';
    run.operand.input_name[0] = '\0';
    run.operand.output_open = 0;
    run.operand.folder = -1;
    run.operand.walked = nullptr;
    run.operand.long_path = false;
    run.compressor = nullptr;
    run.expander = nullptr;
}

void note_operand_error(Run& run) {
    run.error_seen = true;
}

void note_operand_warning(Run& run) {
    run.warning_seen = true;
}

int operand_exit_status(const Run& run) {
    if (run.error_seen) return 1;
    return run.warning_seen ? 2 : 0;
}
