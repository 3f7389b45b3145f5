// The editor's control: start-up, the main loop and the exit.
#pragma once

#include <cstdint>

// Exit statuses of editor_main.
constexpr int EXIT_DONE = 0;       // the user pressed Esc
constexpr int EXIT_NO_MEMORY = 1;  // a path buffer could not be had

// The message of the last save, when it failed; empty once a save has worked. A failure on the
// last key before the exit would otherwise go unseen.
extern char save_failure[140];

// Runs the editor in the current directory until Esc.
int editor_main();

// Empties the keyboard buffer.
void flush_keys();

// The two steps of a pass that change and save the records (field_edit.cpp).
void field_edit(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected);
void save_step(uint8_t old_window, uint8_t team, uint8_t player);
