// Saving a record over whatever its slot holds now, through the save step's own path, for the
// tests that need a record written rather than a check of what an earlier read found.
#pragma once

#include <cstdint>

#include "data/files.h"
#include "data/records.h"

// Each reads the slot as the redraw would, then saves record against that read (the record it
// gave, or zeros where it failed), with no backup: so it fails only as a save would on a slot
// that nothing changed since its read. The working records Team and Player stay as they were.
inline write_result save_team_now(uint8_t team, const TEAM_STRUCT& record) {
    const TEAM_STRUCT wanted = record;  // record may be Team itself, which the read overwrites
    const TEAM_STRUCT working = Team;
    TEAM_STRUCT read_record{};
    if (read_team(team)) read_record = Team;
    const slot_read as_read = last_team_read;
    Team = working;
    record_change change;
    return save_team(team, wanted, read_record, as_read, nullptr, change);
}

inline write_result save_player_now(uint8_t team, uint8_t player, const PLAYER_STRUCT& record) {
    const PLAYER_STRUCT wanted = record;
    const PLAYER_STRUCT working = Player;
    PLAYER_STRUCT read_record{};
    if (read_player(team, player)) read_record = Player;
    const slot_read as_read = last_player_read;
    Player = working;
    record_change change;
    return save_player(team, player, wanted, read_record, as_read, nullptr, change);
}
