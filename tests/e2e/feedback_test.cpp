// Setting a skill by its digits and what the editor says of it, in a real terminal: 1 then 0
// is 10, 11 rings the bell, undo says the values, l lists the run's changes, and the exit says
// what was saved before the backups line.
#include <string>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

TEST(E2EFeedback, TypedDigitsUndoTheListAndTheExitLine) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    auto session = start_editor(dir.path());
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    ASSERT_TRUE(move(t, key::right, 2));
    ASSERT_TRUE(move(t, key::down, 6));  // Speed
    const std::string name = trimmed(t.text(3, 22, 25));
    const std::string speed = trimmed(t.text(9, 62, 3));
    const std::string acceleration = trimmed(t.text(10, 62, 3));
    auto send_and_wait = [&](const std::string& keys, int row, const std::string& shows) {
        t.send(keys);
        testing::AssertionResult shown = t.wait_for_text(row, shows);
        if (shown) shown = t.wait_until_reading();
        return shown;
    };

    // 1, then 0 well within a second: 10, in the file too.
    ASSERT_TRUE(send_and_wait("1", 9, "Speed:         1"));
    ASSERT_TRUE(send_and_wait("0", 9, "Speed:        10"));
    EXPECT_EQ(game_files(dir.path())["stat.qvd"][744 + 29], 10);

    // 1 then 1 on the acceleration: 11 is out of range, the bell rings and the 1 stays.
    ASSERT_TRUE(move(t, key::down));
    ASSERT_TRUE(send_and_wait("1", 10, "Acceleration:  1"));
    const int bells = t.bells();
    t.send("1");
    ASSERT_TRUE(t.wait_for([&](const terminal_session& s) { return s.bells() == bells + 1; },
                           "the bell for 11"));
    ASSERT_TRUE(t.wait_until_reading());
    EXPECT_NE(t.row_text(10).find("Acceleration:  1 "), std::string::npos) << t.dump();

    // Undo says the values, as the window shows them.
    ASSERT_TRUE(
        send_and_wait("u", 25, "Undone: Acceleration of " + name + " (1 -> " + acceleration + ")"));

    // l lists them, newest first, the undone one marked; any key closes the list.
    t.send("l");
    ASSERT_TRUE(t.wait_for_text(" Changes this run"));
    ASSERT_TRUE(t.wait_until_reading());
    int first = 0;
    for (int row = 2; row <= 23 && first == 0; ++row) {
        if (t.row_text(row).find(" Changes this run") != std::string::npos) first = row + 1;
    }
    EXPECT_NE(t.row_text(first).find("   Acceleration of " + name + ": " + acceleration +
                                     " -> 1  (undone) "),
              std::string::npos)
        << t.dump();
    EXPECT_NE(t.row_text(first + 1).find("Speed of " + name + ": " + speed + " -> 10  "),
              std::string::npos)
        << t.dump();
    t.send("x");
    ASSERT_TRUE(t.wait_for(
        [&](const terminal_session& s) {
            return s.row_text(2).find("Team List") != std::string::npos;
        },
        "the windows again"));
    ASSERT_TRUE(t.wait_until_reading());

    // The exit: the closing lines, the saved line, then the backups line.
    t.send("\x1b");
    ASSERT_TRUE(t.wait_exit());
    ASSERT_TRUE(t.wait_for_text("Saved 1 change this run, to stat.qvd."));
    int closing = 0, saved = 0, backups = 0;
    for (int row = 1; row <= t.rows(); ++row) {
        const std::string text = t.row_text(row);
        if (text.find("Written by the Crease authors") != std::string::npos) closing = row;
        if (text.find("Saved 1 change this run, to stat.qvd.") != std::string::npos) saved = row;
        if (text.find("Backups of this run: ") != std::string::npos) backups = row;
    }
    EXPECT_GT(saved, closing) << t.dump();
    EXPECT_EQ(backups, saved + 1) << t.dump();
}

}  // namespace
}  // namespace e2e
