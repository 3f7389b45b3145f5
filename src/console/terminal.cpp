#include "console/backend.h"
void backend_show(const screen_model&) {}
bool backend_next_key(bool, keystroke&) { return false; }
