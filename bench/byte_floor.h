// The byte floor: the cheapest bytes found that turn one decoded terminal screen into another.
//
// A screen is what the emulator holds: every cell's characters and pen, the cursor, its
// visibility, and the pen the terminal would write with next. The floor is searched over the
// sequences a full-screen program uses (on an xterm-like terminal that erases in the current
// background colour): printable text; one SGR per pen change, either changing only what differs
// or starting from a reset, whichever is shorter; REP for a run of one character; ECH and EL for
// a run of blanks in the pen's colours; and the shortest cursor move of CUP, CHA, VPA, CUF, CUB,
// CUU, CUD, CR, LF and BS or a vertical and a horizontal move together. A row is searched
// exactly over these (which cells to rewrite rather than jump over, where to change the pen);
// rows are taken top to bottom. Where whole rows moved up or down by one to three, a scroll
// first (SU or SD, in a scroll region set and reset around it) is tried too. Insert and delete
// of characters are not used.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <vector>

struct pen_state {
    VTermColor fg{};
    VTermColor bg{};
    bool bold = false;
    int underline = 0;
    bool italic = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    int font = 0;
};

struct screen_cell {
    uint32_t chars[VTERM_MAX_CHARS_PER_CELL] = {};  // chars[0] == 0 reads as a blank
    pen_state pen;
};

struct screen_snapshot {
    int rows = 0;
    int cols = 0;
    std::vector<screen_cell> cells;  // rows * cols, row by row
    int cursor_row = 0;              // 0-based
    int cursor_col = 0;
    bool cursor_visible = true;
    pen_state pen;  // what the terminal writes with next
    const screen_cell& at(int row, int col) const { return cells[row * cols + col]; }
};

bool same_pen(const pen_state& a, const pen_state& b);
// Cells that look the same: a never-written cell equals a written blank.
bool same_cell(const screen_cell& a, const screen_cell& b);

// Takes the screen, cursor and pen from a libvterm terminal; cursor_visible as the program set it.
screen_snapshot take_snapshot(VTerm* vt, bool cursor_visible);

// The cheapest bytes found that turn `before` into `after` (cells, and the cursor's place and
// visibility where it shows; the pen left behind does not count).
std::string cheapest_update(const screen_snapshot& before, const screen_snapshot& after);

// Checks cheapest_update on a fresh emulator: paints `before` exactly, applies the update and
// compares with `after`. Empty when they match, else what differs.
std::string check_update(const screen_snapshot& before, const screen_snapshot& after,
                         const std::string& update);
