// The editor's keys as one table: the code of each key, where it acts, what it does there, and
// its words for the help overlay and --help.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/keys.h"
#include "screen/windows.h"

// What a key asks for. The editor's loop switches on these.
enum key_action_code : uint8_t {
    ACTION_NONE,
    ACTION_FOCUS_BACK,   // the window before this one in the focus ring
    ACTION_FOCUS_ON,     // the window after it
    ACTION_SELECT_BACK,  // the team, player or field above, round to the last
    ACTION_SELECT_ON,    // the one below, round to the first
    ACTION_SELECT_FIRST,
    ACTION_SELECT_LAST,
    ACTION_PAGE_BACK,  // a list's visible rows up, stopping at the first
    ACTION_PAGE_ON,    // a list's visible rows down, stopping at the last
    ACTION_EDIT,
    ACTION_STEP_BACK,
    ACTION_STEP_ON,
    ACTION_DIGIT,  // typed digits set a number field: the key's code says which digit
    ACTION_UNDO,
    ACTION_REDO,
    ACTION_CHANGES,    // the list of this run's saved changes
    ACTION_FIND,       // search every team's and player's name
    ACTION_FIND_NEXT,  // the last search again, from the selection on
    ACTION_COPY,       // the selected team with its players, or the selected player
    ACTION_PASTE,      // the copy over the selected slot of its kind
    ACTION_SWAP,       // the copied slot and the selected one change places
    ACTION_HELP,
    ACTION_REPAINT,  // the terminal repaints and keeps the key: the editor never sees it
    ACTION_SUSPEND,  // the terminal stops the editor: the editor never sees the key
    ACTION_QUIT,
    // Text entry on the status line, which reads its keys itself (cgets): these rows are for
    // the help.
    ACTION_KEEP_TEXT,
    ACTION_LEAVE_TEXT,
    ACTION_ERASE,
    ACTION_CLEAR_TEXT,
    ACTION_ERASE_WORD,
};

// Which of the two forms of a code a row takes: a typed character, or an extended key (0, then
// the code). They share codes: H is the scan code of Up, ? that of F5.
enum key_form : uint8_t { TYPED_KEY, EXTENDED_KEY, EITHER_FORM };

// Text entry on the status line, as a window for key_action, after the four windows.
constexpr uint8_t TEXT_ENTRY = WINDOW_COUNT;

// Where a row acts: a set of bits, one for each window by its focus number and one for text
// entry.
constexpr uint8_t IN_LISTS = 1u << TEAM_LIST_WINDOW | 1u << PLAYER_LIST_WINDOW;
constexpr uint8_t IN_DETAILS = 1u << PLAYER_DETAILS_WINDOW | 1u << TEAM_DETAILS_WINDOW;
constexpr uint8_t IN_WINDOWS = IN_LISTS | IN_DETAILS;
constexpr uint8_t IN_TEXT_ENTRY = 1u << TEXT_ENTRY;

struct key_row {
    uint8_t code;  // the character, or the scan code of an extended key
    key_form form;
    uint8_t where;
    key_action_code action;
    // The help's words for the key and for what it does. nullptr on both: the row is shown on
    // the line of the row before it, as Right is on Left's line.
    const char* keys;
    const char* does;
    // A row of the help's section on finding, copying and moving, after the windows' keys.
    bool moves = false;
};

// Every key of the editor. A new key is a row here and its action's case in the editor's
// dispatch; the help, --help, and the tests that hold the README and the manual to this table
// follow from the row. The rows that act in a window come first, then text entry's.
inline constexpr key_row KEY_TABLE[] = {
    {SCAN_LEFT, EXTENDED_KEY, IN_WINDOWS, ACTION_FOCUS_BACK, "Left, Right",
     "move between the four windows"},
    {SCAN_RIGHT, EXTENDED_KEY, IN_WINDOWS, ACTION_FOCUS_ON, nullptr, nullptr},
    {SCAN_UP, EXTENDED_KEY, IN_WINDOWS, ACTION_SELECT_BACK, "Up, Down",
     "choose a team, a player or a field"},
    {SCAN_DOWN, EXTENDED_KEY, IN_WINDOWS, ACTION_SELECT_ON, nullptr, nullptr},
    {'H', TYPED_KEY, IN_WINDOWS, ACTION_SELECT_BACK, "H K M P",
     "the same as Up, Left, Right and Down"},
    {'K', TYPED_KEY, IN_WINDOWS, ACTION_FOCUS_BACK, nullptr, nullptr},
    {'M', TYPED_KEY, IN_WINDOWS, ACTION_FOCUS_ON, nullptr, nullptr},
    {'P', TYPED_KEY, IN_WINDOWS, ACTION_SELECT_ON, nullptr, nullptr},
    {SCAN_HOME, EXTENDED_KEY, IN_WINDOWS, ACTION_SELECT_FIRST, "Home, End",
     "the first or last team, player or field"},
    {SCAN_END, EXTENDED_KEY, IN_WINDOWS, ACTION_SELECT_LAST, nullptr, nullptr},
    {SCAN_PGUP, EXTENDED_KEY, IN_LISTS, ACTION_PAGE_BACK, "PgUp, PgDn",
     "a list's rows up or down, as far as its ends"},
    {SCAN_PGDN, EXTENDED_KEY, IN_LISTS, ACTION_PAGE_ON, nullptr, nullptr},
    // An extended 13 is Enter too, and an extended 27 Esc.
    {KEY_ENTER_CODE, EITHER_FORM, IN_DETAILS, ACTION_EDIT, "Enter", "change the chosen field"},
    {KEY_STEP_BACK_CODE, TYPED_KEY, IN_DETAILS, ACTION_STEP_BACK, "-, +",
     "step the chosen field back, or on as Enter does"},
    {KEY_STEP_ON_CODE, TYPED_KEY, IN_DETAILS, ACTION_STEP_ON, nullptr, nullptr},
    {'0', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, "0-9",
     "set a skill or the emblem; 1, 0 within a second: 10"},
    {'1', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {'2', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {'3', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {'4', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {'5', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {'6', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {'7', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {'8', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {'9', TYPED_KEY, IN_DETAILS, ACTION_DIGIT, nullptr, nullptr},
    {KEY_UNDO_CODE, TYPED_KEY, IN_WINDOWS, ACTION_UNDO, "u",
     "undo the last saved change of this run"},
    {KEY_REDO_CODE, TYPED_KEY, IN_WINDOWS, ACTION_REDO, "Ctrl-R", "redo the last change undone"},
    {KEY_CHANGES_CODE, TYPED_KEY, IN_WINDOWS, ACTION_CHANGES, "l",
     "list this run's saved changes, newest first"},
    {SCAN_F1, EXTENDED_KEY, IN_WINDOWS, ACTION_HELP, "F1, ?", "show every key over the windows"},
    {KEY_HELP_CODE, TYPED_KEY, IN_WINDOWS, ACTION_HELP, nullptr, nullptr},
    {KEY_REPAINT_CODE, TYPED_KEY, IN_WINDOWS | IN_TEXT_ENTRY, ACTION_REPAINT, "Ctrl-L",
     "draw the whole screen again"},
    {KEY_SUSPEND_CODE, TYPED_KEY, IN_WINDOWS | IN_TEXT_ENTRY, ACTION_SUSPEND, "Ctrl-Z",
     "stop the editor for the shell; fg brings it back"},
    {KEY_ESC_CODE, EITHER_FORM, IN_WINDOWS, ACTION_QUIT, "Esc", "quit"},
    {'/', TYPED_KEY, IN_WINDOWS, ACTION_FIND, "/", "find a team or player by a part of the name",
     true},
    {'n', TYPED_KEY, IN_WINDOWS, ACTION_FIND_NEXT, "n", "find the next team or player that matches",
     true},
    {'c', TYPED_KEY, IN_WINDOWS, ACTION_COPY, "c",
     "copy the selected team with its players, or player", true},
    {'v', TYPED_KEY, IN_WINDOWS, ACTION_PASTE, "v",
     "paste the copy over the selected team or player", true},
    {'s', TYPED_KEY, IN_WINDOWS, ACTION_SWAP, "s",
     "swap the copied team or player with the selected one", true},
    {KEY_ENTER_CODE, TYPED_KEY, IN_TEXT_ENTRY, ACTION_KEEP_TEXT, "Enter", "keep the text"},
    {KEY_ESC_CODE, TYPED_KEY, IN_TEXT_ENTRY, ACTION_LEAVE_TEXT, "Esc", "leave the field as it was"},
    {KEY_BACKSPACE_CODE, TYPED_KEY, IN_TEXT_ENTRY, ACTION_ERASE, "Backspace, Left",
     "erase the last character"},
    {SCAN_LEFT, EXTENDED_KEY, IN_TEXT_ENTRY, ACTION_ERASE, nullptr, nullptr},
    {KEY_CLEAR_TEXT_CODE, TYPED_KEY, IN_TEXT_ENTRY, ACTION_CLEAR_TEXT, "Ctrl-U",
     "erase the whole text"},
    {KEY_ERASE_WORD_CODE, TYPED_KEY, IN_TEXT_ENTRY, ACTION_ERASE_WORD, "Ctrl-W",
     "erase the last word"},
};

// Whether a row takes a key of this form.
constexpr bool form_matches(key_form form, bool extended) {
    return form == EITHER_FORM || (form == EXTENDED_KEY) == extended;
}

// What the key ch (extended or not) does in window, a focus number or TEXT_ENTRY. ACTION_NONE
// for a key that does nothing there.
constexpr key_action_code key_action(int ch, bool extended, uint8_t window) {
    if (window > TEXT_ENTRY) return ACTION_NONE;
    for (const key_row& row : KEY_TABLE) {
        if (row.code == ch && form_matches(row.form, extended) && (row.where >> window & 1u) != 0)
            return row.action;
    }
    return ACTION_NONE;
}

// No key may have two rows in one window: the later would never act.
constexpr bool key_rows_overlap() {
    for (const key_row& a : KEY_TABLE) {
        for (const key_row& b : KEY_TABLE) {
            if (&a == &b || a.code != b.code || (a.where & b.where) == 0) continue;
            if (a.form == EITHER_FORM || b.form == EITHER_FORM || a.form == b.form) return true;
        }
    }
    return false;
}
static_assert(!key_rows_overlap(), "two rows of the key table take the same key in a window");
static_assert(KEY_TABLE[0].keys != nullptr, "the first row of the key table has its words");

// One line of the help: a key and what it does, or a heading (keys nullptr, its text in does).
struct key_help_line {
    const char* keys;
    const char* does;
};

constexpr const char* WINDOWS_HEADING = "The windows";
constexpr const char* MOVES_HEADING = "Finding, copying and moving teams and players";
constexpr const char* TEXT_ENTRY_HEADING = "Typing a name or an abbreviation on the bottom line";

// A row of text entry's section of the help: one that acts in none of the windows.
constexpr bool text_entry_row(const key_row& row) {
    return (row.where & IN_WINDOWS) == 0;
}

// The help's sections: the windows' keys, finding and moving, text entry.
constexpr int section_of(const key_row& row) {
    return text_entry_row(row) ? 2 : row.moves ? 1 : 0;
}
constexpr const char* SECTION_HEADINGS[] = {WINDOWS_HEADING, MOVES_HEADING, TEXT_ENTRY_HEADING};

// The help shows its sections in the table's order: no row after one of a later section.
constexpr bool key_sections_in_order() {
    int section = 0;
    for (const key_row& row : KEY_TABLE) {
        if (section_of(row) < section) return false;
        section = section_of(row);
    }
    return true;
}
static_assert(key_sections_in_order(),
              "the key table's rows come by sections: the windows', moving, text entry");

// The help's lines, from the table: the windows' heading, the lines of the rows that have
// words, and each later section's heading before its first row.
constexpr size_t KEY_HELP_LINES = [] {
    size_t lines = 1;
    int section = 0;
    for (const key_row& row : KEY_TABLE) {
        if (section_of(row) != section) {
            section = section_of(row);
            ++lines;
        }
        if (row.keys != nullptr) ++lines;
    }
    return lines;
}();

constexpr std::array<key_help_line, KEY_HELP_LINES> key_help_lines() {
    std::array<key_help_line, KEY_HELP_LINES> lines{};
    size_t next = 0;
    lines[next++] = {nullptr, WINDOWS_HEADING};
    int section = 0;
    for (const key_row& row : KEY_TABLE) {
        if (section_of(row) != section) {
            section = section_of(row);
            lines[next++] = {nullptr, SECTION_HEADINGS[section]};
        }
        if (row.keys != nullptr) lines[next++] = {row.keys, row.does};
    }
    return lines;
}
