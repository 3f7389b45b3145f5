// Ctrl-Z in a shell with job control: the editor stops with the terminal given back to the
// shell, and fg brings it back whole.
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

std::vector<std::string> screen_of(const terminal_session& t) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(t.row_text(row) + t.colours_of(row, 1, 80));
    return rows;
}

// Down in the team list, and the screen it leads to.
testing::AssertionResult down_to(terminal_session& t, int row) {
    t.send_key(key::down);
    return t.wait_for(
        [row](const terminal_session& s) {
            return highlighted_row(s, team_list) == row &&
                   s.row_text(21).find("Team name") != std::string::npos;
        },
        "the highlight on row " + std::to_string(row));
}

TEST(E2ESuspend, CtrlZGivesTheShellItsTerminalAndFgBringsTheEditorBackWhole) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    // An interactive shell, as a user has: only there does a stopped job stay stopped.
    launch_options options;
    options.program = "/bin/bash";
    options.args = {"--norc", "--noprofile", "-i"};
    options.env["PS1"] = "shell$ ";
    auto session = launch_editor(dir.path(), options);
    terminal_session& t = *session;
    ASSERT_TRUE(t.wait_for_text("shell$ "));
    t.send(std::string("'") + CREASE_BINARY + "'\r");
    ASSERT_TRUE(t.wait_for_text(25, first_prompt));
    // The shell, not the editor, is this terminal's first program, so the steps wait for the
    // screens they lead to: the editor draws a screen whole just before it waits for a key.
    ASSERT_TRUE(down_to(t, 4));
    ASSERT_TRUE(down_to(t, 5));
    const std::vector<std::string> before = screen_of(t);

    t.send("\x1a");  // Ctrl-Z
    ASSERT_TRUE(t.wait_for_text("Stopped"));
    ASSERT_TRUE(t.wait_for_text("shell$ "));
    // The shell's own screen (its modes are its own business: it keeps them per job).
    EXPECT_FALSE(t.alt_screen()) << t.dump();

    t.send("fg\r");
    EXPECT_TRUE(t.wait_for([&](const terminal_session& s) { return screen_of(s) == before; },
                           "the editor's whole screen again"));
    EXPECT_EQ(t.modes().c_iflag & IXON, 0u) << "flow control is off again in the editor";
    EXPECT_TRUE(down_to(t, 6));
}

}  // namespace
}  // namespace e2e
