// Home, End, Page Up and Page Down: the first and last slot or field, and a list's rows at a
// time, stopping at the ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

scripted_key home() {
    return key_extended(SCAN_HOME);
}
scripted_key end() {
    return key_extended(SCAN_END);
}
scripted_key page_up() {
    return key_extended(SCAN_PGUP);
}
scripted_key page_down() {
    return key_extended(SCAN_PGDN);
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// The text of the one row of columns first-last, rows top-bottom, in the highlight's background;
// "" when none is, "two" when more are.
std::string highlighted(int top, int bottom, int first, int last, int background) {
    std::string found;
    int count = 0;
    for (int row = top; row <= bottom; ++row) {
        if (screen_cell_at(row, first + 1).bg != background) continue;
        found = trimmed(screen_text(row, first, last));
        ++count;
    }
    return count > 1 ? "two" : found;
}

class MovingKeys : public testing::Test {
   protected:
    void SetUp() override {
        std::vector<PLAYER_STRUCT> squad;
        for (int p = 1; p <= 16; ++p) squad.push_back(make_player("Player " + std::to_string(p)));
        write_bytes(dir.file("stat.qvd"),
                    league_file({make_team("Northbridge"), make_team("Kestrel Bay"),
                                 make_team("Harrowgate Vale")},
                                {squad}));
    }
    temp_dir dir;
};

TEST_F(MovingKeys, GoToTheEndsAndByTheRowsTheListShows) {
    struct Case {
        const char* what;
        key_script keys;
        int window;  // where the highlight is read
        std::string selected;
    };
    const key_script players{key_right()};
    const key_script player_details{key_right(), key_right()};
    const key_script team_details{key_left()};
    for (const Case& c : std::vector<Case>{
             {"End in the team list", {end()}, 0, "* Empty Slot (24) *"},
             {"Home after End", {end(), home()}, 0, "Northbridge"},
             // 24 slots in 21 rows: a page down from the first is the 22nd, and then the last.
             {"Page Down", {page_down()}, 0, "* Empty Slot (22) *"},
             {"Page Down twice stops at the last",
              {page_down(), page_down()},
              0,
              "* Empty Slot (24) *"},
             {"Page Up from the last", {end(), page_up()}, 0, "Harrowgate Vale"},
             {"Page Up stops at the first", {key_down(), page_up()}, 0, "Northbridge"},
             {"End in the player list", players + key_script{end()}, 1, "Player 16"},
             {"Page Down in the player list: its 16 rows, to the last",
              players + key_script{page_down()}, 1, "Player 16"},
             {"Page Up there goes to the first",
              players + key_script{key_down(), key_down(), page_up()}, 1, "Player 1"},
             {"Home in the player list", players + key_script{key_up(), home()}, 1, "Player 1"},
             {"End in the player details", player_details + key_script{end()}, 2, "Fielding:"},
             {"Home there", player_details + key_script{end(), home()}, 2, "Name: Player 1"},
             {"Page Down does nothing in the details",
              player_details + key_script{key_down(), page_down()}, 2, "Player Type: Bowler"},
             {"End in the team details", team_details + key_script{end()}, 3, "Team emblem: 0"},
             {"Home there", team_details + key_script{end(), home()}, 3, "Team name: Northbridge"},
         }) {
        run_editor_and_check(dir.path(), c.keys, [&] {
            std::string shown;
            switch (c.window) {
                case 0: shown = highlighted(3, 23, 1, 20, BLUE); break;
                case 1: shown = highlighted(3, 18, 22, 46, BLUE); break;
                case 2: shown = highlighted(3, 16, 48, 80, CYAN); break;
                default: shown = highlighted(21, 23, 22, 58, CYAN); break;
            }
            // A skill row keeps its value after the label: only the label is compared.
            if (c.selected == "Fielding:") shown = shown.substr(0, 9);
            EXPECT_EQ(shown, c.selected) << c.what;
        });
    }
}

}  // namespace
