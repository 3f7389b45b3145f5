// The overlays: a box in the frame's colours over the windows, and the help's two pages in it,
// every key from the key table and a word on how changes are kept.
#include "screen/help.h"

#include <algorithm>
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

// What the second page says after text entry's keys.
constexpr const char* SAVING_HEADING = "How changes are kept";
constexpr const char* SAVING_NOTES[] = {
    "Every change is written to the game's files at once: nothing waits.",
    "A run's first change to a file copies it to .crease/backups/ first;",
    "crease restore puts the files of a run back (--list lists the runs).",
    "A team must be named before its players can be saved.",
};

// The box: its frame, the lines, a blank line, the hint and a blank line.
constexpr int BOX_WIDTH = 76;
constexpr int BOX_COLUMN = (SCREEN_WIDTH - BOX_WIDTH) / 2 + 1;
constexpr int LAST_WINDOW_ROW = FIRST_ITEM_ROW + TEAM_LIST_ROWS - 1;
constexpr int MOST_BOX_ROWS = static_cast<int>(OVERLAY_PAGE_LINES) + 5;
// The windows' rows, 2-23: never the title bar, the status line or row 24, which nothing
// paints.
static_assert(MOST_BOX_ROWS <= LAST_WINDOW_ROW - HEADER_ROW + 1,
              "the largest overlay fits in the windows' rows");
constexpr int KEYS_WIDTH = 16;
constexpr int TEXT_WIDTH = BOX_WIDTH - 4;

// The help's first page is the windows' section of the table, the second text entry's and the
// notes.
constexpr size_t FIRST_PAGE_LINES = [] {
    size_t lines = 0;
    while (lines < HELP.size() && !(HELP[lines].keys == nullptr && lines > 0)) ++lines;
    return lines;
}();
constexpr size_t SECOND_PAGE_LINES = HELP.size() - FIRST_PAGE_LINES + 1 + std::size(SAVING_NOTES);
static_assert(FIRST_PAGE_LINES <= OVERLAY_PAGE_LINES && SECOND_PAGE_LINES <= OVERLAY_PAGE_LINES,
              "each page of the help fits in its box");

// Each line fits its columns: the keys with a space after them, and what they do in the rest.
constexpr bool help_fits() {
    for (const key_help_line& line : HELP) {
        auto does = std::char_traits<char>::length(line.does);
        if (line.keys == nullptr) {
            if (does > TEXT_WIDTH) return false;
        } else if (std::char_traits<char>::length(line.keys) >= KEYS_WIDTH ||
                   does > TEXT_WIDTH - 2 - KEYS_WIDTH) {
            return false;
        }
    }
    for (const char* note : SAVING_NOTES) {
        if (std::char_traits<char>::length(note) > TEXT_WIDTH - 2) return false;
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
    cprintf(" %-*.*s ", TEXT_WIDTH, TEXT_WIDTH, text);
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

// Draws one page in a box of box_rows rows from top, blank lines filling what it leaves.
void draw_page(int top, int box_rows, const char* title, const std::vector<overlay_line>& page,
               const char* hint) {
    int row = top;
    border_row(row++, TOP_LEFT, TOP_RIGHT, title);
    const int lines = box_rows - 5;
    for (int i = 0; i < lines; ++i) {
        if (static_cast<size_t>(i) < page.size()) {
            const overlay_line& line = page[static_cast<size_t>(i)];
            box_row(row++, line.text.c_str(), line.heading ? TITLE_BAR : STATUS_MESSAGE);
        } else {
            box_row(row++, "", STATUS_MESSAGE);
        }
    }
    box_row(row++, "", STATUS_MESSAGE);
    box_row(row++, hint, STATUS_MESSAGE);
    box_row(row++, "", STATUS_MESSAGE);
    border_row(row, BOTTOM_LEFT, BOTTOM_RIGHT, "");
}

// The next key, which does nothing else: true for Esc.
bool wait_any_key() {
    // The wait does not spin: the second kbhit that finds nothing shows the screen and blocks
    // until a key comes.
    while (!kbhit()) {
    }
    int ch = getch();
    bool extended = ch == KEY_EXTENDED;
    if (extended) ch = getch();
    return ch == KEY_ESC_CODE;
}

std::vector<std::vector<overlay_line>> help_pages() {
    std::vector<std::vector<overlay_line>> pages(2);
    for (size_t i = 0; i < HELP.size(); ++i) {
        const key_help_line& line = HELP[i];
        auto& page = pages[i < FIRST_PAGE_LINES ? 0 : 1];
        if (line.keys == nullptr) {
            page.push_back({line.does, true});
            continue;
        }
        char text[BOX_WIDTH];
        std::snprintf(text, sizeof text, "  %-*s%s", KEYS_WIDTH, line.keys, line.does);
        page.push_back({text, false});
    }
    pages[1].push_back({SAVING_HEADING, true});
    for (const char* note : SAVING_NOTES) pages[1].push_back({std::string("  ") + note, false});
    return pages;
}

}  // namespace

void show_overlay(const char* title, const std::vector<std::vector<overlay_line>>& pages) {
    size_t longest = 0;
    for (const auto& page : pages) longest = std::max(longest, page.size());
    const int box_rows = static_cast<int>(std::min(longest, OVERLAY_PAGE_LINES)) + 5;
    // In the middle of the windows' rows.
    const int top = HEADER_ROW + (LAST_WINDOW_ROW - HEADER_ROW + 1 - box_rows) / 2;

    const screen_model& screen = console_screen();
    // What the box covers, and the state of the console, to put back afterwards.
    cell under[MOST_BOX_ROWS][BOX_WIDTH];
    for (int r = 0; r < box_rows; ++r) {
        std::memcpy(under[r], &screen.cells[top - 1 + r][BOX_COLUMN - 1], sizeof under[r]);
    }
    int x = wherex();
    int y = wherey();
    uint8_t fg = screen.fg;
    uint8_t bg = screen.bg;
    uint8_t mono = screen.mono;
    uint8_t cursor = screen.cursor;

    _setcursortype(NOCURSOR);
    for (size_t p = 0; p < pages.size(); ++p) {
        bool last = p + 1 == pages.size();
        draw_page(top, box_rows, title, pages[p],
                  last ? "Press any key to go back to the windows."
                       : "Press any key for the next page, Esc to go back to the windows.");
        // Esc does not quit from here: it only closes the overlay.
        if (wait_any_key()) break;
    }

    for (int r = 0; r < box_rows; ++r) {
        gotoxy(BOX_COLUMN, top + r);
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

void show_help() {
    show_overlay(" Crease keys ", help_pages());
}
