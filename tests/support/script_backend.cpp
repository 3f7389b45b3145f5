// The scripted keyboard and display that the unit tests link in place of the terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "console/backend.h"
#include "console/console.h"
#include "support/script.h"

namespace {

// Keys still to be delivered, in order: script_start fills the queue and backend_next_key takes
// from its front. Like the counters below, it is shared by the whole test program, so a test that
// skips script_start carries on from the one before.
std::deque<scripted_key> pending;
// Called before each waiting read with the number of keys delivered so far, which lets a test look
// at the screen between keys.
std::function<void(int)> wait_hook;
std::function<void()> look_hook;
int delivered = 0;
int esc_after_end = 0;
int shows = 0;
int bells = 0;
long long clock_ms = 0;  // the time of the last key delivered

scripted_key make(unsigned char scan, unsigned char ch) {
    return scripted_key{keystroke{scan, ch}};
}

}  // namespace

// The key is taken and returned by value, so the wrappers nest, as in after_ms(200,
// during_redraw(key_up())).
scripted_key after_ms(long long gap_ms, scripted_key key) {
    key.gap_ms = gap_ms;
    return key;
}

scripted_key key_up() {
    return make(SCAN_UP, KEY_EXTENDED);
}
scripted_key key_down() {
    return make(SCAN_DOWN, KEY_EXTENDED);
}
scripted_key key_left() {
    return make(SCAN_LEFT, KEY_EXTENDED);
}
scripted_key key_right() {
    return make(SCAN_RIGHT, KEY_EXTENDED);
}
scripted_key key_enter() {
    return make(SCAN_ENTER, KEY_ENTER_CODE);
}
scripted_key key_esc() {
    return make(SCAN_ESC, KEY_ESC_CODE);
}
scripted_key key_backspace() {
    return make(SCAN_BACKSPACE, KEY_BACKSPACE_CODE);
}
scripted_key key_char(unsigned char ch) {
    return make(0, ch);
}
scripted_key key_extended(unsigned char scan) {
    return make(scan, KEY_EXTENDED);
}

// Marks a key that a read without waiting may take. An unmarked key stays queued until the next
// waiting read.
scripted_key during_redraw(scripted_key key) {
    key.during_redraw = true;
    return key;
}

// Turns text into keys: "a<up>b" gives three. A word not listed here, or a '<' that is never
// closed, is typed character by character.
key_script keys(const std::string& text) {
    key_script script;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            size_t end = text.find('>', i);
            // In "<<up>" the first '<' pairs with the only '>', giving the unknown word "<up". It
            // is typed as itself, and the next turn finds "up".
            if (end != std::string::npos) {
                std::string word = text.substr(i + 1, end - i - 1);
                scripted_key key{};
                bool known = true;
                if (word == "up")
                    key = key_up();
                else if (word == "down")
                    key = key_down();
                else if (word == "left")
                    key = key_left();
                else if (word == "right")
                    key = key_right();
                else if (word == "enter")
                    key = key_enter();
                else if (word == "esc")
                    key = key_esc();
                else if (word == "bs")
                    key = key_backspace();
                else
                    known = false;
                if (known) {
                    script.push_back(key);
                    // Stops on the '>', which the loop's own step then passes.
                    i = end;
                    continue;
                }
            }
        }
        script.push_back(key_char(static_cast<unsigned char>(text[i])));
    }
    return script;
}

key_script operator+(key_script a, const key_script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Clears both the console and the counters. It also drops the look hook, so script_on_look has to
// come after it.
void script_start(key_script script, std::function<void(int)> on_wait) {
    console_reset();
    pending.assign(script.begin(), script.end());
    wait_hook = std::move(on_wait);
    look_hook = {};
    delivered = 0;
    esc_after_end = 0;
    shows = 0;
    bells = 0;
    clock_ms = 0;
}

void script_on_look(std::function<void()> on_look) {
    look_hook = std::move(on_look);
}

int script_shows() {
    return shows;
}

int script_bells() {
    return bells;
}

void backend_bell() {
    ++bells;
}

long long backend_key_time_ms() {
    return clock_ms;
}

void backend_show(const screen_model&) {
    ++shows;
}

// The look hook runs on every call, polls included, while the wait hook runs on waiting reads
// alone.
bool backend_next_key(bool wait, keystroke& key) {
    if (look_hook) look_hook();
    if (!wait) {
        // Only the front key counts: a marked key behind an unmarked one has to wait its turn,
        // which keeps the script in order.
        if (pending.empty() || !pending.front().during_redraw) return false;
    } else {
        if (wait_hook) wait_hook(delivered);
        if (pending.empty()) {
            // Past the end, 50 waits are answered with Esc so that open screens can close. The
            // next one aborts, because a recorded failure alone would not end the caller's loop.
            if (++esc_after_end > 50) {
                ADD_FAILURE() << "the editor kept waiting for keys after the script ended";
                std::abort();
            }
            key = keystroke{SCAN_ESC, KEY_ESC_CODE};
            return true;
        }
    }
    key = pending.front().key;
    // Gaps add up, so keys with gaps of 100 and 250 arrive at 100 and 350. The gap is read before
    // the pop discards it.
    clock_ms += pending.front().gap_ms;
    pending.pop_front();
    ++delivered;
    return true;
}

// Rows and columns count from 1 and last is included: columns 3 to 5 of row 1 are cells[0][2] to
// cells[0][4].
std::string screen_text(int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column) {
        text += static_cast<char>(console_screen().cells[row - 1][column - 1].ch);
    }
    return text;
}

std::string screen_row(int row) {
    return screen_text(row, 1, SCREEN_WIDTH);
}

const cell& screen_cell_at(int row, int column) {
    return console_screen().cells[row - 1][column - 1];
}

std::string colours_of(int row, int first, int last) {
    std::vector<std::pair<int, int>> colours;
    for (int column = first; column <= last; ++column) {
        const cell& c = screen_cell_at(row, column);
        colours.emplace_back(c.fg, c.bg);
    }
    return colour_runs(colours);
}
