// The keys a terminal sends that are not the editor's own: Alt keys, key sequences split by a
// slow link, the escape delay, flow control, function and editing keys. None of them may quit
// the editor, cancel a text entry or freeze the screen.
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// The bytes come apart as a slow link would deliver them: this pause shapes the input, it waits
// for nothing.
void pause_between_bytes(milliseconds gap) {
    std::this_thread::sleep_for(gap);
}

// How long the editor is given to act on keys that should do nothing, before the test takes the
// unchanged screen as proof that they did nothing.
constexpr milliseconds ignored_keys_quiet{300};

class keys_test : public testing::Test {
   protected:
    void start(std::map<std::string, std::string> env = {}) {
        ASSERT_TRUE(make_sample_game(dir.path()));
        launch_options options;
        options.env = std::move(env);
        session = start_editor(dir.path(), std::move(options));
        ASSERT_TRUE(session);
        files = game_files(dir.path());
    }

    terminal_session& t() { return *session; }

    // The team list's highlight stands on `row`, and only there; then the editor waits.
    testing::AssertionResult highlight_on(int row) {
        testing::AssertionResult moved = t().wait_for(
            [row](const terminal_session& s) { return highlighted_row(s, team_list) == row; },
            "the team list's highlight on row " + std::to_string(row));
        if (moved) moved = t().wait_until_reading();
        return moved;
    }

    // Sends keys that should do nothing, and shows that they did nothing to the screen.
    void send_ignored(const std::string& bytes) {
        t().send(bytes);
        EXPECT_TRUE(t().quiet_for(ignored_keys_quiet))
            << testing::PrintToString(bytes) << " changed the screen";
    }

    // Still running, on its screen, with no file changed.
    void expect_unharmed() {
        EXPECT_FALSE(t().exited()) << t().dump();
        EXPECT_TRUE(t().alt_screen()) << t().dump();
        EXPECT_EQ(game_files(dir.path()), files);
    }

    temp_dir dir;
    std::unique_ptr<terminal_session> session;
    std::map<std::string, bytes> files;
};

using E2EAltKeys = keys_test;

TEST_F(E2EAltKeys, AltLettersAndAltArrowsNeitherQuitNorMove) {
    start();
    for (const char* alt : {"\x1bx", "\x1bq", "\x1b\x1b", "\x1b\x1b[B", "\x1b[1;3B", "\x1b\r"}) {
        send_ignored(alt);
        ASSERT_FALSE(t().exited()) << "quit on " << testing::PrintToString(alt) << "\n"
                                   << t().dump();
    }
    EXPECT_EQ(highlighted_row(t(), team_list), 3);
    // Nothing of the Alt keys is left over: the next key acts alone.
    EXPECT_TRUE(move(t(), key::down));
    expect_unharmed();
}

TEST_F(E2EAltKeys, AnArrowSplitAfterItsFirstTwoBytesStillArrivesWhole) {
    start();
    t().send("\x1b[");
    pause_between_bytes(milliseconds(80));  // three escape delays
    t().send("B");
    EXPECT_TRUE(highlight_on(4));
    t().send("\x1bO");
    pause_between_bytes(milliseconds(80));
    t().send("B");
    EXPECT_TRUE(highlight_on(5));
    expect_unharmed();
}

TEST_F(E2EAltKeys, AnArrowThatCameWholeStaysWholeThoughTheEditorWasHeldUp) {
    // The rest of the arrow comes well within the escape delay, while the editor, which has read
    // the ESC, is held up (as on a busy machine, or while a slow link takes a frame) for longer
    // than the delay. The time that counts is when the bytes came, not when they were read.
    start({{"ESCDELAY", "1000"}});  // time enough to hold the editor up before the delay is out
    t().send("\x1b");
    ASSERT_TRUE(t().wait_until_input_taken());
    t().signal(SIGSTOP);
    t().send("[B");
    pause_between_bytes(milliseconds(1500));  // the hold-up, half as long again as the delay
    t().signal(SIGCONT);
    EXPECT_TRUE(highlight_on(4)) << "the arrow was taken apart into Esc, [ and B";
    expect_unharmed();
}

TEST_F(E2EAltKeys, EscdelayFromTheEnvironmentIsHonoured) {
    start({{"ESCDELAY", "1000"}});
    // With the default of 25 ms this ESC would have quit long before the rest came.
    t().send("\x1b");
    pause_between_bytes(milliseconds(150));
    t().send("[B");
    EXPECT_TRUE(highlight_on(4));
    EXPECT_FALSE(t().exited());
    // A lone Esc still quits, once the delay is over.
    t().send("\x1b");
    EXPECT_TRUE(t().wait_exit()) << t().dump();
}

TEST_F(E2EAltKeys, FunctionAndEditingKeysDoNothing) {
    start();
    // The player details: a key here saves, and Enter would edit.
    ASSERT_TRUE(move(t(), key::right, 2));
    // Home, End, Page Up and Down, Insert, Delete in both of their forms; F2-F12.
    std::string keys;
    for (const char* key : {"\x1b[H", "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[1~", "\x1b[4~", "\x1b[5~",
                            "\x1b[6~", "\x1b[2~", "\x1b[3~", "\x1bOQ", "\x1bOR", "\x1bOS",
                            "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[23~", "\x1b[24~"}) {
        keys += key;
    }
    send_ignored(keys);
    expect_unharmed();
}

TEST_F(E2EAltKeys, AnAltKeyInTextEntryNeitherCancelsNorTypes) {
    start();
    ASSERT_TRUE(move(t(), key::right, 2));
    t().send_key(key::enter);
    const std::string old_name = field_text(game_files(dir.path())["stat.qvd"], 744, 25);
    ASSERT_TRUE(t().wait_for_text(25, "Enter a new player name: " + old_name));
    ASSERT_TRUE(t().wait_until_reading());
    send_ignored("\x1bx");
    send_ignored("\x1b[1;3D");  // Alt+Left: no erasing either
    t().send("Q");
    ASSERT_TRUE(t().wait_for_text(25, "Enter a new player name: " + old_name + "Q"));
    t().send_key(key::enter);
    EXPECT_TRUE(t().wait_for_text(3, padded(old_name + "Q", 25)));
    EXPECT_EQ(field_text(game_files(dir.path())["stat.qvd"], 744, 25), old_name + "Q");
}

using E2EFlowControl = keys_test;

TEST_F(E2EFlowControl, CtrlSDoesNotFreezeTheScreenAndTheModesComeBack) {
    start();
    EXPECT_EQ(t().modes().c_iflag & (IXON | IXOFF), 0u) << "flow control is on while editing";
    send_ignored("\x13");  // Ctrl-S
    EXPECT_TRUE(move(t(), key::down)) << "the screen froze after Ctrl-S";
    send_ignored("\x11");  // Ctrl-Q: a key like any other too
    EXPECT_TRUE(move(t(), key::down));
    expect_unharmed();

    t().send_key(key::escape);
    ASSERT_TRUE(t().wait_exit()) << t().dump();
    EXPECT_NE(t().modes().c_iflag & IXON, 0u) << "flow control was not given back";
}

}  // namespace
}  // namespace e2e
