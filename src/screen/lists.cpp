// The team list and player list windows.
#include "console/console.h"
#include "data/files.h"
#include "data/records.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/windows.h"

void update_team_list(uint8_t selected, uint8_t window) {
    set_colours(WINDOW_HEADER);
    gotoxy(TEAM_LIST_COLUMN, HEADER_ROW);
    cput_blanks(1);
    cputs_padded("   Team List   ", 18);
    cput_blanks(1);
    // The first row shown follows from the selection alone: the selected slot is always in view.
    uint8_t start =
        selected < TEAM_LIST_ROWS ? 0 : static_cast<uint8_t>(selected - (TEAM_LIST_ROWS - 1));
    // Clears what a long name of an earlier pass left beside the list; a long name of this pass
    // runs on over the blanks again.
    set_colours(CLEARED_SCREEN);
    for (int row = FIRST_ITEM_ROW; row < FIRST_ITEM_ROW + TEAM_LIST_ROWS; ++row) {
        gotoxy(LIST_GAP_COLUMN, row);
        putch(' ');
    }
    gotoxy(LIST_GAP_COLUMN, BELOW_PLAYER_LIST_ROW);
    cput_blanks(NAME_RUN_ON_WIDTH);
    for (uint8_t team = start; team < start + TEAM_LIST_ROWS; ++team) {
        set_colours(LIST_ROW);
        if (team == selected && window != 0) set_colours(LIST_HIGHLIGHT);
        if (team < INBUILT_TEAMS) set_text_colour(INBUILT_TEAM_TEXT);
        gotoxy(TEAM_LIST_COLUMN, team - start + FIRST_ITEM_ROW);
        if (read_team(team)) {
            print_text(Team.name, sizeof Team.name, TEAM_LIST_WIDTH);
        } else {
            set_text_colour(EMPTY_SLOT_TEXT);
            cputs("* Empty Slot (");
            cput_int(team + 1, 2);
            cputs(") * ");
        }
    }
}

void update_player_list(uint8_t team, uint8_t selected, uint8_t window) {
    set_colours(WINDOW_HEADER);
    gotoxy(PLAYER_LIST_COLUMN, HEADER_ROW);
    cputs_padded("  Player List ", 25);
    for (uint8_t player = 0; player < PLAYER_SLOTS; ++player) {
        set_colours(LIST_ROW);
        if (player == selected && window != 0) set_colours(LIST_HIGHLIGHT);
        gotoxy(PLAYER_LIST_COLUMN, player + FIRST_ITEM_ROW);
        if (read_player(team, player)) {
            print_text(Player.name, sizeof Player.name, PLAYER_LIST_WIDTH);
        } else {
            cputs("*** Empty Player #");
            cput_int(player + 1, 2);
            cputs(" *** ");
        }
    }
}
