// What the console needs from whatever shows its screen and delivers its keys: the terminal in
// the program, a script in the tests. The choice is made at link time.
#pragma once

#include "console/keys.h"
#include "console/screen_model.h"

// Makes the display show the screen as it now stands.
void backend_show(const screen_model& screen);

// Takes the next keystroke. With wait false it only takes one that is already there; with wait
// true it blocks until one comes, without using the processor meanwhile. Returns true when it
// took one.
bool backend_next_key(bool wait, keystroke& key);
