// The team list and player list windows, drawn from real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "console/console.h"
#include "data/files.h"
#include "screen/screen.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

class Lists : public ::testing::Test {
   protected:
    void SetUp() override {
        std::vector<TEAM_STRUCT> teams;
        teams.push_back(make_team("Northbridge"));
        teams.push_back(make_team(""));  // a readable team without a name
        teams.push_back(make_team("Twentyfive Characters Xyz"));
        for (int k = 3; k < 8; ++k) teams.push_back(make_team("Inbuilt " + std::to_string(k)));
        std::vector<PLAYER_STRUCT> squad;
        for (int p = 0; p < 16; ++p) squad.push_back(make_player("Player " + std::to_string(p)));
        squad[3] = make_player("");
        squad[4] = make_player("Abcdefghijklmnopqrstuvwxy");  // fills all 25 bytes
        write_bytes(dir.file("stat.qvd"), league_file(teams, {squad}));
        mkdir(dir.file("team").c_str(), 0777);
        // Slot 8 has no file; slots 9 and 23 have one.
        write_bytes(dir.file("team/team2.tm"), custom_file(make_team("Kestrel Bay")));
        write_bytes(dir.file("team/team16.tm"), custom_file(make_team("Last Town")));
        script_start({});
    }

    temp_dir dir;
    in_dir here{dir.path()};
    path_buffers paths;
};

// Which slot each row of the team list shows, for a selection: the first and last rows, and
// where the selection stands.
TEST_F(Lists, TeamListScrollsToTheSelection) {
    struct Case {
        uint8_t selected;
        std::string row3;
        std::string row23;
        int highlighted_row;
    };
    for (const Case& c : {
             Case{0, "Northbridge", "* Empty Slot (21) * ", 3},
             Case{20, "Northbridge", "* Empty Slot (21) * ", 23},
             Case{21, "", "* Empty Slot (22) * ", 23},
             Case{23, "Inbuilt 3", "Last Town", 23},
         }) {
        update_team_list(c.selected, 1);
        EXPECT_EQ(screen_text(3, 1, 20), padded(c.row3, 20).substr(0, 20)) << int(c.selected);
        EXPECT_EQ(screen_text(23, 1, 20), padded(c.row23, 20)) << int(c.selected);
        for (int row = 3; row <= 23; ++row) {
            EXPECT_EQ(screen_cell_at(row, 1).bg, row == c.highlighted_row ? BLUE : BLACK)
                << "selected " << int(c.selected) << " row " << row;
        }
    }
}

TEST_F(Lists, TeamListHeaderAndColours) {
    update_team_list(0, 0);
    EXPECT_EQ(screen_text(2, 1, 20), "    Team List       ");
    EXPECT_EQ(colours_of(2, 1, 20), colour_run(YELLOW, BROWN, 20));
    struct Case {
        int row;
        std::string text;
        uint8_t fg;
    };
    for (const Case& c : {
             Case{3, "Northbridge", YELLOW},              // inbuilt
             Case{4, "", YELLOW},                         // inbuilt, named nothing: a blank row
             Case{11, "* Empty Slot ( 9) * ", LIGHTRED},  // slot 8 has no file
             Case{12, "Kestrel Bay", WHITE},              // custom
             Case{13, "* Empty Slot (11) * ", LIGHTRED},
         }) {
        EXPECT_EQ(screen_text(c.row, 1, 20), padded(c.text, 20)) << c.row;
        EXPECT_EQ(colours_of(c.row, 1, 20), colour_run(c.fg, BLACK, 20))
            << "row " << c.row << ", without the focus, so without the highlight";
    }
}

TEST_F(Lists, HighlightedTeamRowsAreOnBlue) {
    struct Case {
        uint8_t selected;
        uint8_t fg;
    };
    for (const Case& c : {Case{0, YELLOW}, Case{9, YELLOW}, Case{8, LIGHTRED}}) {
        update_team_list(c.selected, 1);
        int row = c.selected + 3;
        EXPECT_EQ(colours_of(row, 1, 20), colour_run(c.fg, BLUE, 20)) << int(c.selected);
    }
}

TEST_F(Lists, LongTeamNamesRunOnPastTheWindow) {
    update_team_list(0, 0);
    EXPECT_EQ(screen_text(5, 1, 25), "Twentyfive Characters Xyz")
        << "a 25-byte name without a zero byte";
}

// Column 21 and columns 21-25 of row 19 belong to no window: the team list blanks them before
// each pass, so that nothing of an earlier long name (or of another program) stays there, and
// then a long name runs on over them as before.
TEST_F(Lists, BesideTheListOnlyANameOfThisPassRunsOn) {
    // Slot 16 in a custom file of the league layout, whose names have 25 bytes too.
    write_bytes(dir.file("team/team9.tm"), league_file({make_team("Abcdefghijklmnopqrstuvwxy")}));
    struct Case {
        uint8_t selected;
        int long_row;        // where slot 2's 25-character name stands, or 0
        int other_long_row;  // where slot 16's does
    };
    for (const Case& c : {Case{0, 5, 19}, Case{23, 0, 16}}) {
        // What an earlier pass or another program left there.
        textcolor(YELLOW);
        textbackground(BLUE);
        for (int row = 3; row <= 23; ++row) {
            gotoxy(21, row);
            cprintf("#####");
        }
        update_team_list(c.selected, 1);
        for (int row = 3; row <= 23; ++row) {
            std::string expected = row == 19 ? "     " : " ####";
            if (row == c.long_row) expected = "s Xyz";
            if (row == c.other_long_row) expected = "uvwxy";
            EXPECT_EQ(screen_text(row, 21, 25), expected)
                << "selected " << int(c.selected) << ", row " << row;
            bool name = row == c.long_row || row == c.other_long_row;
            if (!name) {
                EXPECT_EQ(colours_of(row, 21, row == 19 ? 25 : 21),
                          colour_run(LIGHTGRAY, BLACK, row == 19 ? 5 : 1))
                    << "selected " << int(c.selected) << ", row " << row;
            }
        }
        // The name runs on in its row's colours: an inbuilt team's yellow, a custom team's white.
        if (c.long_row) {
            EXPECT_EQ(colours_of(c.long_row, 1, 25), colour_run(YELLOW, BLACK, 25));
        }
        EXPECT_EQ(colours_of(c.other_long_row, 1, 25), colour_run(WHITE, BLACK, 25));
    }
}

TEST_F(Lists, PlayerListShowsTheSelectedTeamsPlayers) {
    update_player_list(0, 2, 1);
    EXPECT_EQ(screen_text(2, 22, 46), padded("  Player List ", 25));
    EXPECT_EQ(screen_text(3, 22, 46), padded("Player 0", 25));
    EXPECT_EQ(screen_text(6, 22, 46), padded("", 25)) << "a player without a name";
    EXPECT_EQ(screen_text(7, 22, 46), "Abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(screen_text(18, 22, 46), padded("Player 15", 25));
    for (int row = 3; row <= 18; ++row) {
        EXPECT_EQ(colours_of(row, 22, 46),
                  row == 5 ? colour_run(YELLOW, BLUE, 25) : colour_run(WHITE, BLACK, 25))
            << row;
    }
}

TEST_F(Lists, PlayerListOfAMissingTeamIsAllEmptyPlayerRows) {
    update_player_list(8, 0, 0);
    for (int player = 0; player < 16; ++player) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "*** Empty Player #%2d *** ", player + 1);
        EXPECT_EQ(screen_text(player + 3, 22, 46), expected);
        EXPECT_EQ(colours_of(player + 3, 22, 46), colour_run(WHITE, BLACK, 25));
    }
    EXPECT_EQ(screen_text(3, 22, 46), "*** Empty Player # 1 *** ");
    EXPECT_EQ(screen_text(18, 22, 46), "*** Empty Player #16 *** ");
}

TEST_F(Lists, NameBytesNeverMoveTheCursor) {
    std::vector<PLAYER_STRUCT> squad{make_player("Line\r\nBreak\x08\x07")};
    write_bytes(dir.file("stat.qvd"), league_file({make_team("Odd\r\nName")}, {squad}));
    update_team_list(0, 1);
    update_player_list(0, 0, 1);
    EXPECT_EQ(screen_text(3, 1, 20), padded("Odd\r\nName", 20));
    EXPECT_EQ(screen_text(3, 22, 46), padded("Line\r\nBreak\x08\x07", 25));
    EXPECT_EQ(screen_text(4, 1, 20), padded("", 20)) << "slot 1 in its own row";
    EXPECT_EQ(screen_text(2, 1, 20), "    Team List       ") << "nothing scrolled";
}

}  // namespace
