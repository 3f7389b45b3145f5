// Where the records lie in the game's files, and how a team record is stored in each layout.
#include "data/layout.h"

#include <cstring>

namespace {

// After the name part, both layouts hold the record's bytes 25-30 (abbr, padding1, emblem,
// padding2) back to back.
constexpr size_t ABBR_AT = offsetof(TEAM_STRUCT, abbr);
// Six bytes, so a stored team record takes 25 + 6 = 31 bytes in the league layout and 20 + 6 = 26
// in the single-team one.
constexpr size_t ABBR_TO_END = TEAM_RECORD_SIZE - ABBR_AT;

}  // namespace

int file_of_team(int team) {
    // Custom files count from 1: slot 8 gives 8 - 7 = file 1, slot 23 gives file 16.
    return team < INBUILT_TEAMS ? 0 : team - (INBUILT_TEAMS - 1);
}

int record_of_team(int team) {
    return team < INBUILT_TEAMS ? team : 0;
}

std::string game_file_name(int file) {
    if (file == 0) return MAIN_FILE;
    return std::string(TEAM_DIR) + "team" + std::to_string(file) + ".tm";
}

bool team_place(int64_t length, int record, record_place& at) {
    bool league = league_layout(length);
    // The bound is the room in the table, not what the file really holds; extent_of tells that. On
    // failure at is left as it was.
    if (record < 0 || record >= (league ? TEAM_SLOTS : 1)) return false;
    at.offset = static_cast<int64_t>(TEAM_RECORD_SIZE) * record;
    at.size = league ? TEAM_RECORD_SIZE : SINGLE_PLAYER_BASE;
    return true;
}

bool player_place(int64_t length, int record, int player, record_place& at) {
    bool league = league_layout(length);
    if (record < 0 || record >= (league ? TEAM_SLOTS : 1)) return false;
    if (player < 0 || player >= PLAYER_SLOTS) return false;
    int64_t base = static_cast<int64_t>(league ? LEAGUE_PLAYER_BASE : SINGLE_PLAYER_BASE);
    // Player 3 of record 2 in the league layout lies at 744 + 37 * (16 * 2 + 3) = 2039.
    at.offset = base + static_cast<int64_t>(PLAYER_RECORD_SIZE) * (PLAYER_SLOTS * record + player);
    at.size = PLAYER_RECORD_SIZE;
    return true;
}

record_extent extent_of(const record_place& at, int64_t length) {
    // Tested first, so that cut means at least one byte is there. In a 600-byte single-team file
    // player 15 would take bytes 581-617 and is cut; in an empty file even offset 0 is beyond the
    // end.
    if (at.offset >= length) return record_extent::beyond_end;
    if (at.offset + static_cast<int64_t>(at.size) > length) return record_extent::cut;
    return record_extent::whole;
}

void team_to_file(const TEAM_STRUCT& team, bool league, unsigned char* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&team);
    size_t name_part = league ? LEAGUE_NAME_PART : SINGLE_NAME_PART;
    std::memcpy(out, bytes, name_part);
    std::memcpy(out + name_part, bytes + ABBR_AT, ABBR_TO_END);
}

TEAM_STRUCT team_from_file(const unsigned char* in, bool league) {
    // Zeroed because the single-team layout leaves bytes 20-24 of the name unfilled below.
    TEAM_STRUCT team{};
    auto* bytes = reinterpret_cast<unsigned char*>(&team);
    size_t name_part = league ? LEAGUE_NAME_PART : SINGLE_NAME_PART;
    std::memcpy(bytes, in, name_part);
    std::memcpy(bytes + ABBR_AT, in + name_part, ABBR_TO_END);
    return team;
}
