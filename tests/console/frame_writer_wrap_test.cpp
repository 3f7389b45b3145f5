// The frame writer's cursor moves from the column past the last, where a terminal holds the
// cursor after writing column 80 until the next character wraps it: the next change, in columns
// 77 to 80 of the row below, lands where it should.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "console/frame_writer.h"
#include "support/table_test.h"
#include "support/xterm_sequences.h"

namespace {

constexpr int ROWS = 25;
constexpr int COLS = 80;

// Where the two characters of the second frame show, after a blank first frame: "row,col"
// (1-based) of each, or what the first and last columns of the two rows show instead.
std::string where_they_land(int second_column) {
    const terminal_pen grey{7, 0};
    std::vector<terminal_cell> cells(ROWS * COLS);
    for (terminal_cell& c : cells) c.pen = grey;
    frame_writer w;
    frame_writer_start(w, xterm_sequences(), ROWS, COLS, ROWS, COLS);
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
