// The console's data: the screen of cells, the cursor and the keystrokes. Kept apart from the
// console's functions so that the terminal, which includes curses, can use it too.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SCREEN_WIDTH = 80;
constexpr int SCREEN_HEIGHT = 25;

// The sixteen text colours, in their console numbering.
enum colour : uint8_t {
    BLACK = 0,
    BLUE = 1,
    GREEN = 2,
    CYAN = 3,
    RED = 4,
    MAGENTA = 5,
    BROWN = 6,
    LIGHTGRAY = 7,
    DARKGRAY = 8,
    LIGHTBLUE = 9,
    LIGHTGREEN = 10,
    LIGHTCYAN = 11,
    LIGHTRED = 12,
    LIGHTMAGENTA = 13,
    YELLOW = 14,
    WHITE = 15,
};

// Cursor shapes for _setcursortype; the frame writer sends them as the same numbers.
enum cursor_shape : uint8_t {
    NOCURSOR = 0,
    SOLIDCURSOR = 1,
    NORMALCURSOR = 2,
};

// How a cell stands out on a terminal that shows no colours (NO_COLOR). Each element that the
// painters draw names its own beside its colours (screen/colours.h); a coloured background is
// shown reversed whatever this says.
enum mono_emphasis : uint8_t {
    MONO_PLAIN = 0,
    MONO_BOLD = 1,
    MONO_DIM = 2,
};
constexpr int MONO_EMPHASES = 3;

// One cell of the screen: a byte of code page 437, its colours and its monochrome emphasis.
struct cell {
    uint8_t ch;        // 0 shows as a blank
    uint8_t fg;        // text colour, 0-15
    uint8_t bg;        // background colour, 0-15
    uint8_t mono = 0;  // mono_emphasis
};

// The whole screen as the console holds it.
struct screen_model {
    cell cells[SCREEN_HEIGHT][SCREEN_WIDTH];  // [row - 1][column - 1]
    int x;                                    // cursor column, 1-80
    int y;                                    // cursor row, 1-25
    uint8_t cursor;                           // cursor_shape
    uint8_t fg;                               // current text colour
    uint8_t bg;                               // current background colour
    uint8_t mono;                             // current mono_emphasis
};
