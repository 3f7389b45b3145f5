// Home, End, Page Up and Page Down in a real terminal, as xterm sends them: the ends of each
// window, and a list's rows at a time.
#include <string>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

TEST(E2EMovingKeys, HomeEndAndThePagesMoveTheHighlight) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    auto session = start_editor(dir.path());
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    const char* home = "\x1b[H";
    const char* end = "\x1b[F";
    const char* page_up = "\x1b[5~";
    const char* page_down = "\x1b[6~";

    struct step {
        const char* what;
        const char* bytes;
        window in;
        std::string shows;  // the highlighted row's text, or "" to go by row alone
        int row;            // the row of the highlight, or 0 to go by text alone
    };
    const step steps[] = {
        {"End: the last slot", end, team_list, "* Empty Slot (24) *", 0},
        {"Page Up: 21 slots up", page_up, team_list, "Harrowgate Vale", 0},
        {"Page Up again stops at the first", page_up, team_list, "Northbridge", 3},
        {"Page Down: the 22nd slot", page_down, team_list, "* Empty Slot (22) *", 0},
        {"Home", home, team_list, "Northbridge", 3},
        {"Page Down in the player list: its 16 rows, the last", page_down, player_list, "", 18},
        {"Home there", home, player_list, "", 3},
        {"End in the player details", end, player_details, "", 16},
        {"Home there", home, player_details, "", 3},
    };
    for (const step& s : steps) {
        // The first step in a window moves the focus on to it.
        if ((s.in == player_list && s.bytes == page_down) ||
            (s.in == player_details && s.bytes == end)) {
            ASSERT_TRUE(move(t, key::right));
        }
        t.send(s.bytes);
        const window_area& area = areas[s.in];
        ASSERT_TRUE(t.wait_for(
            [&](const terminal_session& now) {
                auto row = highlighted_row(now, s.in);
                if (!row) return false;
                std::string text =
                    trimmed(now.row_text(*row).substr(area.first_col - 1, area.width()));
                return (s.row == 0 || *row == s.row) && (s.shows.empty() || text == s.shows);
            },
            s.what))
            << t.dump();
        ASSERT_TRUE(t.wait_until_reading());
    }
}

}  // namespace
}  // namespace e2e
