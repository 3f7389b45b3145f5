// Field editing and the save step: Enter, - and + change the selected field of the player or
// the team, and the save step writes what that changed, over what the redraw read.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/files.h"
#include "data/records.h"
#include "editor/editor.h"
#include "input/text_entry.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace {

constexpr uint8_t NAME_LIMIT = 20;         // a typed name has at most 19 characters
constexpr uint8_t ABBREVIATION_LIMIT = 3;  // a typed abbreviation at most 2
constexpr uint8_t LAST_FIELDING_POS = 12;
constexpr uint8_t MAX_SKILL = 10;
constexpr uint8_t MAX_EMBLEM = 15;

// The bowling types in the order that Enter steps through them.
constexpr uint8_t BOWLING_CYCLE[] = {0x42, 0x02, 0x10, 0x20, 0x01, 0x00};
constexpr size_t BOWLING_TYPES = sizeof BOWLING_CYCLE;

const char* const PLAYER_LABELS[PLAYER_FIELD_COUNT] = {
    "Name",         "Player Type", "Handedness",   "Fielding Pos", "Keeper",
    "Bowling Type", "Speed",       "Acceleration", "Stamina",      "Precision",
    "Strength",     "Batting",     "Bowling",      "Fielding",
};
const char* const TEAM_LABELS[TEAM_FIELD_COUNT] = {"Team name", "Team abbreviation", "Team emblem"};

// Forwards: adds one, and starts again from 0 after the maximum; a value already above it
// becomes 0. Backwards: takes one off, from 0 to the maximum; a value above it becomes the
// maximum.
void bounded_step(uint8_t& member, uint8_t maximum, int direction) {
    if (direction > 0) {
        member = static_cast<uint8_t>(member + 1);
        if (member > maximum) member = 0;
    } else {
        member = member == 0 || member > maximum ? maximum : static_cast<uint8_t>(member - 1);
    }
}

// Bowler, Batsman, All rounder, Bowler: 0, 2, 3, 0; a stored 1 goes on to 2, and back to 0.
void step_player_type(int direction) {
    unsigned type = Player.player_type;
    unsigned next = 0;
    if (direction > 0) {
        next = (type + 1u) % 4u;
        if (next == 1) next = 2;
    } else {
        next = type == 0 ? 3u : type == 3 ? 2u : 0u;
    }
    Player.player_type = next & 3u;
}

// The code whose name a bowler_type byte shows: the tests that name it, in their order.
size_t bowling_place(uint8_t type) {
    if ((type & 0x40) && (type & 0x02)) return 0;
    if (type & 0x02) return 1;
    if (type & 0x10) return 2;
    if (type & 0x20) return 3;
    if (type & 0x01) return 4;
    return 5;
}

// Forwards, a code with stray bits steps to the code after the one whose name it shows;
// backwards, it steps to that code itself, as a stray value of any field steps back to the
// last value of the cycle below it.
void step_bowling_type(int direction) {
    uint8_t type = Player.bowler_type;
    size_t place = bowling_place(type);
    if (direction > 0) {
        type = BOWLING_CYCLE[(place + 1) % BOWLING_TYPES];
    } else if (type == BOWLING_CYCLE[place]) {
        type = BOWLING_CYCLE[(place + BOWLING_TYPES - 1) % BOWLING_TYPES];
    } else {
        type = BOWLING_CYCLE[place];
    }
    Player.bowler_type = type;
}

void step_player_field(uint8_t field, int direction) {
    switch (field) {
        case PLAYER_FIELD_TYPE: step_player_type(direction); break;
        case PLAYER_FIELD_HANDEDNESS: Player.handedness = Player.handedness ? 0u : 1u; break;
        case PLAYER_FIELD_FIELDING_POS:
            bounded_step(Player.fielding_pos, LAST_FIELDING_POS, direction);
            break;
        case PLAYER_FIELD_KEEPER: Player.keeper = Player.keeper ? 0u : 1u; break;
        case PLAYER_FIELD_BOWLING_TYPE: step_bowling_type(direction); break;
        case PLAYER_FIELD_SPEED: bounded_step(Player.speed, MAX_SKILL, direction); break;
        case PLAYER_FIELD_SPEED + 1: bounded_step(Player.acceleration, MAX_SKILL, direction); break;
        case PLAYER_FIELD_SPEED + 2: bounded_step(Player.stamina, MAX_SKILL, direction); break;
        case PLAYER_FIELD_SPEED + 3: bounded_step(Player.precision, MAX_SKILL, direction); break;
        case PLAYER_FIELD_SPEED + 4: bounded_step(Player.strength, MAX_SKILL, direction); break;
        case PLAYER_FIELD_SPEED + 5: bounded_step(Player.batting, MAX_SKILL, direction); break;
        case PLAYER_FIELD_SPEED + 6: bounded_step(Player.bowling, MAX_SKILL, direction); break;
        case PLAYER_FIELD_FIELDING: bounded_step(Player.fielding, MAX_SKILL, direction); break;
        default: break;
    }
}

// Tells the user on the status line why an edit was not saved, and keeps it for the list after
// the exit.
void report_unsaved(save_state& state, uint8_t team, int player, uint8_t field,
                    const std::string& what, const std::string& why) {
    write_status("%s", why.c_str());
    state.failure_shown = true;
    state.failure_team = team;
    auto& unsaved = state.report->unsaved;
    unsaved.erase(std::remove_if(unsaved.begin(), unsaved.end(),
                                 [&](const unsaved_change& c) {
                                     return c.team == team && c.player == player &&
                                            c.field == field;
                                 }),
                  unsaved.end());
    unsaved.push_back({team, player, field, what, why});
    report_changed(*state.report);
}

// The message of a save that failed.
std::string save_message(uint8_t team, const write_result& result) {
    std::string reason = write_reason(team, result);
    switch (result.fault) {
        case write_fault::changed:
        case write_fault::cut:
        case write_fault::backup: return "Not saved: " + reason;
        default: break;
    }
    return "Could not save " + std::string(Team.name, name_length(Team.name)) + ": " + reason;
}

// Whether a save goes on from the last edit of the history, into the same slot and field.
bool continues_last_edit(const save_state& state, const saved_edit& edit) {
    if (!state.continues_last || state.history.empty() || state.done != state.history.size())
        return false;
    const saved_edit& last = state.history.back();
    return last.transaction.empty() && last.team == edit.team &&
           last.team_field == edit.team_field && last.field == edit.field &&
           (edit.team_field || last.player == edit.player) &&
           last.change.team == edit.change.team && last.change.offset == edit.change.offset &&
           last.change.size == edit.change.size;
}

// Why a save into a team with no name is refused: the team has none, or its file could not be
// read, which is the reason to give then.
std::string unnamed_reason(uint8_t team, const redraw_records& read) {
    if (read.team_read.state == slot_state::not_regular)
        return "Not saved: " + team_file_name(team) + " is not a regular file";
    if (read.team_read.state == slot_state::unreadable) {
        return "Not saved: cannot read " + team_file_name(team) + ": " +
               std::strerror(read.team_read.error);
    }
    return "Not saved: the team has no name";
}

// Writes the edited team or player record over what the redraw read, its change in edit.
write_result write_edited(bool team_field, uint8_t team, uint8_t player, const redraw_records& read,
                          save_state& state, saved_edit& edit) {
    backup_run* backups = state.backups_on ? &state.backups : nullptr;
    write_result result =
        team_field ? save_team(team, Team, read.team, read.team_read, backups, edit.change)
                   : save_player(team, player, Player, read.player, read.player_read, backups,
                                 edit.change);
    if (state.backups_on) {
        state.report->backups = backup_folder(state.backups);
        report_changed(*state.report);
    }
    return result;
}

// Keeps a saved edit in the history, as one with the last edit when it goes on from it.
void keep_edit(save_state& state, saved_edit& edit) {
    // A new edit after an undo drops what could have been redone.
    state.history.resize(state.done);
    if (continues_last_edit(state, edit)) {
        // One edit from what the first of them found to what the last left.
        saved_edit& last = state.history.back();
        std::memcpy(edit.change.before, last.change.before, sizeof edit.change.before);
        edit.change.old_length = last.change.old_length;
        std::memcpy(edit.name_before, last.name_before, sizeof edit.name_before);
        edit.value_before = last.value_before;
        state.history.pop_back();
    }
    // An edit that ends where it began changes nothing to undo.
    if (edit.change.old_length != edit.change.new_length ||
        std::memcmp(edit.change.before, edit.change.after, edit.change.size) != 0) {
        state.history.push_back(edit);
    }
    state.done = state.history.size();
    ++state.writes;
}

// Takes a field's failed save off the list after the exit, now that it is saved.
void forget_unsaved(save_state& state, uint8_t team, int player, uint8_t field) {
    auto& unsaved = state.report->unsaved;
    unsaved.erase(std::remove_if(unsaved.begin(), unsaved.end(),
                                 [&](const unsaved_change& c) {
                                     return c.team == team && c.player == player &&
                                            c.field == field;
                                 }),
                  unsaved.end());
    report_changed(*state.report);
}

// Writes one edited record and keeps the edit for undo; false, told, when it was not saved.
bool save_record(bool team_field, uint8_t team, uint8_t player, uint8_t field,
                 const redraw_records& read, save_state& state) {
    const char(&old_name)[25] = team_field ? read.team.name : read.player.name;
    const char(&new_name)[25] = team_field ? Team.name : Player.name;
    int player_key = team_field ? -1 : player;
    std::string what = std::string(field_label(team_field, field)) + " of " +
                       name_for_message(old_name, team_field);
    // A team without a name is never written, and neither are its players.
    if (Team.name[0] == 0) {
        report_unsaved(state, team, player_key, field, what, unnamed_reason(team, read));
        return false;
    }
    saved_edit edit;
    write_result result = write_edited(team_field, team, player, read, state, edit);
    if (result.fault != write_fault::none) {
        report_unsaved(state, team, player_key, field, what, save_message(team, result));
        return false;
    }
    edit.team = team;
    edit.player = player;
    edit.team_field = team_field;
    edit.field = field;
    std::memcpy(edit.name_before, old_name, sizeof edit.name_before);
    std::memcpy(edit.name_after, new_name, sizeof edit.name_after);
    edit.value_before = field_value(team_field, field, read.player, read.team);
    edit.value_after = field_value(team_field, field, Player, Team);
    keep_edit(state, edit);
    forget_unsaved(state, team, player_key, field);
    return true;
}

}  // namespace

bool text_field(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected) {
    if (window == PLAYER_DETAILS_WINDOW) return player_stat_selected == PLAYER_FIELD_NAME;
    if (window == TEAM_DETAILS_WINDOW)
        return team_stat_selected == TEAM_FIELD_NAME || team_stat_selected == TEAM_FIELD_ABBR;
    return false;
}

void field_edit(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected) {
    if (window == PLAYER_DETAILS_WINDOW && player_stat_selected == PLAYER_FIELD_NAME) {
        str_input("Enter a new player name", Player.name, NAME_LIMIT, sizeof Player.name);
    } else if (window == TEAM_DETAILS_WINDOW && team_stat_selected == TEAM_FIELD_NAME) {
        str_input("Enter a new team name", Team.name, NAME_LIMIT, sizeof Team.name);
    } else if (window == TEAM_DETAILS_WINDOW && team_stat_selected == TEAM_FIELD_ABBR) {
        str_input("Enter a new team abbreviation", Team.abbr, ABBREVIATION_LIMIT, sizeof Team.abbr);
    } else {
        field_step(window, player_stat_selected, team_stat_selected, +1);
    }
}

void field_step(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected,
                int direction) {
    if (window == PLAYER_DETAILS_WINDOW) {
        step_player_field(player_stat_selected, direction);
    } else if (window == TEAM_DETAILS_WINDOW && team_stat_selected == TEAM_FIELD_EMBLEM) {
        bounded_step(Team.emblem, MAX_EMBLEM, direction);
    }
}

void save_step(uint8_t old_window, uint8_t team, uint8_t player, uint8_t field,
               const redraw_records& read, save_state& state) {
    // Only a key read in a details window saves, and only what its edit changed: a record equal
    // to what the redraw read is not written at all.
    if (old_window < PLAYER_DETAILS_WINDOW) return;
    bool team_changed = std::memcmp(&Team, &read.team, sizeof Team) != 0;
    bool player_changed = std::memcmp(&Player, &read.player, sizeof Player) != 0;
    if (!team_changed && !player_changed) return;
    bool saved = true;
    if (team_changed) saved = save_record(true, team, player, field, read, state);
    if (player_changed) saved = save_record(false, team, player, field, read, state) && saved;
    if (saved && state.failure_shown && state.failure_team == team) {
        // The failure still on the status line no longer holds: say so, or it would stand.
        state.failure_shown = false;
        write_status("Saved %.*s", name_length(Team.name), Team.name);
    }
}

std::string write_reason(uint8_t team, const write_result& result) {
    std::string file = team_file_name(team);
    switch (result.fault) {
        case write_fault::none: return "";
        case write_fault::changed: return file + " was changed by another program";
        case write_fault::cut: return file + " ends inside this record";
        case write_fault::backup: {
            backup_result failed;
            failed.fault = result.backup;
            failed.error = result.error;
            return "could not back up " + file + ": " + backup_words(failed, backup_telling::brief);
        }
        case write_fault::no_slot:
            if (result.error == ENOENT) return "there is no " + file + " to hold this team";
            return file + " is too short to hold this team";
        case write_fault::not_regular: return "not a regular file";
        case write_fault::broken_link: return "the file is a broken link";
        case write_fault::torn:
            return std::string(std::strerror(result.error)) + ", and the old bytes did not go back";
        case write_fault::system:
            // A custom team file is created when missing, so only a missing directory stops it.
            if (result.error == ENOENT && team >= INBUILT_TEAMS)
                return "the team/ directory is missing";
            return std::strerror(result.error);
    }
    return "";
}

bool number_field(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected,
                  uint8_t& maximum) {
    maximum = MAX_SKILL;
    if (window == PLAYER_DETAILS_WINDOW) {
        return player_stat_selected >= PLAYER_FIELD_SPEED &&
               player_stat_selected <= PLAYER_FIELD_FIELDING;
    }
    maximum = MAX_EMBLEM;
    return window == TEAM_DETAILS_WINDOW && team_stat_selected == TEAM_FIELD_EMBLEM;
}

void set_number_field(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected,
                      uint8_t value) {
    uint8_t maximum = 0;
    if (!number_field(window, player_stat_selected, team_stat_selected, maximum) ||
        value > maximum) {
        return;
    }
    if (window == TEAM_DETAILS_WINDOW) {
        Team.emblem = value;
        return;
    }
    uint8_t* skills[] = {&Player.speed,    &Player.acceleration, &Player.stamina, &Player.precision,
                         &Player.strength, &Player.batting,      &Player.bowling, &Player.fielding};
    *skills[player_stat_selected - PLAYER_FIELD_SPEED] = value;
}

std::string field_value(bool team_field, uint8_t field, const PLAYER_STRUCT& player,
                        const TEAM_STRUCT& team) {
    if (team_field) {
        switch (field) {
            case TEAM_FIELD_NAME: return std::string(team.name, name_length(team.name));
            case TEAM_FIELD_ABBR:
                return std::string(team.abbr, field_length(team.abbr, sizeof team.abbr));
            case TEAM_FIELD_EMBLEM: return std::to_string(team.emblem);
            default: return "";
        }
    }
    switch (field) {
        case PLAYER_FIELD_NAME: return std::string(player.name, name_length(player.name));
        case PLAYER_FIELD_TYPE: return player_type(player.player_type);
        case PLAYER_FIELD_HANDEDNESS: return player.handedness == 1 ? "Left" : "Right";
        case PLAYER_FIELD_FIELDING_POS:
            if (player.fielding_pos < FIELDING_POS_COUNT) return FIELDING_POS[player.fielding_pos];
            return "Unknown (" + std::to_string(player.fielding_pos) + ")";
        case PLAYER_FIELD_KEEPER: return player.keeper == 1 ? "Yes" : "No";
        case PLAYER_FIELD_BOWLING_TYPE: return bowl_type(player.bowler_type);
        case PLAYER_FIELD_SPEED: return std::to_string(player.speed);
        case PLAYER_FIELD_SPEED + 1: return std::to_string(player.acceleration);
        case PLAYER_FIELD_SPEED + 2: return std::to_string(player.stamina);
        case PLAYER_FIELD_SPEED + 3: return std::to_string(player.precision);
        case PLAYER_FIELD_SPEED + 4: return std::to_string(player.strength);
        case PLAYER_FIELD_SPEED + 5: return std::to_string(player.batting);
        case PLAYER_FIELD_SPEED + 6: return std::to_string(player.bowling);
        case PLAYER_FIELD_FIELDING: return std::to_string(player.fielding);
        default: return "";
    }
}

const char* field_label(bool team_field, uint8_t field) {
    if (team_field) return field < TEAM_FIELD_COUNT ? TEAM_LABELS[field] : "";
    return field < PLAYER_FIELD_COUNT ? PLAYER_LABELS[field] : "";
}

std::string name_for_message(const char (&name)[25], bool team) {
    if (name[0] == 0) return team ? "the unnamed team" : "the unnamed player";
    return std::string(name, name_length(name));
}
