// The null display: shows nothing and has no keys, so that the redraw benchmark measures the
// editor's own work. The third backend beside the terminal and the tests' script.
#include "console/backend.h"

void backend_show(const screen_model&) {}

bool backend_next_key(bool, keystroke&) {
    return false;
}

long long backend_key_time_ms() {
    return 0;
}

void backend_bell() {}
