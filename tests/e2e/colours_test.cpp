// The colour conventions of terminals: NO_COLOR draws in monochrome with the highlight
// reversed, and an eight-colour terminal shows the bright colours through bold.
#include <string>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// How many cells of a row, from column `from` to `to`, are in reverse video.
int reversed(const terminal_session& t, int row, int from, int to) {
    int count = 0;
    for (int col = from; col <= to; ++col) count += t.cell_at(row, col).reverse;
    return count;
}

TEST(E2EMonochrome, NoColorDrawsInDefaultColoursWithTheHighlightReversed) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    launch_options options;
    options.env = {{"NO_COLOR", "1"}};
    auto session = start_editor(dir.path(), options);
    ASSERT_TRUE(session);
    terminal_session& t = *session;

    for (int row = 1; row <= 25; ++row) {
        // Colour numbers read -1 for the terminal's default.
        EXPECT_EQ(t.colours_of(row, 1, 80), "-1/-1 x80") << "row " << row << "\n" << t.dump();
    }
    // The highlighted team, and no other row of the lists or details.
    EXPECT_EQ(reversed(t, 3, 1, 20), 20);
    for (int row = 4; row <= 23; ++row) EXPECT_EQ(reversed(t, row, 1, 20), 0) << "row " << row;
    for (int row = 3; row <= 18; ++row) EXPECT_EQ(reversed(t, row, 22, 46), 0) << "row " << row;
    // Inbuilt teams stand out in bold from custom teams and empty slots.
    ASSERT_EQ(t.text(4, 1, 20), padded("Kestrel Bay", 20));
    ASSERT_EQ(t.text(11, 1, 20), "Lower Brackenholt CC");
    ASSERT_EQ(t.text(13, 1, 20), "* Empty Slot (11) * ");
    EXPECT_TRUE(t.cell_at(4, 1).bold);
    EXPECT_FALSE(t.cell_at(11, 1).bold);
    EXPECT_FALSE(t.cell_at(13, 1).bold);

    // Without colours, each key waits for the reversed row to move.
    t.send_key(key::down);
    ASSERT_TRUE(t.wait_for([](const terminal_session& s) { return reversed(s, 4, 1, 20) == 20; },
                           "the highlight on the second team"));
    ASSERT_TRUE(t.wait_until_reading());
    EXPECT_EQ(reversed(t, 3, 1, 20), 0);
    t.send_key(key::right);
    ASSERT_TRUE(t.wait_for_text(25, "Select a player to edit"));
    ASSERT_TRUE(t.wait_until_reading());
    t.send_key(key::right);
    ASSERT_TRUE(t.wait_for([](const terminal_session& s) { return reversed(s, 3, 48, 80) == 33; },
                           "the highlight on the first player field"));
    ASSERT_TRUE(t.wait_until_reading());
    EXPECT_EQ(reversed(t, 4, 48, 80), 0);
    EXPECT_EQ(reversed(t, 4, 1, 20), 0) << "the team list kept its highlight without the focus";
}

TEST(E2EMonochrome, AnEmptyNoColorKeepsTheColours) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    launch_options options;
    options.env = {{"NO_COLOR", ""}};
    auto t = start_editor(dir.path(), options);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->colours_of(3, 1, 20), "14/1 x20");
    EXPECT_FALSE(t->cell_at(3, 1).reverse);
}

TEST(E2EEightColours, BrightTextShowsThroughBold) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    launch_options options;
    options.env = {{"TERM", "xterm"}};  // eight colours
    auto t = start_editor(dir.path(), options);
    ASSERT_TRUE(t);
    struct Case {
        int row, column;
        int fg, bg;  // as the terminal has them: the dark colour of each pair
        bool bold;
    };
    for (const Case& c : {
             Case{1, 10, 6, 1, true},    // yellow on blue: the title bar
             Case{2, 5, 6, 6, true},     // yellow on brown: a window header
             Case{4, 1, 6, 0, true},     // an inbuilt team in yellow
             Case{11, 1, 7, 0, true},    // a custom team in white
             Case{13, 1, 4, 0, true},    // an empty slot in light red
             Case{25, 5, 3, 1, true},    // the status line in light cyan on blue
             Case{24, 30, 7, 0, false},  // the cleared screen, light grey on black
         }) {
        EXPECT_EQ(t->fg(c.row, c.column), c.fg) << c.row << ":" << c.column << "\n" << t->dump();
        EXPECT_EQ(t->bg(c.row, c.column), c.bg) << c.row << ":" << c.column;
        EXPECT_EQ(t->cell_at(c.row, c.column).bold, c.bold) << c.row << ":" << c.column;
    }
}

}  // namespace
}  // namespace e2e
