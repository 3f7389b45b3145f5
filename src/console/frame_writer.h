// The terminal's frames: what changed since the last frame, as the bytes that change it, put
// together in one buffer so that a frame goes out in one write. The sequences themselves come from
// the terminal's description (terminfo), through terminal_sequences; this file knows no terminal of
// its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen_model.h"  // cursor_shape

// How a cell is drawn: colours as the terminal numbers them (-1: its default), attributes, and
// whether its character is in the line-drawing set.
struct terminal_pen {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool dim = false;
    bool reverse = false;
    bool line_drawing = false;
};

// Two colours and four flags of 0 or 1, with nothing between them: equal when their bytes are.
static_assert(sizeof(terminal_pen) == 2 * sizeof(int) + 4);
inline bool operator==(const terminal_pen& a, const terminal_pen& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One cell as the terminal shows it: its text in the terminal's encoding (the bytes past length
// zero), and its pen.
struct terminal_cell {
    char text[4] = {' '};
    uint8_t length = 1;
    uint8_t unused[3] = {};  // always zero: two cells are equal when their bytes are
    terminal_pen pen;
};
static_assert(sizeof(terminal_cell) == 20, "a cell has no padding that could differ");

// The bytes past the text's length are zero: equal when their bytes are.
inline bool operator==(const terminal_cell& a, const terminal_cell& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The terminal's sequences. The parameterised ones are functions, null where the terminal has none;
// the plain ones are empty where it has none. Only go_to is required.
struct terminal_sequences {
    std::string (*go_to)(int row, int column) = nullptr;  // 0-based
    std::string (*go_to_column)(int column) = nullptr;
    std::string (*go_to_row)(int row) = nullptr;
    std::string (*move_right)(int count) = nullptr;
    std::string (*erase)(int count) = nullptr;
    std::string (*foreground)(int colour) = nullptr;
    std::string (*background)(int colour) = nullptr;
    std::string line_start;
    std::string down;  // one row down, same column: the newline translation must be off
    std::string back;  // one column left
    std::string clear_to_eol;
    std::string reset_attributes;  // sgr0, which also ends the line-drawing set
    std::string bold;
    std::string dim;
    std::string reverse;
    std::string line_drawing_on;
    std::string line_drawing_off;
    std::string hide_cursor;
    std::string normal_cursor;
    std::string solid_cursor;
    // Erasing fills with the current background colour, so an erase can stand for blanks.
    bool erase_uses_background = false;
    // Writing the last column does not wrap at once, so the bottom-right cell can be written.
    bool last_column_safe = false;
};

// A pen change worked out once: its bytes from one pen to another.
struct pen_step {
    terminal_pen from;
    terminal_pen to;
    std::string bytes;
};

// A cursor address worked out once, its bytes kept in place, as few as nearly every terminal's are.
struct kept_address {
    int cell = -1;       // row * cols + column: the cell it goes to, -1 for none yet
    uint8_t length = 0;  // 0: not worked out yet
    char bytes[15];
};

// How many addresses a writer keeps, each in the place of its cell modulo this: a frame moves the
// cursor a few times, where a place for every cell took 16 bytes of each and was all written when
// the writer started.
constexpr int KEPT_ADDRESSES = 256;

struct frame_writer {
    terminal_sequences sequences;
    int rows = 0;
    int cols = 0;
    int terminal_rows = 0;  // the whole terminal: whether a cell is its bottom-right one
    int terminal_cols = 0;

    // What the terminal shows, as far as this writer knows.
    std::vector<terminal_cell> shown;  // rows * cols
    bool shown_known = false;
    int cursor_row = -1;  // -1: unknown
    int cursor_col = -1;  // cols: past the last column, waiting to wrap
    terminal_pen pen;
    bool pen_known = false;
    int shape = -1;  // a cursor_shape, or -1: unknown

    // Sequences already worked out. Only the addresses that frames have used are kept, not one
    // for every cell.
    std::vector<pen_step> pen_changes;    // the few that frames use, looked through in a row
    std::string first_pen;                // from a pen not known
    std::vector<kept_address> addresses;  // go_to, KEPT_ADDRESSES of them
    std::string long_address;             // the last one too long to keep
    std::vector<std::string> columns;     // go_to_column
    std::vector<std::string> row_moves;   // go_to_row
    std::vector<std::string> rights;      // move_right, by count
    std::vector<std::string> erases;      // erase, by count
};

// A writer for a frame of rows x cols at the top left of a terminal of the given size, which knows
// nothing of what the terminal shows.
void frame_writer_start(frame_writer& writer, const terminal_sequences& sequences, int rows,
                        int cols, int terminal_rows, int terminal_cols);

// Something else has drawn on the terminal or changed its cursor or attributes: the next frame is
// drawn whole, from an absolute cursor address and a reset pen.
void frame_writer_forget(frame_writer& writer);

// Appends to out the bytes that make the terminal show cells (rows * cols, row by row) with the
// cursor in the given shape (a cursor_shape), at (cursor_row, cursor_col) when it shows. Nothing
// when nothing changed. With rows_changed, a row marked false is taken to be as the last frame left
// it, and is not looked at; with cells_changed (rows * cols), so is a cell marked false, though it
// may still be written again where that is the cheaper way past it (unless the writer knows nothing
// of the screen: then every cell is looked at).
void write_frame(frame_writer& writer, const terminal_cell* cells, int cursor_row, int cursor_col,
                 int shape, std::string& out, const bool* rows_changed = nullptr,
                 const bool* cells_changed = nullptr);

// Appends what leaves the terminal with its attributes reset and the normal cursor, as other output
// (curses, or the program's last lines) expects to find it.
void write_frame_end(frame_writer& writer, std::string& out);
