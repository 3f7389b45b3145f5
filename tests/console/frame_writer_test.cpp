// The frame writer against a terminal emulator: whatever frames follow one another, the terminal
// ends up showing the last; and the bytes it takes for that are few.
#include "console/frame_writer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/xterm_sequences.h"

namespace {

constexpr int ROWS = 25;
constexpr int COLS = 80;

// A frame: every cell blank in one pen, then what a case writes on it.
struct frame {
    std::vector<terminal_cell> cells = std::vector<terminal_cell>(ROWS * COLS);
    int cursor_row = 0;
    int cursor_col = 0;
    int shape = NOCURSOR;

    explicit frame(terminal_pen pen = {7, 0}) {
        for (auto& c : cells) c.pen = pen;
    }
    frame& text(int row, int col, const std::string& s, terminal_pen pen) {
        for (size_t i = 0; i < s.size(); ++i) {
            terminal_cell& c = cells[row * COLS + col + static_cast<int>(i)];
            c.text[0] = s[i];
            c.length = 1;
            c.pen = pen;
        }
        return *this;
    }
};

const terminal_pen GREY{7, 0};
const terminal_pen WHITE{15, 0};
const terminal_pen YELLOW_ON_BLUE{11, 4};
const terminal_pen CYAN_BAR{0, 6};
const terminal_pen LINE{7, 0, false, false, false, true};
const terminal_pen BOLD{-1, -1, true};
const terminal_pen REVERSED{-1, -1, false, false, true};
const terminal_pen PLAIN{-1, -1};

// The emulator's reading of one cell, to compare with what the frame asked for.
struct seen {
    uint32_t ch;
    int fg;  // -1 for the default
    int bg;
    bool bold;
    bool reverse;
};

seen read_cell(VTermScreen* screen, int row, int col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
    auto colour = [](const VTermColor& v, bool fg) {
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&v) : VTERM_COLOR_IS_DEFAULT_BG(&v)) return -1;
        return VTERM_COLOR_IS_INDEXED(&v) ? static_cast<int>(v.indexed.idx) : -2;
    };
    return {c.chars[0] == 0 ? ' ' : c.chars[0], colour(c.fg, true), colour(c.bg, false),
            c.attrs.bold != 0, c.attrs.reverse != 0};
}

uint32_t expected_char(const terminal_cell& c) {
    if (!c.pen.line_drawing) return static_cast<unsigned char>(c.text[0]);
    switch (c.text[0]) {
        case 'x': return 0x2502;
        case 'q': return 0x2500;
        case 'l': return 0x250C;
        default: return '?';
    }
}

struct emulator {
    VTerm* vt = vterm_new(ROWS, COLS);
    VTermScreen* screen = nullptr;
    emulator() {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~emulator() { vterm_free(vt); }
    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

    // Every cell as the frame has it; the first difference, or empty.
    std::string differences(const frame& f) const {
        for (int row = 0; row < ROWS; ++row) {
            for (int col = 0; col < COLS; ++col) {
                const terminal_cell& want = f.cells[row * COLS + col];
                seen got = read_cell(screen, row, col);
                bool same = got.ch == expected_char(want) && got.fg == want.pen.fg &&
                            got.bg == want.pen.bg && got.bold == want.pen.bold &&
                            got.reverse == want.pen.reverse;
                if (!same) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "row %d col %d: shows U+%04X fg %d bg %d bold %d reverse %d", row,
                                  col, got.ch, got.fg, got.bg, got.bold, got.reverse);
                    return text;
                }
            }
        }
        if (f.shape != NOCURSOR) {
            VTermPos pos{};
            vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
            if (pos.row != f.cursor_row || pos.col != f.cursor_col)
                return "the cursor is elsewhere";
        }
        return "";
    }
};

frame team_list(int selected) {
    frame f;
    f.text(0, 0, std::string(80, ' '), CYAN_BAR).text(0, 30, "Crease", CYAN_BAR);
    for (int row = 2; row < 23; ++row) {
        f.text(row, 0, "Team " + std::to_string(row) + "        ",
               row - 2 == selected ? YELLOW_ON_BLUE : WHITE);
        f.text(row, 20, "x", LINE);
    }
    return f;
}

// xterm's sequences with no way to move the cursor but its address.
terminal_sequences only_cursor_address() {
    terminal_sequences s = xterm_sequences();
    s.go_to_column = nullptr;
    s.go_to_row = nullptr;
    s.move_right = nullptr;
    s.line_start.clear();
    s.down.clear();
    s.back.clear();
    return s;
}

TEST(FrameWriter, EverySequenceOfFramesEndsShowingTheLast) {
    struct step {
        const char* what;
        frame f;
    };
    frame status = team_list(1);
    status.text(24, 2, "Select a player to edit", GREY);
    frame shorter = team_list(1);
    shorter.text(24, 2, "Select", GREY);
    frame entry = shorter;
    entry.shape = NORMALCURSOR;
    entry.cursor_row = 24;
    entry.cursor_col = 8;
    frame boxes = entry;
    boxes.text(1, 21, "lqqqqqqqqqqqqqqqqqqqqqqqqq", LINE).text(1, 50, "Player Details", WHITE);
    frame last_column = boxes;
    last_column.text(5, 70, "0123456789", CYAN_BAR);
    frame monochrome{PLAIN};
    monochrome.text(2, 0, "Northbridge", BOLD)
        .text(3, 0, "Kestrel Bay", REVERSED)
        .text(4, 0, "Gap", PLAIN);
    frame monochrome_moved{PLAIN};
    monochrome_moved.text(2, 0, "Northbridge", REVERSED).text(3, 0, "Kestrel Bay", BOLD);
    std::vector<step> steps{
        {"the first frame", team_list(0)},
        {"the highlight one down", team_list(1)},
        {"the highlight from the last to the first", team_list(0)},
        {"a status line", status},
        {"a shorter status line: blanks to the end", shorter},
        {"the cursor shown for text entry", entry},
        {"line drawing beside text", boxes},
        {"the last column", last_column},
        {"back to the start", team_list(0)},
        {"attributes without colours", monochrome},
        {"attributes turned off and on", monochrome_moved},
    };
    // The same frames on a terminal with nothing but the cursor address for moving, and no
    // erase that keeps the background: every fallback of the writer.
    terminal_sequences bare = only_cursor_address();
    bare.erase = nullptr;
    bare.clear_to_eol.clear();
    bare.erase_uses_background = false;
    for (const auto& [terminal, sequences] :
         {std::pair{"xterm", xterm_sequences()}, std::pair{"a bare terminal", bare}}) {
        frame_writer w;
        frame_writer_start(w, sequences, ROWS, COLS, ROWS, COLS);
        emulator e;
        for (const step& s : steps) {
            std::string bytes;
            write_frame(w, s.f.cells.data(), s.f.cursor_row, s.f.cursor_col, s.f.shape, bytes);
            e.feed(bytes);
            EXPECT_EQ(e.differences(s.f), "") << s.what << ", on " << terminal;
        }
    }
}

TEST(FrameWriter, WritesNothingWhenNothingChanged) {
    frame_writer w;
    frame_writer_start(w, xterm_sequences(), ROWS, COLS, ROWS, COLS);
    frame f = team_list(3);
    std::string first;
    write_frame(w, f.cells.data(), 0, 0, NOCURSOR, first);
    std::string again;
    write_frame(w, f.cells.data(), 0, 0, NOCURSOR, again);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(again, "");
}

// A frame that differs from the last in one cell, whichever column it is in and whether its text
// or only its pen changed, shows that change: the writer skips unchanged runs of a row quickly,
// and must not skip the changed cell with them.
TEST(FrameWriter, OneChangedCellIsDrawnInAnyColumn) {
    struct change {
        const char* what;
        std::string text;
        terminal_pen pen;
    };
    const change changes[] = {{"its text", "Q", GREY},
                              {"its colour", " ", CYAN_BAR},
                              {"its attribute alone", " ", terminal_pen{7, 0, true}}};
    for (const change& c : changes) {
        frame_writer w;
        frame_writer_start(w, xterm_sequences(), ROWS, COLS, ROWS, COLS);
        emulator e;
        frame before = team_list(0);
        std::string bytes;
        write_frame(w, before.cells.data(), 0, 0, NOCURSOR, bytes);
        e.feed(bytes);
        for (int col = 0; col < COLS; ++col) {
            frame after = team_list(0);
            after.text(12, col, c.text, c.pen);
            for (const frame* f : {&after, &before}) {
                bytes.clear();
                write_frame(w, f->cells.data(), 0, 0, NOCURSOR, bytes);
                e.feed(bytes);
                EXPECT_EQ(e.differences(*f), "") << c.what << " in column " << col;
            }
        }
    }
}

// A terminal whose cursor address takes more bytes than the writer keeps for one (here with the
// numbers padded by zeros, and no other way to move) still gets every frame right: such an
// address is worked out each time it is used, also beside the erases' moves.
TEST(FrameWriter, LongCursorAddressesAreWorkedOutEachTime) {
    terminal_sequences s = only_cursor_address();
    s.go_to = [](int row, int col) {
        return "\x1b[00000000" + std::to_string(row + 1) + ";00000000" + std::to_string(col + 1) +
               "H";
    };
    frame gap = team_list(1);
    gap.text(12, 0, std::string(40, ' '), GREY).text(12, 50, "after the gap", WHITE);
    frame_writer w;
    frame_writer_start(w, s, ROWS, COLS, ROWS, COLS);
    emulator e;
    for (const frame& f : {team_list(0), team_list(1), gap, team_list(0), gap}) {
        std::string bytes;
        write_frame(w, f.cells.data(), 0, 0, NOCURSOR, bytes);
        e.feed(bytes);
        EXPECT_EQ(e.differences(f), "");
    }
}

// The writer keeps a few addresses, each in the place of its cell modulo KEPT_ADDRESSES: cells that
// share a place, changed by turns on a terminal that has nothing but the cursor address, each get
// their own.
TEST(FrameWriter, CellsThatShareAKeptAddressEachGetTheirOwn) {
    terminal_sequences s = only_cursor_address();
    const int first = 5;
    const int second = first + KEPT_ADDRESSES;  // row 3, column 21
    const int third = first + 2 * KEPT_ADDRESSES;
    frame_writer w;
    frame_writer_start(w, s, ROWS, COLS, ROWS, COLS);
    emulator e;
    frame plain = team_list(0);
    std::vector<frame> frames{plain};
    for (int cell : {first, second, first, third, second, first}) {
        frame changed = plain;
        changed.text(cell / COLS, cell % COLS, "#", WHITE);
        frames.push_back(changed);
        frames.push_back(plain);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        std::string bytes;
        write_frame(w, frames[i].cells.data(), 0, 0, NOCURSOR, bytes);
        e.feed(bytes);
        EXPECT_EQ(e.differences(frames[i]), "") << "frame " << i;
    }
}

// The bytes of small changes, exactly: one SGR for a change of both colours, the shortest move
// between changes (the cursor starts in column 1, where the blank rows' erases left it), and a jump
// over unchanged cells only where writing them costs more.
TEST(FrameWriter, SmallChangesTakeTheShortestBytes) {
    struct change_case {
        const char* what;
        std::vector<std::tuple<int, int, std::string, terminal_pen>> texts;
        std::string bytes;
    };
    const std::vector<change_case> cases{
        {"one cell in new colours", {{2, 4, "X", YELLOW_ON_BLUE}}, "\x1b[3;5H\x1b[93;44mX"},
        {"two cells a gap apart, in the same colours",
         {{2, 4, "A", GREY}, {2, 6, "B", GREY}},
         "\x1b[3;5HA B"},
        {"two cells far apart on a row",
         {{2, 4, "A", GREY}, {2, 40, "B", GREY}},
         "\x1b[3;5HA\x1b[41GB"},
        {"the same column of the next row",
         {{2, 4, "A", GREY}, {3, 5, "B", GREY}},
         "\x1b[3;5HA\nB"},
        {"two rows down and back two columns",
         {{2, 4, "AB", GREY}, {4, 4, "C", GREY}},
         "\x1b[3;5HAB\b\b\n\nC"},
        {"a long run of blanks in new colours",
         {{10, 0, std::string(30, ' '), CYAN_BAR}, {10, 40, "Z", CYAN_BAR}},
         "\x1b[11d\x1b[30;46m\x1b[30X\x1b[41GZ"},
    };
    for (const change_case& c : cases) {
        frame_writer w;
        frame_writer_start(w, xterm_sequences(), ROWS, COLS, ROWS, COLS);
        frame before;
        std::string ignored;
        write_frame(w, before.cells.data(), 0, 0, NOCURSOR, ignored);
        frame after;
        for (const auto& [row, col, text, pen] : c.texts) after.text(row, col, text, pen);
        std::string bytes;
        write_frame(w, after.cells.data(), 0, 0, NOCURSOR, bytes);
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
}

TEST(FrameWriter, AfterSomethingElseDrewTheNextFrameIsWhole) {
    frame_writer w;
    frame_writer_start(w, xterm_sequences(), ROWS, COLS, ROWS, COLS);
    frame f = team_list(0);
    std::string bytes;
    write_frame(w, f.cells.data(), 0, 0, NOCURSOR, bytes);
    frame_writer_forget(w);
    emulator e;
    e.feed("\x1b[31;42mgarbage everywhere\x1b[?25h");
    bytes.clear();
    write_frame(w, f.cells.data(), 0, 0, NOCURSOR, bytes);
    EXPECT_EQ(bytes.rfind("\x1b[?25l\x1b[1;1H\x1b(B\x1b[0;", 0), 0u) << bytes.substr(0, 40);
    e.feed(bytes);
    EXPECT_EQ(e.differences(f), "");
}

TEST(FrameWriter, LeavesTheBottomRightCellAloneWhereWritingItWouldScroll) {
    terminal_sequences s = xterm_sequences();
    s.last_column_safe = false;
    frame_writer w;
    frame_writer_start(w, s, ROWS, COLS, ROWS, COLS);
    frame f;
    f.text(ROWS - 1, COLS - 2, "#@", GREY);
    std::string bytes;
    write_frame(w, f.cells.data(), 0, 0, NOCURSOR, bytes);
    EXPECT_NE(bytes.find('#'), std::string::npos);
    EXPECT_EQ(bytes.find('@'), std::string::npos);
}

}  // namespace

namespace {

// So is a cell marked as unchanged, in a row that is looked at: only the marked cells of a row
// are drawn, and once the writer has forgotten the screen, the marks count for nothing.
TEST(FrameWriter, CellsMarkedUnchangedAreSkippedUntilTheScreenIsForgotten) {
    frame_writer w;
    frame_writer_start(w, xterm_sequences(), ROWS, COLS, ROWS, COLS);
    frame before = team_list(0);
    std::string bytes;
    write_frame(w, before.cells.data(), 0, 0, NOCURSOR, bytes);
    frame after = team_list(0);
    after.text(5, 0, "Left", WHITE).text(5, 60, "Right", WHITE);
    bool rows_changed[ROWS] = {};
    rows_changed[5] = true;
    auto marks = std::make_unique<bool[]>(ROWS * COLS);
    for (int col = 60; col < 65; ++col) marks[5 * COLS + col] = true;
    const bool* cells_changed = marks.get();
    bytes.clear();
    write_frame(w, after.cells.data(), 0, 0, NOCURSOR, bytes, rows_changed, cells_changed);
    EXPECT_NE(bytes.find("Right"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("Left"), std::string::npos) << "drawn though marked unchanged: " << bytes;

    frame_writer_forget(w);
    bytes.clear();
    write_frame(w, after.cells.data(), 0, 0, NOCURSOR, bytes, rows_changed, cells_changed);
    emulator e;
    e.feed(bytes);
    EXPECT_EQ(e.differences(after), "");
}

// A row marked as unchanged is skipped, which is what saves the comparison; once the writer has
// forgotten the screen, the marks count for nothing and every row is drawn.
TEST(FrameWriter, RowsMarkedUnchangedAreSkippedUntilTheScreenIsForgotten) {
    frame_writer w;
    frame_writer_start(w, xterm_sequences(), ROWS, COLS, ROWS, COLS);
    frame before = team_list(0);
    std::string bytes;
    write_frame(w, before.cells.data(), 0, 0, NOCURSOR, bytes);
    frame after = team_list(1);
    bool rows_changed[ROWS] = {};
    bytes.clear();
    write_frame(w, after.cells.data(), 0, 0, NOCURSOR, bytes, rows_changed);
    EXPECT_EQ(bytes, "");
    rows_changed[3] = true;
    write_frame(w, after.cells.data(), 0, 0, NOCURSOR, bytes, rows_changed);
    EXPECT_NE(bytes.find("Team 3"), std::string::npos);
    EXPECT_EQ(bytes.find("Team 2"), std::string::npos) << "row 2 was drawn though marked unchanged";

    frame_writer_forget(w);
    rows_changed[3] = false;
    bytes.clear();
    write_frame(w, after.cells.data(), 0, 0, NOCURSOR, bytes, rows_changed);
    emulator e;
    e.feed(bytes);
    EXPECT_EQ(e.differences(after), "");
}

}  // namespace
