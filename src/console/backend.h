// What the console needs from whatever shows its screen and delivers its keys: the terminal in
// the program, a script in the tests. The choice is made at link time.
#pragma once

#include <string>

#include "console/keys.h"
#include "console/screen_model.h"

// Makes the display show the screen as it now stands.
void backend_show(const screen_model& screen);

// Takes the next keystroke. With wait false it only takes one that is already there; with wait
// true it blocks until one comes, without using the processor meanwhile. Returns true when it
// took one. The terminal's may not return at all: a signal to quit, or a terminal that has
// gone, ends the process from inside it, after giving the terminal back and telling what was
// not saved.
bool backend_next_key(bool wait, keystroke& key);
// When the keystroke that backend_next_key last gave came, in milliseconds of the display's own
// clock, which need only tell the gaps between keys.
long long backend_key_time_ms();

// Rings the bell: with the next frame, or at once.
void backend_bell();

// What the console offers the display in return. For a program that must stop in the middle of
// a line input: true, with the text typed so far, when the user's keys have changed it.
bool console_entry_in_progress(std::string& text);
