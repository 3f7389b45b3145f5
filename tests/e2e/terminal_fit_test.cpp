// The editor in terminals of the sizes people open: 80 x 24 with row 24 of the screen left out,
// the terminal's real size whatever LINES and COLUMNS say, and the notice below 80 x 24.
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

class fit_test : public testing::Test {
   protected:
    void start(int rows, int cols, std::map<std::string, std::string> env = {}) {
        ASSERT_TRUE(make_sample_game(dir.path()));
        launch_options options;
        options.rows = rows;
        options.cols = cols;
        options.env = std::move(env);
        session = launch_editor(dir.path(), std::move(options));
    }

    terminal_session& t() { return *session; }

    // The screen rows as a 25-row terminal shows them.
    std::vector<std::string> rows_of_25() {
        std::vector<std::string> rows;
        for (int row = 1; row <= 25; ++row) rows.push_back(t().row_text(row));
        return rows;
    }

    // A 24-row terminal shows rows 1-23 of the screen in place and row 25 in its last row.
    void expect_shown_in_24_rows(const std::vector<std::string>& screen) {
        for (int row = 1; row <= 23; ++row) {
            EXPECT_EQ(t().row_text(row), screen[static_cast<size_t>(row - 1)]) << "row " << row;
        }
        EXPECT_EQ(t().row_text(24), screen[24]) << "the status line\n" << t().dump();
    }

    temp_dir dir;
    std::unique_ptr<terminal_session> session;
};

using E2EFit = fit_test;

TEST_F(E2EFit, EightyByTwentyFourShowsEveryWindowAndTheStatusLine) {
    start(24, 80);
    ASSERT_TRUE(t().wait_for_text(24, first_prompt));
    ASSERT_TRUE(t().wait_until_reading());
    EXPECT_NE(t().row_text(1).find("Crease: Cricket Team Editor"), std::string::npos);
    EXPECT_EQ(t().text(2, 1, 20), "    Team List       ");
    EXPECT_NE(t().row_text(2).find("Player Details"), std::string::npos);
    EXPECT_EQ(t().text(20, 22, 16), "  Team Details  ");
    EXPECT_NE(t().row_text(23).find("Team emblem:"), std::string::npos);
    EXPECT_EQ(t().text(23, 1, 20), "* Empty Slot (21) * ");
    EXPECT_EQ(t().bg(24, 5), 1) << "the status band is blue";
    EXPECT_EQ(t().fg(24, 5), 11);

    // Text entry types on the terminal's last row, with the cursor there.
    ASSERT_TRUE(move(t(), key::right, 2));
    t().send_key(key::enter);
    ASSERT_TRUE(t().wait_for_text(24, "Enter a new player name: "));
    t().send("Q");
    ASSERT_TRUE(t().wait_for_text(24, "Q "));
    ASSERT_TRUE(t().wait_until_reading());
    EXPECT_TRUE(t().cursor().visible);
    EXPECT_EQ(t().cursor().row, 24);
    const std::string shown = t().row_text(24);
    EXPECT_EQ(t().cursor().col, static_cast<int>(shown.find("Q ")) + 2) << t().dump();
    t().send_key(key::enter);
    EXPECT_TRUE(t().wait_for_text(3, "Q"));
    t().send_key(key::escape);
    EXPECT_TRUE(t().wait_exit());
}

TEST_F(E2EFit, ResizingBetween24And25RowsRepaintsAtOnce) {
    start(25, 80);
    ASSERT_TRUE(t().wait_for_text(25, first_prompt));
    ASSERT_TRUE(t().wait_until_reading());
    ASSERT_TRUE(move(t(), key::down));
    std::vector<std::string> screen = rows_of_25();
    ASSERT_EQ(screen[23], std::string(80, ' ')) << "row 24 is blank on 25 rows";

    t().resize(24, 80);
    ASSERT_TRUE(t().wait_for_text(24, first_prompt));
    ASSERT_TRUE(t().wait_until_reading());
    expect_shown_in_24_rows(screen);
    EXPECT_EQ(t().bg(4, 1), 1) << "the highlight stays where it was\n" << t().dump();

    t().resize(25, 80);
    ASSERT_TRUE(t().wait_for_text(25, first_prompt));
    ASSERT_TRUE(t().wait_until_reading());
    EXPECT_EQ(rows_of_25(), screen) << t().dump();
}

TEST_F(E2EFit, TheRealSizeCountsNotLinesAndColumns) {
    // LINES and COLUMNS from a shell that knew another size: at start and after a resize, the
    // terminal's own size is what counts.
    start(25, 80, {{"LINES", "5"}, {"COLUMNS", "10"}});
    ASSERT_TRUE(t().wait_for_text(25, first_prompt)) << t().dump();
    t().resize(20, 70);
    EXPECT_TRUE(t().wait_for_text("This one is 70 \u00d7 20: please make it larger."));
    t().resize(30, 100);
    EXPECT_TRUE(t().wait_for_text(25, first_prompt));
    ASSERT_TRUE(t().wait_until_reading());
    EXPECT_EQ(t().row_text(30), std::string(100, ' '));
}

TEST_F(E2EFit, EscQuitsFromTheNotice) {
    start(23, 80);
    ASSERT_TRUE(t().wait_for_text("Crease needs a terminal of at least 80 \u00d7 24."));
    EXPECT_TRUE(t().wait_for_text("This one is 80 \u00d7 23: please make it larger."));
    t().send_key(key::escape);
    auto status = t().wait_exit();
    ASSERT_TRUE(status) << t().dump();
    EXPECT_EQ(describe_status(*status), "exit status 0");
}

// A terminal made too small while a text entry or the help is open: one Esc still quits,
// though there it would only have ended the entry or closed the help.
struct opened {
    const char* what;
    std::vector<std::string> keys;  // each acted on before the next is sent
    const char* shown;              // on the screen once they have been
};
void PrintTo(const opened& o, std::ostream* out) {
    *out << o.what;
}

class E2EEscFromTheNotice : public fit_test, public testing::WithParamInterface<opened> {};

TEST_P(E2EEscFromTheNotice, QuitsAlsoOverWhatItWouldOnlyHaveClosed) {
    const opened& o = GetParam();
    start(25, 80);
    ASSERT_TRUE(t().wait_for_text(25, first_prompt));
    ASSERT_TRUE(t().wait_until_reading());
    const auto files = game_files(dir.path());
    for (const std::string& k : o.keys) {
        t().send(k);
        ASSERT_TRUE(t().wait_until_input_taken());
        ASSERT_TRUE(t().wait_until_reading());
    }
    ASSERT_TRUE(t().wait_for_text(o.shown));
    t().resize(20, 60);
    ASSERT_TRUE(t().wait_for_text("Esc quits."));
    ASSERT_TRUE(t().wait_until_reading());
    t().send_key(key::escape);
    auto status = t().wait_exit();
    ASSERT_TRUE(status) << "one Esc did not quit\n" << t().dump();
    EXPECT_EQ(describe_status(*status), "exit status 0");
    EXPECT_EQ(game_files(dir.path()), files) << "the name being typed was not to be saved";
}

INSTANTIATE_TEST_SUITE_P(
    Open, E2EEscFromTheNotice,
    testing::Values(opened{"TextEntry", {"\x1b[C", "\x1b[C", "\r", "Zed"}, "Zed"},
                    opened{"Help", {"?"}, " Crease keys "}),
    [](const testing::TestParamInfo<opened>& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace e2e
