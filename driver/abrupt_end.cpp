// The abrupt ends of a run, and the only module-level state of the driver and the platform layer:
// the interrupt handler is given no record (a signal brings its number alone), so it finds the
// operand being worked on through the one word here. The word is
// set once, before the handler is installed, and never changed; the operand it points to lives
// as long as the run. What the handler reads there (output_open, then folder and temp_name) is
// written only while interrupts are held, so it never meets a half-made name.
#include "driver/abrupt_end.h"

#include "driver/operand_messages.h"
#include "driver/output_file.h"
#include "platform/file_status.h"
#include "platform/interrupt.h"
#include "platform/stream.h"

#include <cerrno>
#include <cstdlib>

namespace {

const Operand* interrupted_operand = nullptr;

void handle_interrupt(int) {
    // Only the unfinished file goes: out_name, if it exists, is an older file or a finished one.
    const Operand* op = interrupted_operand;
    if (op != nullptr && op->output_open)
        remove_file_from_handler(op->folder, folder_entry(op->temp_name));
    exit_from_handler(1);
}

// The unfinished output goes when the run ends abruptly; one that cannot be removed is named.
void remove_unfinished_output(Run& run) {
    Operand& op = run.operand;
    if (!op.output_open) return;
    // The buffer is ours and dies with the process: nothing more reaches the removed file.
    op.output_open = 0;
    if (remove_file(op.folder, folder_entry(op.temp_name)) != 0)
        report_failure(run, op.temp_name, errno);
}

// The message for name with the system's text for code, the unfinished output removed, status 1.
[[noreturn]] void end_abruptly(Run& run, const char* name, int code) {
    report_failure(run, name, code);
    remove_unfinished_output(run);
    std::exit(1);
}

}  // namespace

void watch_interrupts(const Operand& operand) {
    interrupted_operand = &operand;
    install_interrupt_handler(handle_interrupt);
}

void output_failure(Run& run) {
    end_abruptly(run, run.operand.out_name, run.output.error ? run.output.error_code : errno);
}

void threads_failure(Run& run, int code) {
    end_abruptly(run, "morvek", code);
}

void input_failure(Run& run, const char* name) {
    end_abruptly(run, name, run.input.error_code);
}
