// A scripted keyboard in place of the terminal: a test lists the keys, runs the editor, and
// reads back the console's screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/screen_model.h"
#include "support/colours.h"

struct scripted_key {
    keystroke key;
    // A key typed while the editor was still drawing: it is already waiting when the editor
    // next looks, instead of coming only once the editor waits for a key.
    bool during_redraw = false;
    // How long after the key before it this one comes, by the display's clock: keys come at
    // once unless a script says otherwise.
    long long gap_ms = 0;
};

using key_script = std::vector<scripted_key>;

// Single keys.
scripted_key key_up();
scripted_key key_down();
scripted_key key_left();
scripted_key key_right();
scripted_key key_enter();
scripted_key key_esc();
scripted_key key_backspace();
scripted_key key_char(unsigned char ch);
scripted_key key_extended(unsigned char scan);
scripted_key during_redraw(scripted_key key);
// The key, gap_ms after the one before it.
scripted_key after_ms(long long gap_ms, scripted_key key);
// A key script from a readable form: each character is its own key, except the words in angle
// brackets, <up> <down> <left> <right> <enter> <esc> <bs>.
key_script keys(const std::string& text);
key_script operator+(key_script a, const key_script& b);

// Starts a script: the console is reset and the keys are delivered, one each time the editor
// waits for a key. on_wait, when given, is called at each such wait, before the next key, with
// the number of keys delivered so far. Once the script is used up, Esc is delivered; a program
// that still waits after many of those fails the test.
void script_start(key_script script, std::function<void(int delivered)> on_wait = {});

// Names what to call at every look for a key from then on, the editor waiting or not, before
// the key is taken: the terminal may show the screen at any of them, as it repaints on a
// resize or Ctrl-L whenever it looks. script_start clears it.
void script_on_look(std::function<void()> on_look);

// How many times the screen was shown while the editor waited.
int script_shows();
// How many times the bell rang since script_start.
int script_bells();

// The console's screen, read back: rows and columns 1-based, always the row first.
// The text of a row, as its bytes.
std::string screen_row(int row);
// A stretch of a row: columns from first to last, inclusive.
std::string screen_text(int row, int first, int last);
const cell& screen_cell_at(int row, int column);
// The colours of a stretch of a row as runs, "14/1 x20, 7/0": compare with colour_run.
std::string colours_of(int row, int first, int last);
