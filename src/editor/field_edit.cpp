// Field editing and the save step: Enter changes the selected field of the player or the team,
// and every key read in a details window writes both records back.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/files.h"
#include "data/records.h"
#include "editor/editor.h"
#include "input/text_entry.h"
#include "screen/screen.h"
#include "screen/windows.h"

char save_failure[140];

namespace {

constexpr uint8_t NAME_LIMIT = 20;         // a typed name has at most 19 characters
constexpr uint8_t ABBREVIATION_LIMIT = 3;  // a typed abbreviation at most 2
constexpr uint8_t LAST_FIELDING_POS = 12;
constexpr uint8_t MAX_SKILL = 10;
constexpr uint8_t MAX_EMBLEM = 15;

// Adds one, and starts again from 0 after the maximum; a value already above it becomes 0.
void bounded_step(uint8_t& member, uint8_t maximum) {
    member = static_cast<uint8_t>(member + 1);
    if (member > maximum) member = 0;
}

// Bowler, Batsman, All rounder, Bowler: 0, 2, 3, 0; a stored 1 goes on to 2.
void next_player_type() {
    unsigned next = (Player.player_type + 1u) % 4u;
    if (next == 1) next = 2;
    Player.player_type = next & 3u;
}

// The bowling types in the order that their names are tested: a code with stray bits steps to
// the code after the one whose name it shows.
void next_bowling_type() {
    uint8_t type = Player.bowler_type;
    if ((type & 0x40) && (type & 0x02)) {
        type = 0x02;
    } else if (type & 0x02) {
        type = 0x10;
    } else if (type & 0x10) {
        type = 0x20;
    } else if (type & 0x20) {
        type = 0x01;
    } else if (type & 0x01) {
        type = 0x00;
    } else {
        type = 0x42;
    }
    Player.bowler_type = type;
}

void edit_player_field(uint8_t field) {
    switch (field) {
        case 0:
            str_input("Enter a new player name", Player.name, NAME_LIMIT, sizeof Player.name);
            break;
        case 1: next_player_type(); break;
        case 2: Player.handedness = Player.handedness ? 0u : 1u; break;
        case 3: bounded_step(Player.fielding_pos, LAST_FIELDING_POS); break;
        case 4: Player.keeper = Player.keeper ? 0u : 1u; break;
        case 5: next_bowling_type(); break;
        case 6: bounded_step(Player.speed, MAX_SKILL); break;
        case 7: bounded_step(Player.acceleration, MAX_SKILL); break;
        case 8: bounded_step(Player.stamina, MAX_SKILL); break;
        case 9: bounded_step(Player.precision, MAX_SKILL); break;
        case 10: bounded_step(Player.strength, MAX_SKILL); break;
        case 11: bounded_step(Player.batting, MAX_SKILL); break;
        case 12: bounded_step(Player.bowling, MAX_SKILL); break;
        case 13: bounded_step(Player.fielding, MAX_SKILL); break;
        default: break;
    }
}

void edit_team_field(uint8_t field) {
    switch (field) {
        case 0: str_input("Enter a new team name", Team.name, NAME_LIMIT, sizeof Team.name); break;
        case 1:
            str_input("Enter a new team abbreviation", Team.abbr, ABBREVIATION_LIMIT,
                      sizeof Team.abbr);
            break;
        case 2: bounded_step(Team.emblem, MAX_EMBLEM); break;
        default: break;
    }
}

// Tells the user that the selected team's save failed, and why.
void report_save_failure(uint8_t team, int error) {
    const char* reason = nullptr;
    if (error == 0) {
        reason = "stat.qvd is too short to hold this team";
    } else if (error == ENOENT && team >= INBUILT_TEAMS) {
        // A custom team file is created when missing, so only a missing directory stops it.
        reason = "the team/ directory is missing";
    } else {
        reason = std::strerror(error);
    }
    std::snprintf(save_failure, sizeof save_failure, "Could not save %.*s: %s",
                  name_length(Team.name), Team.name, reason);
    write_status("%s", save_failure);
}

}  // namespace

void field_edit(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected) {
    if (window == PLAYER_DETAILS_WINDOW) {
        edit_player_field(player_stat_selected);
    } else if (window == TEAM_DETAILS_WINDOW) {
        edit_team_field(team_stat_selected);
    }
}

void save_step(uint8_t old_window, uint8_t team, uint8_t player) {
    // Only a key read in a details window saves, and never a team without a name.
    if (old_window < PLAYER_DETAILS_WINDOW || Team.name[0] == 0) return;
    uint8_t team_saved = write_team(team);
    int team_error = write_error;
    uint8_t player_saved = write_player(team, player);
    if (!team_saved) {
        report_save_failure(team, team_error);
    } else if (!player_saved) {
        report_save_failure(team, write_error);
    } else if (save_failure[0] != '\0') {
        // The failure told before no longer holds: say so, or the old message would stand.
        save_failure[0] = '\0';
        write_status("Saved %.*s", name_length(Team.name), Team.name);
    }
}
