// Named-file processing is not built yet.
#include "driver/command_line.h"
#include "driver/run_modes.h"
#include "platform/console.h"

#include <cstdlib>

void process_operand(const char*) {
    write_error_text("morvek: named files are not supported yet\n");
    std::exit(1);
}
