// What the platform layer takes from the program around it, for tests that link it without the
// driver: the chained input's next part (those tests read one input at a time).
#include "platform/stream.h"

bool next_input_part() {
    return false;
}
