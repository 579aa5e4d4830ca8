// The run record's start and the status its operands add up to.
#include "driver/run.h"

#include "lzw/stream/stream_header.h"

void start_run(Run& run) {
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
