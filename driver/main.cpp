// Process entry: hands the argument vector to the command driver.
#include "driver/command_line.h"

int main(int argc, char** argv) {
    run_command_line(argc, argv);
}
