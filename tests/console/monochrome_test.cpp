// The monochrome emphasis: how the console carries it into the cells, and that the painters'
// named elements give every screen the look that NO_COLOR has always had.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "screen/help.h"
#include "support/fixtures.h"
#include "support/script.h"
#include "support/temp_dir.h"

namespace {

class Monochrome : public ::testing::Test {
   protected:
    void SetUp() override { script_start({}); }
};

TEST_F(Monochrome, TheEmphasisGoesIntoEveryCellWrittenUntilANewTextColour) {
    textbackground(BLUE);
    textcolor(WHITE);
    textmono(MONO_BOLD);
    textbackground(BLACK);  // a background keeps the emphasis
    gotoxy(1, 2);
    cprintf("ab");
    EXPECT_EQ(screen_cell_at(2, 1).mono, MONO_BOLD);
    EXPECT_EQ(screen_cell_at(2, 2).mono, MONO_BOLD);
    EXPECT_EQ(screen_cell_at(2, 3).mono, MONO_PLAIN);  // as the screen was cleared

    textcolor(WHITE);  // a text colour, even the same one, sets it back to plain
    putch('c');
    EXPECT_EQ(screen_cell_at(2, 3).mono, MONO_PLAIN);

    // The blanks of a cleared screen and of a row scrolled in take it too.
    textmono(MONO_DIM);
    clrscr();
    EXPECT_EQ(screen_cell_at(1, 1).mono, MONO_DIM);
    EXPECT_EQ(screen_cell_at(SCREEN_HEIGHT, SCREEN_WIDTH).mono, MONO_DIM);
    textmono(MONO_BOLD);
    gotoxy(1, SCREEN_HEIGHT);
    cprintf("\n");
    EXPECT_EQ(screen_cell_at(SCREEN_HEIGHT, 1).mono, MONO_BOLD);
    EXPECT_EQ(screen_cell_at(SCREEN_HEIGHT - 1, 1).mono, MONO_DIM);

    // Out of range is held to the emphases there are.
    textmono(-1);
    putch('x');
    EXPECT_EQ(screen_cell_at(SCREEN_HEIGHT, 1).mono, MONO_PLAIN);
    textmono(200);
    putch('y');
    EXPECT_EQ(screen_cell_at(SCREEN_HEIGHT, 2).mono, MONO_DIM);
}

TEST_F(Monochrome, TheHelpPutsBackTheEmphasisOfWhatItCovered) {
    script_start({key_char('x')});  // the key that closes the help
    // Every emphasis under the box, with the colours alike, so that only the emphasis tells.
    for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
        gotoxy(1, row);
        for (int column = 1; column <= SCREEN_WIDTH; ++column) {
            textcolor(WHITE);
            textmono((row + column) % MONO_EMPHASES);
            putch('a');
        }
    }
    textcolor(WHITE);
    textmono(MONO_DIM);
    gotoxy(3, 4);
    const screen_model before = console_screen();
    show_help();
    const screen_model& after = console_screen();
    EXPECT_EQ(std::memcmp(after.cells, before.cells, sizeof before.cells), 0);
    putch('b');  // in the emphasis that was current
    EXPECT_EQ(screen_cell_at(4, 3).mono, MONO_DIM);
}

// The look that NO_COLOR has always had: inbuilt teams and headings in yellow stand out in
// bold, empty slots in light red recede, nothing else does. Every cell of the screen must
// carry the emphasis of its colour so; the last mismatch is told.
std::string cells_off_the_look() {
    std::string wrong;
    int count = 0;
    for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
        for (int column = 1; column <= SCREEN_WIDTH; ++column) {
            const cell& c = screen_cell_at(row, column);
            uint8_t expected = c.fg == YELLOW     ? MONO_BOLD
                               : c.fg == LIGHTRED ? MONO_DIM
                                                  : MONO_PLAIN;
            if (c.mono == expected) continue;
            ++count;
            wrong = std::to_string(count) + " cells, the last at " + std::to_string(row) + ":" +
                    std::to_string(column) + " (fg " + std::to_string(c.fg) + ", mono " +
                    std::to_string(c.mono) + ")";
        }
    }
    return wrong;
}

bool shows_emphasis(uint8_t mono) {
    for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
        for (int column = 1; column <= SCREEN_WIDTH; ++column) {
            if (screen_cell_at(row, column).mono == mono) return true;
        }
    }
    return false;
}

TEST(MonochromeLook, EveryScreenOfTheEditorKeepsTheLookOfNoColor) {
    temp_dir dir;
    write_bytes(dir.file("stat.qvd"),
                league_file({make_team("Northbridge", "NB"), make_team("Kestrel Bay", "KB")},
                            {{make_player("Quentin Brindle")}}));
    // The team list, each window in focus, the help over them and after it, and a name being
    // typed on the status line.
    const key_script script = {key_down(), key_right(), key_right(), key_right(), key_char('?'),
                               key_esc(),  key_left(),  key_left(),  key_enter(), key_char('Z')};
    int checked = 0;
    int looks = 0;
    run_editor(dir.path(), script, [&](int delivered) {
        SCOPED_TRACE("after " + std::to_string(delivered) + " keys");
        EXPECT_EQ(cells_off_the_look(), "");
        if (delivered == 0) {
            // The terminal may show the screen at any look for a key, as the help closes too.
            script_on_look([&] {
                ++looks;
                EXPECT_EQ(cells_off_the_look(), "") << "at look " << looks;
            });
            // Each emphasis is there to be kept: yellow headings, red empty slots, white names.
            EXPECT_TRUE(shows_emphasis(MONO_BOLD));
            EXPECT_TRUE(shows_emphasis(MONO_DIM));
            EXPECT_TRUE(shows_emphasis(MONO_PLAIN));
        }
        ++checked;
    });
    EXPECT_GE(checked, static_cast<int>(script.size()));
    EXPECT_GT(looks, checked);
}

}  // namespace
