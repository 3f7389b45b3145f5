// Keys a user looks for: F1 and ? show the help over the windows, and Ctrl-L draws the whole
// terminal again after another program has written over it.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

std::vector<std::string> screen_of(const terminal_session& t) {
    std::vector<std::string> rows;
    for (int row = 1; row <= t.rows(); ++row) {
        rows.push_back(t.row_text(row) + " " + t.colours_of(row, 1, t.cols()));
    }
    return rows;
}

testing::AssertionResult shows(terminal_session& t, const std::vector<std::string>& screen,
                               const std::string& what) {
    testing::AssertionResult same =
        t.wait_for([&](const terminal_session& s) { return screen_of(s) == screen; }, what);
    if (same) same = t.wait_until_reading();
    return same;
}

TEST(E2EHelp, F1AndQuestionMarkShowTheKeysAndAnyKeyPutsTheScreenBack) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    auto session = start_editor(dir.path());
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    ASSERT_TRUE(move(t, key::right, 2));
    const std::vector<std::string> before = screen_of(t);
    const auto files = game_files(dir.path());

    struct opening {
        const char* key;
        const char* closing;
    };
    // F1 in both of the forms terminals send it; Esc closes without quitting, as does any key
    // on the second and last page (the first key turns to it).
    for (const opening& o :
         {opening{"\x1bOP", "\x1b"}, opening{"\x1b[11~", "xx"}, opening{"?", "\r\r"}}) {
        t.send(o.key);
        ASSERT_TRUE(t.wait_for_text(" Crease keys ")) << testing::PrintToString(o.key);
        ASSERT_TRUE(t.wait_until_reading());
        int top = 0;
        for (int row = 1; row <= 25 && top == 0; ++row) {
            if (t.row_text(row).find(" Crease keys ") != std::string::npos) top = row;
        }
        EXPECT_NE(t.row_text(top + 2).find("Left, Right"), std::string::npos) << t.dump();
        EXPECT_EQ(t.colours_of(top, 3, 5), "14/1 x3") << "the frame in the title bar's colours";
        EXPECT_EQ(t.colours_of(top + 2, 4, 6), "11/1 x3") << "the keys in the status line's";
        EXPECT_EQ(t.row_text(24), std::string(80, ' '));
        EXPECT_EQ(before[24], screen_of(t)[24]) << "the status line stays";

        t.send(o.closing);
        EXPECT_TRUE(shows(t, before, "the screen as it was before the help"))
            << "closing with " << testing::PrintToString(o.closing);
        EXPECT_FALSE(t.exited());
    }
    EXPECT_EQ(game_files(dir.path()), files);
}

TEST(E2ERepaint, CtrlLDrawsTheWholeTerminalAgainOverAnotherProgramsOutput) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    // The editor's terminal, named so that this test can write to it as another program would.
    launch_options options;
    options.program = "/bin/sh";
    options.args = {"-c", "tty > tty.name && exec '" + std::string(CREASE_BINARY) + "'"};
    auto session = start_editor(dir.path(), options);
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    ASSERT_TRUE(move(t, key::down, 2));
    const std::vector<std::string> before = screen_of(t);

    std::string name;
    std::ifstream(dir.file("tty.name")) >> name;
    int other = open(name.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(other, 0) << name;
    const std::string scribble = "\x1b[0m\x1b[2J\x1b[12;30HWALL MESSAGE FROM ANOTHER PROGRAM";
    ASSERT_EQ(write(other, scribble.data(), scribble.size()),
              static_cast<ssize_t>(scribble.size()));
    close(other);
    ASSERT_TRUE(t.wait_for_text(12, "WALL MESSAGE"));

    t.send("\x0c");
    EXPECT_TRUE(shows(t, before, "the editor's whole screen again"));
    // And the editor goes on from where it was.
    EXPECT_TRUE(move(t, key::down));
}

}  // namespace
}  // namespace e2e
