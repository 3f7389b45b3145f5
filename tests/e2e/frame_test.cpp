// The editor in a real terminal: its frame, the focus prompts as the terminal's keys move the
// focus, and how it gives the terminal back, on Esc and on a signal.
#include <signal.h>
#include <sys/wait.h>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

const std::string title_text = "Crease: Cricket Team Editor";

// The editor in an empty game directory, where every team slot reads as empty, once its first
// screen is up: --new, since it refuses an empty directory without it.
class editor_test : public testing::Test {
   protected:
    void SetUp() override {
        launch_options options;
        options.args = {"--new"};
        session = start_editor(dir.path(), options);
        ASSERT_TRUE(session);
    }

    terminal_session& t() { return *session; }

    // Row 25 from column 3, the message field: exactly this message, the rest blank.
    testing::AssertionResult status_line_reads(const std::string& message) {
        std::string field = t().text(25, 3, 74);
        if (field == padded(message, 74)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "status line is \"" << field << "\"\n" << t().dump();
    }

    // The terminal as a shell needs it: normal screen, visible cursor, line editing and echo.
    void expect_terminal_given_back() {
        EXPECT_FALSE(t().alt_screen()) << t().dump();
        EXPECT_TRUE(t().cursor().visible) << t().dump();
        termios modes = t().modes();
        EXPECT_NE(modes.c_lflag & ICANON, 0u) << "ICANON is off";
        EXPECT_NE(modes.c_lflag & ECHO, 0u) << "ECHO is off";
        for (int row = 1; row <= t().rows(); ++row) {
            EXPECT_EQ(t().row_text(row).find("Version"), std::string::npos)
                << "the editor's screen is left in the shell's\n"
                << t().dump();
        }
    }

    temp_dir dir;
    std::unique_ptr<terminal_session> session;
};

using E2EFrame = editor_test;

TEST_F(E2EFrame, TitleBarFillsTheTopRowInYellowOnBlue) {
    const std::string expected = std::string(4, ' ') + padded(title_text, 34) + " Version " +
                                 "1.00" + " " + "(c) the authors" + " " + "Dec 2026" +
                                 std::string(4, ' ');
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_EQ(t().row_text(1), expected);
    EXPECT_EQ(t().colours_of(1, 1, 80), "14/1 x80");
}

TEST_F(E2EFrame, StatusLineIsABlueBandBetweenBlackEdges) {
    EXPECT_TRUE(status_line_reads(first_prompt));
    // Column 1 and columns 79-80 black, the band yellow on blue in columns 2-78, and the message
    // field within it light cyan on blue in columns 3-76.
    EXPECT_EQ(t().colours_of(25, 1, 80), "7/0, 14/1, 11/1 x74, 14/1 x2, 7/0 x2") << t().dump();
    EXPECT_EQ(t().text(25, 1, 2), "  ");
    EXPECT_EQ(t().text(25, 77, 4), "    ");
}

TEST_F(E2EFrame, CursorIsHiddenOnTheAlternateScreen) {
    EXPECT_FALSE(t().cursor().visible);
    EXPECT_TRUE(t().alt_screen());
}

using E2EFocus = editor_test;

TEST_F(E2EFocus, ArrowKeysMoveTheFocusRoundTheRingWithItsPrompts) {
    // Every slot is empty, so both details windows name the unnamed player and team.
    struct step {
        key k;
        const char* prompt;
    };
    for (const step& s : std::initializer_list<step>{
             {key::right, "Select a player to edit"},
             {key::right, "Select which aspect of the unnamed player to modify"},
             {key::right, "Select which aspect of the unnamed team to modify"},
             {key::right, "Select a team to edit"},
             {key::left, "Select which aspect of the unnamed team to modify"},
             {key::left, "Select which aspect of the unnamed player to modify"},
         }) {
        SCOPED_TRACE(std::string(s.k == key::right ? "Right" : "Left") + " to \"" + s.prompt +
                     "\"");
        ASSERT_TRUE(move(t(), s.k));
        ASSERT_TRUE(t().wait_for_text(25, s.prompt));
        EXPECT_TRUE(status_line_reads(s.prompt));
    }
}

TEST_F(E2EFocus, UpAndDownLeaveTheStatusLineAlone) {
    ASSERT_TRUE(move(t(), key::right));
    ASSERT_TRUE(t().wait_for_text(25, "Select a player to edit"));
    // Down to the second player, Up to the first, and Up round to the last.
    for (key k : {key::down, key::up, key::up}) {
        ASSERT_TRUE(move(t(), k));
        EXPECT_TRUE(status_line_reads("Select a player to edit"));
    }
    EXPECT_EQ(highlighted_row(t(), player_list), 18);
    EXPECT_FALSE(t().exited()) << t().dump();
}

// The value after `label` on the first row that holds it, without the row's trailing blanks.
std::string shown_value(const terminal_session& t, const std::string& label) {
    for (int row = 2; row <= 24; ++row) {
        std::string text = t.row_text(row);
        size_t at = text.find(label);
        if (at == std::string::npos) continue;
        std::string value = text.substr(at + label.size());
        return value.substr(0, value.find_last_not_of(' ') + 1);
    }
    return {};
}

TEST(E2EFocusOnSample, DetailsPromptsNameTheSelectedPlayerAndTeam) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    auto session = start_editor(dir.path());
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    std::string first_player = shown_value(t, "Name: ");

    ASSERT_TRUE(move(t, key::right));
    ASSERT_TRUE(move(t, key::down));
    std::string player = shown_value(t, "Name: ");
    ASSERT_FALSE(player.empty()) << t.dump();
    ASSERT_NE(player, first_player) << t.dump();
    ASSERT_TRUE(move(t, key::right));
    EXPECT_TRUE(t.wait_for_text(25, "Select which aspect of " + player + " to modify"));

    std::string team = shown_value(t, "Team name: ");
    ASSERT_FALSE(team.empty()) << t.dump();
    ASSERT_TRUE(move(t, key::right));
    EXPECT_TRUE(t.wait_for_text(25, "Select which aspect of " + team + " to modify"));
}

using E2EExit = editor_test;

TEST_F(E2EExit, EscGivesTheTerminalBackAndPrintsTheClosingLines) {
    t().send_key(key::escape);
    auto status = t().wait_exit();
    ASSERT_TRUE(status) << "still running after Esc\n" << t().dump();
    EXPECT_EQ(describe_status(*status), "exit status 0");
    expect_terminal_given_back();

    // The two lines stand one above the other on the shell's screen.
    int found = 0;
    for (int row = 1; row < t().rows(); ++row) {
        if (t().row_text(row).rfind(title_text + ".", 0) == 0) found = row;
    }
    ASSERT_NE(found, 0) << t().dump();
    EXPECT_EQ(t().row_text(found), padded(title_text + ".", 80));
    EXPECT_EQ(t().row_text(found + 1), padded("Written by the Crease authors, December 2026.", 80));
}

TEST_F(E2EExit, EscActsWithoutWaitingForAnEscapeSequence) {
    // A lone Esc must not be held back as the start of a key sequence (curses waits a whole
    // second by default). The bound leaves room for a slow machine, not for that second.
    t().send("\x1b");
    EXPECT_TRUE(t().wait_for([](const terminal_session& s) { return !s.alt_screen(); },
                             "the editor to leave its screen", milliseconds(800)));
}

class E2ESignal : public editor_test, public testing::WithParamInterface<int> {};

TEST_P(E2ESignal, EndsTheEditorAndGivesTheTerminalBack) {
    int sig = GetParam();
    t().signal(sig);
    auto status = t().wait_exit();
    ASSERT_TRUE(status) << "still running after " << strsignal(sig) << "\n" << t().dump();
    if (WIFSIGNALED(*status)) {
        EXPECT_EQ(WTERMSIG(*status), sig) << describe_status(*status);
    } else {
        EXPECT_NE(WEXITSTATUS(*status), 0) << "a signal ended the editor with status 0";
    }
    expect_terminal_given_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, E2ESignal,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

}  // namespace
}  // namespace e2e
