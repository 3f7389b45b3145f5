// A terminal smaller than 80 x 24, the least that the editor needs: a notice in its place, keys
// ignored until the terminal is large enough again, and then the screen as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// How long the editor is given to act on keys that it should ignore, before the test takes the
// unchanged screen and files as proof that it did.
constexpr milliseconds ignored_keys_quiet{300};

TEST(E2ETerminalSize, TooSmallShowsANoticeIgnoresKeysAndComesBackWhereItWas) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    auto session = start_editor(dir.path());
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    // Kestrel Bay's third player, the Speed field: a key here would step it and save.
    for (key k : {key::down, key::right, key::down, key::down, key::right}) {
        ASSERT_TRUE(move(t, k));
    }
    ASSERT_TRUE(move(t, key::down, 6));
    ASSERT_TRUE(t.wait_for_text(25, "Select which aspect of"));
    std::vector<std::string> before;
    for (int row = 1; row <= 25; ++row) before.push_back(t.row_text(row));
    auto files = game_files(dir.path());
    const size_t speed_at = 744 + 592 + 37 * 2 + 29;
    const int speed = files["stat.qvd"][speed_at];
    const int stepped = speed >= 10 ? 0 : speed + 1;

    t.resize(20, 60);
    ASSERT_TRUE(t.wait_for_text("Crease needs a terminal of at least 80 \u00d7 24."));
    ASSERT_TRUE(t.wait_for_text("This one is 60 \u00d7 20: please make it larger."));
    ASSERT_TRUE(t.wait_until_reading()) << "the whole notice before the keys";
    for (int row = 1; row <= 20; ++row) {
        EXPECT_EQ(t.row_text(row).find("Player Details"), std::string::npos) << t.dump();
    }
    for (key k : {key::enter, key::down, key::enter, key::left, key::up}) {
        t.send_key(k);
    }
    t.send("Zq\x1b[C\r");
    EXPECT_TRUE(t.quiet_for(ignored_keys_quiet)) << "a key changed the screen while too small";
    EXPECT_FALSE(t.exited()) << "a key ended the editor while its screen was not shown\n"
                             << t.dump();
    EXPECT_EQ(game_files(dir.path()), files)
        << "a key changed a file while the screen was not shown";
    EXPECT_TRUE(t.wait_for_text("This one is 60 \u00d7 20: please make it larger."));

    auto shows_before = [&](int rows, int cols) {
        return [&, rows, cols](const terminal_session& s) {
            for (int row = 1; row <= rows; ++row) {
                std::string expected =
                    row <= 25 ? before[static_cast<size_t>(row - 1)] + std::string(cols - 80, ' ')
                              : std::string(cols, ' ');
                if (s.row_text(row) != expected) return false;
            }
            return true;
        };
    };
    t.resize(25, 80);
    EXPECT_TRUE(t.wait_for(shows_before(25, 80), "the screen as it was before"));
    EXPECT_EQ(t.colours_of(9, 48, 80), "15/3 x33") << "the Speed field lost its highlight";
    // A larger terminal shows the same screen at its top-left, the rest blank.
    t.resize(30, 100);
    EXPECT_TRUE(t.wait_for(shows_before(30, 100), "the screen at the top-left, the rest blank"));

    // The keys pressed meanwhile were dropped, not kept: one Enter now steps the skill once.
    t.send_key(key::enter);
    char shown[40];
    std::snprintf(shown, sizeof shown, " Speed:        %2d", stepped);
    EXPECT_TRUE(t.wait_for_text(9, shown));
    EXPECT_EQ(read_bytes(dir.file("stat.qvd"))[speed_at], stepped);
}

TEST(E2ETerminalSize, OneRowOrColumnShortIsTooSmallFromTheStart) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    launch_options options;
    options.rows = 23;
    auto session = launch_editor(dir.path(), options);
    terminal_session& t = *session;
    ASSERT_TRUE(t.wait_for_text("This one is 80 \u00d7 23: please make it larger."));
    EXPECT_TRUE(t.wait_for_text("Crease needs a terminal of at least 80 \u00d7 24."));
    t.resize(25, 79);
    EXPECT_TRUE(t.wait_for_text("This one is 79 \u00d7 25: please make it larger."));
    EXPECT_TRUE(t.wait_until_reading()) << "the whole notice before the key";
    t.send_key(key::down);
    EXPECT_TRUE(t.quiet_for(ignored_keys_quiet)) << "a key changed the screen while too small";
    t.resize(25, 80);
    EXPECT_TRUE(t.wait_for_text(25, first_prompt));
    EXPECT_EQ(t.text(2, 1, 20), "    Team List       ");
    EXPECT_EQ(highlighted_row(t, team_list), 3)
        << "the Down pressed while too small moved the selection";
}

}  // namespace
}  // namespace e2e
