// The player details and team details windows.
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "data/files.h"
#include "data/records.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace {

// A skill row: the label in 15 columns, the value, and blanks to the window's 33 columns. A
// value above 99, which only a damaged file holds, takes one blank more room.
void print_skill(const char* label, uint8_t value) {
    cput_blanks(1);
    cputs_padded(label, 13);
    cput_blanks(1);
    // Either way the row comes to 33 columns: 1 + 13 + 1 + 2 + 16 for 7, and 1 + 13 + 1 + 3 + 15
    // for 120.
    cput_int(value, value > 99 ? 3 : 2);
    cput_blanks(value > 99 ? 15 : 16);
}

// Prints row i from the shared Player record, at the cursor and in the colours that
// update_player_stats has set. Each label and its padded value add up to 33 columns, as 7 + 25 + 1
// for the name, so a shorter value wipes what a longer one left there.
void print_player_field(uint8_t i) {
    switch (i) {
        case PLAYER_FIELD_NAME:
            cputs(" Name: ");
            print_text(Player.name, sizeof Player.name, 25);
            cput_blanks(1);
            break;
        case PLAYER_FIELD_TYPE:
            cputs(" Player Type: ");
            cputs_padded(player_type(Player.player_type), 18);
            cput_blanks(1);
            break;
        case PLAYER_FIELD_HANDEDNESS:
            cputs(" Handedness: ");
            // Any value but 1 reads as Right, a zeroed record's included.
            cputs_padded(Player.handedness == 1 ? "Left" : "Right", 20);
            break;
        case PLAYER_FIELD_FIELDING_POS:
            // The table has no entry past its last position, so a stray value from a file is
            // shown as a number.
            cputs(" Fielding Pos: ");
            if (Player.fielding_pos < FIELDING_POS_COUNT) {
                cputs_padded(FIELDING_POS[Player.fielding_pos], 18);
            } else {
                // Twenty bytes leave room for nine characters of number beside the words and the
                // final zero; snprintf would cut a longer one.
                char unknown[20];
                std::snprintf(unknown, sizeof unknown, "Unknown (%d)", Player.fielding_pos);
                cputs_padded(unknown, 18);
            }
            break;
        case PLAYER_FIELD_KEEPER:
            cputs(Player.keeper == 1 ? " [X] " : " [ ] ");
            cputs_padded("Keeper", 28);
            break;
        case PLAYER_FIELD_BOWLING_TYPE:
            cputs(" Bowling Type: ");
            cputs_padded(bowl_type(Player.bowler_type), 18);
            break;
        // The skills are counted from PLAYER_FIELD_SPEED, so these seven rows must keep
        // consecutive numbers in this order.
        case PLAYER_FIELD_SPEED: print_skill("Speed:", Player.speed); break;
        case PLAYER_FIELD_SPEED + 1: print_skill("Acceleration:", Player.acceleration); break;
        case PLAYER_FIELD_SPEED + 2: print_skill("Stamina:", Player.stamina); break;
        case PLAYER_FIELD_SPEED + 3: print_skill("Precision:", Player.precision); break;
        case PLAYER_FIELD_SPEED + 4: print_skill("Strength:", Player.strength); break;
        case PLAYER_FIELD_SPEED + 5: print_skill("Batting:", Player.batting); break;
        case PLAYER_FIELD_SPEED + 6: print_skill("Bowling:", Player.bowling); break;
        case PLAYER_FIELD_FIELDING: print_skill("Fielding:", Player.fielding); break;
        default: break;
    }
}

// The same for the shared Team record, with rows of 37 columns: 12 + 25, 20 + 17 and 14 + 23. A
// new label needs its value's width changed to match.
void print_team_field(uint8_t i) {
    switch (i) {
        case TEAM_FIELD_NAME:
            cputs(" Team name: ");
            print_text(Team.name, sizeof Team.name, 25);
            break;
        case TEAM_FIELD_ABBR:
            cputs(" Team abbreviation: ");
            print_text(Team.abbr, sizeof Team.abbr, 17);
            break;
        case TEAM_FIELD_EMBLEM:
            cputs(" Team emblem: ");
            cput_int(Team.emblem, -23);
            break;
        default: break;
    }
}
}  // namespace

// Reads the player into the shared Player before any row is printed, so the record held there
// earlier is lost. With window 0 no row is highlighted, whatever selected is.
void update_player_stats(uint8_t team, uint8_t player, uint8_t selected, uint8_t window) {
    const colours unselected = FIELD_ROW;
    const colours highlighted = FIELD_HIGHLIGHT;
    set_colours(WINDOW_HEADER);
    gotoxy(PLAYER_DETAILS_COLUMN, PLAYER_DETAILS_HEADER_ROW);
    cputs_padded("  Player Details ", 33);
    // After a failed read the zeroed record gives a blank name and skills of 0, instead of the
    // values of the player read before.
    if (!read_player(team, player)) std::memset(&Player, 0, sizeof Player);
    for (uint8_t i = 0; i < PLAYER_FIELD_COUNT; ++i) {
        // Set again for each row, or the highlight would carry on into the rows below the selected
        // one.
        set_colours(unselected);
        if (i == selected && window != 0) set_colours(highlighted);
        // A field's number is also its place in the window: renumbering the fields moves their
        // rows.
        gotoxy(PLAYER_DETAILS_COLUMN, PLAYER_DETAILS_FIRST_ROW + i);
        print_player_field(i);
    }
}

// Works as update_player_stats does, but through the shared Team, which update_team_list also
// overwrites as it reads its rows.
void update_team_stats(uint8_t team, uint8_t selected, uint8_t window) {
    const colours unselected = FIELD_ROW;
    const colours highlighted = FIELD_HIGHLIGHT;
    set_colours(WINDOW_HEADER);
    gotoxy(TEAM_DETAILS_COLUMN, TEAM_DETAILS_HEADER_ROW);
    cputs_padded("  Team Details ", 37);
    // A team that can't be read shows a blank name and abbreviation, and emblem 0.
    if (!read_team(team)) std::memset(&Team, 0, sizeof Team);
    for (uint8_t i = 0; i < TEAM_FIELD_COUNT; ++i) {
        set_colours(unselected);
        if (i == selected && window != 0) set_colours(highlighted);
        gotoxy(TEAM_DETAILS_COLUMN, TEAM_DETAILS_FIRST_ROW + i);
        print_team_field(i);
    }
}
