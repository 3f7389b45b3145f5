// The frame: title bar, status band and message field.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "screen/screen.h"
#include "support/script.h"

namespace {

// Draws the frame on a fresh screen before each test, then checks text and colours by row and
// column: the title bar on row 1, blank rows 2 to 24, and the status band on row 25. The later
// tests call write_status() on top of that and check that a message stays within its field,
// whatever its length or bytes.
const std::string TITLE_BAR =
    "    Crease: Cricket Team Editor        Version 1.00 (c) the authors Dec 2026    ";

class Frame : public ::testing::Test {
   protected:
    void SetUp() override {
        script_start({});
        draw_screen();
    }
};

TEST_F(Frame, TitleBarFillsRow1InYellowOnBlue) {
    // Stops the test if the constant itself is not a full row, as the comparison below would then
    // say nothing useful about the screen.
    ASSERT_EQ(TITLE_BAR.size(), 80u);
    EXPECT_EQ(screen_row(1), TITLE_BAR);
    EXPECT_EQ(colours_of(1, 1, 80), colour_run(YELLOW, BLUE, 80));
}

TEST_F(Frame, RowsBetweenAreBlankLightGreyOnBlack) {
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(screen_row(row), std::string(80, ' ')) << row;
        EXPECT_EQ(colours_of(row, 1, 80), colour_run(LIGHTGRAY, BLACK, 80)) << row;
    }
}

TEST_F(Frame, StatusBandCoversColumns2To78) {
    EXPECT_EQ(screen_row(25), std::string(80, ' '));
    // Column 1 is outside the band, columns 2 to 78 are its 77 cells, and columns 79 and 80 are
    // outside again.
    EXPECT_EQ(colours_of(25, 1, 80), colour_run(LIGHTGRAY, BLACK, 1) + ", " +
                                         colour_run(YELLOW, BLUE, 77) + ", " +
                                         colour_run(LIGHTGRAY, BLACK, 2));
}

TEST_F(Frame, LeavesTheCursorHiddenAndTheColoursLightGreyOnBlack) {
    EXPECT_EQ(console_screen().cursor, NOCURSOR);
    EXPECT_EQ(console_screen().fg, LIGHTGRAY);
    EXPECT_EQ(console_screen().bg, BLACK);
    // Nothing scrolled: the cursor passed on to row 2 after the title bar and then to row 25.
    EXPECT_EQ(screen_row(1), TITLE_BAR);
}

TEST_F(Frame, MessagesFillColumns3To76AndLeaveTheCursorWhereItWas) {
    struct Case {
        std::string message;
        std::string shown;
    };
    // Longer than the field, which holds 76 - 3 + 1 = 74 characters, so the last 16 are dropped.
    const std::string long_message(90, 'm');
    const std::string name24 = "Abcdefghijklmnopqrstuvwx";
    for (const Case& c : {
             Case{"Select a team to edit", "Select a team to edit"},
             Case{"", ""},
             Case{long_message, std::string(74, 'm')},
             Case{"Select which aspect of " + name24 + " to modify",
                  "Select which aspect of " + name24 + " to modify"},
         }) {
        // Each case first puts up 59 characters, so a shorter or empty message passes only if the
        // rest of the field is blanked.
        write_status("A much longer message that stands there before the next one");
        // A position far from row 25, so that a cursor left behind in the message field is
        // noticed.
        gotoxy(33, 9);
        write_status("%s", c.message.c_str());
        std::string expected = c.shown + std::string(74 - c.shown.size(), ' ');
        EXPECT_EQ(screen_text(25, 3, 76), expected) << c.message;
        EXPECT_EQ(colours_of(25, 3, 76), colour_run(LIGHTCYAN, BLUE, 74));
        EXPECT_EQ(colours_of(25, 77, 80),
                  colour_run(YELLOW, BLUE, 2) + ", " + colour_run(LIGHTGRAY, BLACK, 2))
            << "the band's end stays";
        EXPECT_EQ(screen_text(25, 77, 78), "  ");
        EXPECT_EQ(wherex(), 33);
        EXPECT_EQ(wherey(), 9);
    }
}

TEST_F(Frame, AMessageLongerThanItsBufferIsCutNotOverrun) {
    std::string huge(1000, 'h');
    write_status("%s and more", huge.c_str());
    EXPECT_EQ(screen_text(25, 3, 76), std::string(74, 'h'));
}

TEST_F(Frame, MessageBytesAreShownNeverActedOn) {
    write_status("A%cB%cC", '\r', '\n');
    // Five characters fill five cells, columns 3 to 7, with the two control bytes stored as they
    // are.
    EXPECT_EQ(screen_text(25, 3, 7), "A\rB\nC");
    EXPECT_EQ(screen_row(1), TITLE_BAR) << "nothing scrolled";
}

}  // namespace
