// The frame writer's cursor moves from the column past the last, where a terminal holds the
// cursor after writing column 80 until the next character wraps it: the next change, in columns
// 77 to 80 of the row below, lands where it should.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "console/frame_writer.h"
#include "support/table_test.h"

namespace {

constexpr int ROWS = 25;
constexpr int COLS = 80;

std::string csi(int n, char final) {
    return "\x1b[" + std::to_string(n) + final;
}

// An xterm's sequences, as its terminfo description gives them: among them the single steps
// (newline, backspace) that a short move takes.
terminal_sequences xterm() {
    terminal_sequences s;
    s.go_to = [](int row, int col) {
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    };
    s.go_to_column = [](int col) { return csi(col + 1, 'G'); };
    s.go_to_row = [](int row) { return csi(row + 1, 'd'); };
    s.move_right = [](int n) { return csi(n, 'C'); };
    s.erase = [](int n) { return csi(n, 'X'); };
    s.foreground = [](int c) { return csi(c < 8 ? 30 + c : 90 + c - 8, 'm'); };
    s.background = [](int c) { return csi(c < 8 ? 40 + c : 100 + c - 8, 'm'); };
    s.line_start = std::string("\r");
    s.down = std::string("\n");
    s.back = std::string("\b");
    s.clear_to_eol = "\x1b[K";
    s.reset_attributes = "\x1b(B\x1b[m";
    s.hide_cursor = "\x1b[?25l";
    s.normal_cursor = "\x1b[?12l\x1b[?25h";
    s.erase_uses_background = true;
    s.last_column_safe = true;
    return s;
}

// Where the two characters of the second frame show, after a blank first frame: "row,col"
// (1-based) of each, or what the first and last columns of the two rows show instead.
std::string where_they_land(int second_column) {
    const terminal_pen grey{7, 0};
    std::vector<terminal_cell> cells(ROWS * COLS);
    for (terminal_cell& c : cells) c.pen = grey;
    frame_writer w;
    frame_writer_start(w, xterm(), ROWS, COLS, ROWS, COLS);
    VTerm* vt = vterm_new(ROWS, COLS);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    std::string bytes;
    write_frame(w, cells.data(), 0, 0, NOCURSOR, bytes);
    cells[5 * COLS + 79].text[0] = 'A';
    cells[6 * COLS + (second_column - 1)].text[0] = 'B';
    write_frame(w, cells.data(), 0, 0, NOCURSOR, bytes);
    vterm_input_write(vt, bytes.data(), bytes.size());
    std::string found;
    for (int row = 0; row < ROWS; ++row) {
        for (int col = 0; col < COLS; ++col) {
            VTermScreenCell c{};
            vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
            if (c.chars[0] != 0 && c.chars[0] != ' ') {
                if (!found.empty()) found += " ";
                found += static_cast<char>(c.chars[0]);
                found += "@" + std::to_string(row + 1) + "," + std::to_string(col + 1);
            }
        }
    }
    vterm_free(vt);
    return found;
}

TEST(FrameWriterWrap, AChangeBelowTheLastColumnLandsInItsColumn) {
    using row = table_row<int, std::string>;
    check_table(std::vector<row>{{77, "A@6,80 B@7,77"},
                                 {78, "A@6,80 B@7,78"},
                                 {79, "A@6,80 B@7,79"},
                                 {80, "A@6,80 B@7,80"}},
                where_they_land);
}

}  // namespace
