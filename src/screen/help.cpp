// The help overlay: a box in the frame's colours over the windows, listing every key.
#include "screen/help.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "screen/colours.h"
#include "screen/key_table.h"
#include "screen/windows.h"

namespace {

// Every key of the editor and of text entry, from the key table.
constexpr std::array<key_help_line, KEY_HELP_LINES> HELP = key_help_lines();
constexpr int HELP_LINES = static_cast<int>(KEY_HELP_LINES);

// The box: its frame and a blank line above and below the list, and the closing hint.
constexpr int BOX_WIDTH = 76;
constexpr int BOX_COLUMN = (SCREEN_WIDTH - BOX_WIDTH) / 2 + 1;
constexpr int BOX_ROWS = HELP_LINES + 5;
// In the middle of rows 2-23, the windows' rows: never on the title bar, the status line or
// row 24, which nothing paints.
constexpr int LAST_WINDOW_ROW = FIRST_ITEM_ROW + TEAM_LIST_ROWS - 1;
constexpr int BOX_ROW = HEADER_ROW + (LAST_WINDOW_ROW - HEADER_ROW + 1 - BOX_ROWS) / 2;
static_assert(BOX_ROW >= HEADER_ROW && BOX_ROW + BOX_ROWS - 1 <= LAST_WINDOW_ROW,
              "the help box fits in the windows' rows");
constexpr int KEYS_WIDTH = 16;

// Each line fits its columns: the keys with a space after them, and what they do in the rest.
constexpr bool help_fits() {
    for (const key_help_line& line : HELP) {
        auto does = std::char_traits<char>::length(line.does);
        if (line.keys == nullptr) {
            if (does > BOX_WIDTH - 4) return false;
        } else if (std::char_traits<char>::length(line.keys) >= KEYS_WIDTH ||
                   does > BOX_WIDTH - 6 - KEYS_WIDTH) {
            return false;
        }
    }
    return true;
}
static_assert(help_fits(), "every line of the help fits in its box");

constexpr uint8_t TOP_LEFT = 0xC9, TOP_RIGHT = 0xBB, BOTTOM_LEFT = 0xC8, BOTTOM_RIGHT = 0xBC;
constexpr uint8_t HORIZONTAL = 0xCD, VERTICAL = 0xBA;

// One row of the box: its frame in the title bar's colours, and the text between in colours.
void box_row(int row, const char* text, colours inside) {
    set_colours(TITLE_BAR);
    gotoxy(BOX_COLUMN, row);
    putch(VERTICAL);
    set_colours(inside);
    cprintf(" %-*.*s ", BOX_WIDTH - 4, BOX_WIDTH - 4, text);
    set_colours(TITLE_BAR);
    putch(VERTICAL);
}

void border_row(int row, uint8_t left, uint8_t right, const char* title) {
    set_colours(TITLE_BAR);
    gotoxy(BOX_COLUMN, row);
    putch(left);
    int title_length = static_cast<int>(std::strlen(title));
    int before = (BOX_WIDTH - 2 - title_length) / 2;
    for (int i = 0; i < before; ++i) putch(HORIZONTAL);
    cprintf("%s", title);
    for (int i = before + title_length; i < BOX_WIDTH - 2; ++i) putch(HORIZONTAL);
    putch(right);
}

void draw_help() {
    int row = BOX_ROW;
    border_row(row++, TOP_LEFT, TOP_RIGHT, " Crease keys ");
    for (const key_help_line& line : HELP) {
        char text[BOX_WIDTH];
        if (line.keys == nullptr) {
            box_row(row++, line.does, TITLE_BAR);
            continue;
        }
        std::snprintf(text, sizeof text, "  %-*s%s", KEYS_WIDTH, line.keys, line.does);
        box_row(row++, text, STATUS_MESSAGE);
    }
    box_row(row++, "", STATUS_MESSAGE);
    box_row(row++, "Press any key to go back to the windows.", STATUS_MESSAGE);
    box_row(row++, "", STATUS_MESSAGE);
    border_row(row, BOTTOM_LEFT, BOTTOM_RIGHT, "");
}

}  // namespace

void show_help() {
    const screen_model& screen = console_screen();
    // What the box covers, and the state of the console, to put back afterwards.
    cell under[BOX_ROWS][BOX_WIDTH];
    for (int r = 0; r < BOX_ROWS; ++r) {
        std::memcpy(under[r], &screen.cells[BOX_ROW - 1 + r][BOX_COLUMN - 1], sizeof under[r]);
    }
    int x = wherex();
    int y = wherey();
    uint8_t fg = screen.fg;
    uint8_t bg = screen.bg;
    uint8_t mono = screen.mono;
    uint8_t cursor = screen.cursor;

    _setcursortype(NOCURSOR);
    draw_help();
    // Any key closes the help and does nothing else: Esc does not quit from here. The wait
    // does not spin: the second kbhit that finds nothing shows the screen and blocks until a key
    // comes.
    while (!kbhit()) {
    }
    if (getch() == KEY_EXTENDED) getch();

    for (int r = 0; r < BOX_ROWS; ++r) {
        gotoxy(BOX_COLUMN, BOX_ROW + r);
        for (const cell& c : under[r]) {
            textcolor(c.fg);
            textbackground(c.bg);
            textmono(c.mono);
            putch(c.ch);
        }
    }
    gotoxy(x, y);
    textcolor(fg);
    textbackground(bg);
    textmono(mono);
    _setcursortype(cursor);
}
