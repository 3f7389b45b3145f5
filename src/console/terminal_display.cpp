// The terminal's display: the screen model's frames through the frame writer, the notice on a
// terminal too small for the screen, and the repaint after a resize or a stop.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/terminal_internal.h"

namespace {

struct display_state {
    bool utf8 = false;
    colour_mode colours = colour_mode::monochrome;
    bool too_small = false;
    int rows = 24;  // the terminal's size, as last measured
    int cols = 80;
    // The terminal is to be taken over with the next clear (with its default colours or not).
    bool take_over = false;
    bool take_over_colour = false;
    const screen_model* last_screen = nullptr;
    // Frames go out through the frame writer, one write each, as do the clears and the size
    // notice.
    frame_writer writer;
    terminal_sequences sequences;
    terminal_cell glyphs[256];                 // what each byte shows as, its pen aside
    terminal_pen pens[MONO_EMPHASES][16][16];  // by emphasis, text and background colour
    terminal_cell frame_cells[SCREEN_HEIGHT * SCREEN_WIDTH];
    bool cells_changed[SCREEN_HEIGHT * SCREEN_WIDTH];  // in the frame being drawn, of its rows
    std::string frame_bytes;
    // The screen model as frame_cells were last made from it; not known after the rows moved.
    screen_model previous;
    bool previous_known = false;
    // A bell has rung since the last frame: it goes out at the end of the next one.
    bool bell_pending = false;
    std::string bell;
};

display_state display;

// The terminal's line-drawing character (as acsc names them) for a box or block byte.
char acs_name(line_glyph line) {
    switch (line) {
        case line_glyph::checkerboard: return 'a';
        case line_glyph::vertical: return 'x';
        case line_glyph::horizontal: return 'q';
        case line_glyph::right_tee: return 'u';
        case line_glyph::left_tee: return 't';
        case line_glyph::bottom_tee: return 'v';
        case line_glyph::top_tee: return 'w';
        case line_glyph::cross: return 'n';
        case line_glyph::upper_right: return 'k';
        case line_glyph::lower_right: return 'j';
        case line_glyph::lower_left: return 'm';
        case line_glyph::upper_left: return 'l';
        case line_glyph::block: return '0';
        case line_glyph::none: break;
    }
    return '?';
}

// What each byte shows as: its character in the locale's encoding where the terminal has it
// (all of them in UTF-8), else a line-drawing stand-in or "?".
void prepare_glyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        terminal_cell& g = display.glyphs[byte];
        g = terminal_cell{};
        glyph shown = glyph_of(static_cast<uint8_t>(byte), display.utf8, locale_has);
        if (shown.kind == glyph_kind::line_drawing) {
            g.text[0] = acs_name(shown.line);
            g.pen.line_drawing = terminfo_line_character(g.text[0], g.text[0]);
            continue;
        }
        std::string text;
        if (locale_encode(shown.ch, text) && text.size() <= sizeof g.text) {
            std::memcpy(g.text, text.data(), text.size());
            g.length = static_cast<uint8_t>(text.size());
        } else {
            g.text[0] = '?';
            g.length = 1;
        }
    }
}

// How the terminal shows each emphasis, text and background colour.
void prepare_pens() {
    for (int mono = 0; mono < MONO_EMPHASES; ++mono) {
        for (int fg = 0; fg < 16; ++fg) {
            for (int bg = 0; bg < 16; ++bg) {
                terminal_style style = style_of(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg),
                                                static_cast<uint8_t>(mono), display.colours);
                terminal_pen& pen = display.pens[mono][fg][bg];
                pen.fg = style.fg;
                pen.bg = style.bg;
                pen.bold = style.bold;
                pen.dim = style.dim;
                pen.reverse = style.reverse;
            }
        }
    }
}

// A blank screen in the terminal's own colours, the cursor normal, and the frame writer told
// that it knows nothing of what the screen shows.
void clear_screen() {
    display_end_frames();
    frame_writer_forget(display.writer);
    std::string bytes;
    if (display.take_over) bytes = terminfo_take_over(display.take_over_colour, display.rows);
    display.take_over = false;
    terminal_write(bytes + terminfo_blank_screen(display.rows));
}

// Puts text into a grid of the terminal's size from (row, column) on, a character to a cell,
// going on at the start of the next row after the last column.
void put_notice_text(std::vector<terminal_cell>& cells, int row, int column, const char* text) {
    for (const char* p = text; *p != '\0' && row < display.rows;) {
        size_t length = 1;
        while (p[length] != '\0' && (static_cast<unsigned char>(p[length]) & 0xC0) == 0x80) {
            ++length;
        }
        terminal_cell& c = cells[static_cast<size_t>(row * display.cols + column)];
        c = terminal_cell{};
        c.text[0] = '\0';
        std::memcpy(c.text, p, std::min(length, sizeof c.text));
        c.length = static_cast<uint8_t>(std::min(length, sizeof c.text));
        p += length;
        if (++column == display.cols) {
            column = 0;
            ++row;
        }
    }
}

// The notice on the whole terminal, in its own colours: cleared, then the notice in one write.
void draw_size_notice() {
    clear_screen();
    const char* times = display.utf8 ? "\u00D7" : "x";
    char need[80];
    char have[80];
    std::snprintf(need, sizeof need, "Crease needs a terminal of at least %d %s %d.",
                  MIN_TERMINAL_COLUMNS, times, MIN_TERMINAL_ROWS);
    std::snprintf(have, sizeof have, "This one is %d %s %d: please make it larger.", display.cols,
                  times, display.rows);
    const char* quit = "Esc quits.";
    std::vector<terminal_cell> cells(static_cast<size_t>(display.rows * display.cols));
    int row = display.rows / 2 - 1;
    if (row < 0) row = 0;
    for (const char* line :
         {static_cast<const char*>(need), static_cast<const char*>(have), quit}) {
        int width = static_cast<int>(std::strlen(line)) - (display.utf8 && line != quit ? 1 : 0);
        int column = (display.cols - width) / 2;
        put_notice_text(cells, row++, column < 0 ? 0 : column, line);
    }
    frame_writer notice;
    frame_writer_start(notice, display.sequences, display.rows, display.cols, display.rows,
                       display.cols);
    display.frame_bytes.clear();
    write_frame(notice, cells.data(), 0, 0, NOCURSOR, display.frame_bytes);
    terminal_write(display.frame_bytes);
}

// How many rows of the screen the terminal shows: all 25, or all but row 24.
int shown_rows() {
    return display.rows >= SCREEN_HEIGHT ? SCREEN_HEIGHT : SCREEN_HEIGHT - 1;
}

// Shows the screen model: only what changed since the last frame, in one write. On a terminal
// of 24 rows, row 24, which nothing paints, is left out. Rows that are as the last frame had
// them are neither converted nor compared again.
void draw_screen_model(const screen_model& screen) {
    bool rows_changed[SCREEN_HEIGHT] = {};
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        int shown_row = terminal_row(row + 1, display.rows);
        if (shown_row < 0) continue;
        const auto& cells = screen.cells[row];
        cell* previous = display.previous.cells[row];
        bool known = display.previous_known;
        if (known && std::memcmp(previous, cells, sizeof cells) == 0) continue;
        rows_changed[shown_row] = true;
        // Only the cells that changed are made again, and marked for the frame writer: the others
        // are as the last frame made and showed them.
        terminal_cell* out = display.frame_cells + shown_row * SCREEN_WIDTH;
        bool* marks = display.cells_changed + shown_row * SCREEN_WIDTH;
        for (int col = 0; col < SCREEN_WIDTH; ++col) {
            const cell& c = cells[col];
            marks[col] = !known || std::memcmp(&previous[col], &c, sizeof c) != 0;
            if (!marks[col]) continue;
            previous[col] = c;
            terminal_cell& made = out[col];
            made = display.glyphs[c.ch];
            bool line = made.pen.line_drawing;
            int mono = c.mono < MONO_EMPHASES ? c.mono : int{MONO_PLAIN};
            made.pen = display.pens[mono][c.fg & 15][c.bg & 15];
            made.pen.line_drawing = line;
        }
    }
    display.previous_known = true;
    int cursor_row = terminal_row(screen.y, display.rows);
    int shape = cursor_row < 0 ? int{NOCURSOR} : screen.cursor;
    display.frame_bytes.clear();
    write_frame(display.writer, display.frame_cells, cursor_row < 0 ? 0 : cursor_row, screen.x - 1,
                shape, display.frame_bytes, rows_changed, display.cells_changed);
    if (display.bell_pending) display.frame_bytes += display.bell;
    display.bell_pending = false;
    terminal_write(display.frame_bytes);
}

}  // namespace

void display_start(bool utf8, colour_mode colours) {
    display.utf8 = utf8;
    display.colours = colours;
    prepare_glyphs();
    display.sequences = terminfo_sequences(colours != colour_mode::monochrome);
    display.bell = terminfo_bell();
    prepare_pens();
    terminfo_screen_size(display.rows, display.cols);
    display_repaint();
}

void terminal_write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the terminal has gone; the key wait finds out
        }
    }
}

void display_take_over(bool colour) {
    display.take_over = true;
    display.take_over_colour = colour;
}

int display_rows() {
    return display.rows;
}

// The editor's screen, or the notice when it does not fit.
void display_repaint() {
    display.too_small = display.rows < MIN_TERMINAL_ROWS || display.cols < MIN_TERMINAL_COLUMNS;
    if (display.too_small) {
        draw_size_notice();
        return;
    }
    // A clear screen of the new size, then the whole frame.
    clear_screen();
    frame_writer_start(display.writer, display.sequences, shown_rows(), SCREEN_WIDTH, display.rows,
                       display.cols);
    display.previous_known = false;
    if (display.last_screen) draw_screen_model(*display.last_screen);
}

// Every cell is sent again, since a terminal may have moved or dropped what it showed.
void display_resize() {
    terminfo_screen_size(display.rows, display.cols);
    display_repaint();
}

bool display_too_small() {
    return display.too_small;
}

void display_end_frames() {
    std::string reset;
    write_frame_end(display.writer, reset);
    terminal_write(reset);
}

const screen_model* display_last_screen() {
    return display.last_screen;
}

void backend_bell() {
    // A bell rung while the screen cannot be shown is dropped, as that frame is.
    display.bell_pending = session_active() && !display.too_small;
}

void backend_show(const screen_model& screen) {
    display.last_screen = &screen;
    if (!session_active() || display.too_small) return;
    draw_screen_model(screen);
}
