// The player details and team details windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "data/records.h"
#include "screen/screen.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// Puts one made-up player and team in a main file, draws the two details windows from it, and
// compares the text and colours of fixed screen areas with what the records should give. The
// windows fill the global records Player and Team as they draw, so some tests look at those as
// well. The fixture's show() writes the file and then draws; a test that needs the file to be
// absent calls the two update functions itself.
bool all_zero(const void* record, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

class Details : public ::testing::Test {
   protected:
    void SetUp() override { script_start({}); }

    // Writes a main file whose team 0 has this one player, and draws both windows.
    void show(const PLAYER_STRUCT& player, const TEAM_STRUCT& team, uint8_t player_field = 0,
              uint8_t player_window = 0, uint8_t team_field = 0, uint8_t team_window = 0) {
        // The windows take their records from this file, so it has to be in place before they are
        // drawn.
        write_bytes(dir.file("stat.qvd"), league_file({team}, {{player}}));
        update_player_stats(0, 0, player_field, player_window);
        update_team_stats(0, team_field, team_window);
    }

    // Field 0 is on row 3 and field 13 on row 16. Columns 48 to 80 make 33 characters, the width
    // the expected rows are padded to.
    std::string player_row(int field) { return screen_text(field + 3, 48, 80); }

    // Must stay declared before here, whose initialiser uses dir.path(). Members are destroyed in
    // reverse order, so here also goes before the directory does.
    temp_dir dir;
    in_dir here{dir.path()};
    path_buffers paths;
};

TEST_F(Details, PlayerRows) {
    PLAYER_STRUCT player = make_player("Andrew Moss");
    player.player_type = 3;
    player.handedness = 1;
    player.fielding_pos = 11;
    player.keeper = 1;
    player.bowler_type = 0x10;
    player.speed = 0;
    player.acceleration = 9;
    player.stamina = 10;
    show(player, make_team("Northbridge", "NB", 7));
    // The index is the field number that player_row() takes. Each row is written out to its full
    // 33 characters, so leftovers to the right of a value fail too. Numbers are right-aligned in
    // two places: 9 has one more space before it than 10.
    const char* expected[] = {
        " Name: Andrew Moss               ",  //
        " Player Type: All rounder        ",  //
        " Handedness: Left                ",  //
        " Fielding Pos: Silly Mid Off     ",  //
        " [X] Keeper                      ",  //
        " Bowling Type: Leg Spin          ",  //
        " Speed:         0                ",  //
        " Acceleration:  9                ",  //
        " Stamina:      10                ",  //
        " Precision:     0                ",  //
        " Strength:      0                ",  //
        " Batting:       0                ",  //
        " Bowling:       0                ",  //
        " Fielding:      0                ",
    };
    EXPECT_EQ(screen_text(2, 48, 80), padded("  Player Details ", 33));
    for (int field = 0; field < 14; ++field) EXPECT_EQ(player_row(field), expected[field]) << field;
    EXPECT_EQ(screen_text(20, 22, 58), padded("  Team Details ", 37));
    EXPECT_EQ(screen_text(21, 22, 58), padded(" Team name: Northbridge", 37));
    EXPECT_EQ(screen_text(22, 22, 58), padded(" Team abbreviation: NB", 37));
    EXPECT_EQ(screen_text(23, 22, 58), padded(" Team emblem: 7", 37));
}

TEST_F(Details, CodedFieldsAsTheyShow) {
    struct Case {
        int field;
        void (*set)(PLAYER_STRUCT&);
        std::string row;
    };
    // Each case changes one field of a fresh player, so a row depends on that field alone.
    // Position 12 still has a name, while 13 and 255 show as Unknown with their number. A fielding
    // of 100 starts in the same column as 99 and takes one more column on the right, because the
    // two places are a minimum and not a limit.
    const Case cases[] = {
        {2, [](PLAYER_STRUCT& p) { p.handedness = 0; }, " Handedness: Right"},
        {4, [](PLAYER_STRUCT& p) { p.keeper = 0; }, " [ ] Keeper"},
        {1, [](PLAYER_STRUCT& p) { p.player_type = 1; }, " Player Type: Bowler"},
        {1, [](PLAYER_STRUCT& p) { p.player_type = 2; }, " Player Type: Batsman"},
        {3, [](PLAYER_STRUCT& p) { p.fielding_pos = 12; }, " Fielding Pos: Third Man"},
        {3, [](PLAYER_STRUCT& p) { p.fielding_pos = 13; }, " Fielding Pos: Unknown (13)"},
        {3, [](PLAYER_STRUCT& p) { p.fielding_pos = 255; }, " Fielding Pos: Unknown (255)"},
        {5, [](PLAYER_STRUCT& p) { p.bowler_type = 0x43; }, " Bowling Type: Speed"},
        {5, [](PLAYER_STRUCT& p) { p.bowler_type = 0x8C; }, " Bowling Type: All Round Spin"},
        {13, [](PLAYER_STRUCT& p) { p.fielding = 99; }, " Fielding:     99"},
        {13, [](PLAYER_STRUCT& p) { p.fielding = 100; }, " Fielding:     100"},
        {6, [](PLAYER_STRUCT& p) { p.speed = 255; }, " Speed:        255"},
    };
    for (const Case& c : cases) {
        PLAYER_STRUCT player = make_player("Someone");
        c.set(player);
        show(player, make_team("T"));
        EXPECT_EQ(player_row(c.field), padded(c.row, 33)) << c.row;
    }
}

TEST_F(Details, RowsEndInColumn80AndNothingScrolls) {
    PLAYER_STRUCT player = make_player("Abcdefghijklmnopqrstuvwxy");
    player.speed = 200;
    player.fielding = 255;
    player.fielding_pos = 200;
    // A marker in the top left corner: if drawing the windows scrolled the screen, it would leave
    // row 1.
    gotoxy(1, 1);
    cprintf("top row");
    show(player, make_team("T"), 13, 1);
    EXPECT_EQ(screen_text(1, 1, 7), "top row");
    // The label takes 7 characters and the name 25, so the text ends in column 79 and the blank
    // after it fills column 80. Writing in that last column is where a cursor could wrap to the
    // next row.
    EXPECT_EQ(player_row(0), " Name: Abcdefghijklmnopqrstuvwxy ");
    EXPECT_EQ(screen_text(17, 48, 80), std::string(33, ' ')) << "row 17 untouched";
}

TEST_F(Details, HighlightBarOnlyWithTheFocus) {
    struct Case {
        uint8_t player_field, player_window, team_field, team_window;
        int player_row;  // highlighted row of the player details, 0 for none
        int team_row;
    };
    // A window number of 1 gives that window the focus. Player field 13 then lights row 13 + 3 =
    // 16, and team field 2 lights row 21 + 2 = 23. The 0 for no highlight matches nothing, since
    // the loops start at rows 3 and 21. The second case gives a team field without the focus,
    // which must leave no bar.
    for (const Case& c : {Case{0, 1, 0, 0, 3, 0}, Case{13, 1, 2, 0, 16, 0}, Case{5, 0, 2, 1, 0, 23},
                          Case{13, 0, 0, 0, 0, 0}}) {
        show(make_player("P"), make_team("T"), c.player_field, c.player_window, c.team_field,
             c.team_window);
        for (int row = 3; row <= 16; ++row) {
            EXPECT_EQ(colours_of(row, 48, 80),
                      colour_run(WHITE, row == c.player_row ? CYAN : BLACK, 33))
                << row;
        }
        for (int row = 21; row <= 23; ++row) {
            EXPECT_EQ(colours_of(row, 22, 58),
                      colour_run(WHITE, row == c.team_row ? CYAN : BLACK, 37))
                << row;
        }
        EXPECT_EQ(screen_cell_at(21, 59).bg, BLACK) << "the team details end at column 58";
    }
}

TEST_F(Details, UnreadableRecordsShowAsClearedAndClearTheWorkingRecords) {
    // No main file at all: neither record can be read.
    std::memset(&Player, 0x55, sizeof Player);
    // Filled with a nonzero byte so that the zeros found below must come from the update calls and
    // not from how the globals started.
    std::memset(&Team, 0x55, sizeof Team);
    update_player_stats(0, 0, 0, 0);
    update_team_stats(0, 0, 0);
    EXPECT_TRUE(all_zero(&Player, sizeof Player));
    EXPECT_TRUE(all_zero(&Team, sizeof Team));
    EXPECT_EQ(player_row(0), padded(" Name:", 33));
    // A cleared record still shows words for its coded fields: type 0 reads Bowler just as type 1
    // does, and fielding position 0 reads Keeper although the keeper box on the next row is empty.
    EXPECT_EQ(player_row(1), padded(" Player Type: Bowler", 33));
    EXPECT_EQ(player_row(2), padded(" Handedness: Right", 33));
    EXPECT_EQ(player_row(3), padded(" Fielding Pos: Keeper", 33));
    EXPECT_EQ(player_row(4), padded(" [ ] Keeper", 33));
    EXPECT_EQ(player_row(5), padded(" Bowling Type: All Round Spin", 33));
    EXPECT_EQ(player_row(13), padded(" Fielding:      0", 33));
    EXPECT_EQ(screen_text(2, 48, 80), padded("  Player Details ", 33));
    EXPECT_EQ(screen_text(20, 22, 58), padded("  Team Details ", 37));
    EXPECT_EQ(screen_text(21, 22, 58), padded(" Team name:", 37));
    EXPECT_EQ(screen_text(22, 22, 58), padded(" Team abbreviation:", 37));
    EXPECT_EQ(screen_text(23, 22, 58), padded(" Team emblem: 0", 37));
}

TEST_F(Details, WorkingRecordsHoldWhatWasRead) {
    PLAYER_STRUCT player = make_player("");  // readable, but without a name
    player.batting = 6;
    show(player, make_team("Northbridge", "NBX", 3));
    // An empty name does not make a record count as unreadable: the batting value must reach both
    // the global record and the window.
    EXPECT_EQ(Player.batting, 6);
    EXPECT_EQ(player_row(0), padded(" Name:", 33));
    EXPECT_EQ(player_row(11), padded(" Batting:       6", 33));
    EXPECT_EQ(std::string(Team.name), "Northbridge");
    EXPECT_EQ(screen_text(22, 22, 58), padded(" Team abbreviation: NBX", 37))
        << "a three-letter abbreviation, whatever follows it";
}

TEST_F(Details, AbbreviationStopsAtTheEndOfItsField) {
    TEAM_STRUCT team = make_team("T", "ABC");
    // The abbreviation uses three letters, so there may be no terminator to stop at. The Z in this
    // byte must not appear after ABC.
    team.padding1 = 'Z';
    show(make_player("P"), team);
    EXPECT_EQ(screen_text(22, 22, 58), padded(" Team abbreviation: ABC", 37));
}

TEST_F(Details, NameBytesKeepEveryRowInPlace) {
    // Carriage returns and line feeds in a name take one cell each, like letters, and count
    // towards the padding. If they moved the cursor instead, the rows checked below would be
    // overwritten or shifted.
    show(make_player("Bad\r\nName\x0d\x0a"), make_team("Team\r\n"));
    EXPECT_EQ(player_row(0), padded(" Name: Bad\r\nName\r\n", 33));
    EXPECT_EQ(player_row(1), padded(" Player Type: Bowler", 33));
    EXPECT_EQ(screen_text(21, 22, 58), padded(" Team name: Team\r\n", 37));
    EXPECT_EQ(screen_text(22, 22, 58), padded(" Team abbreviation:", 37));
}

}  // namespace
