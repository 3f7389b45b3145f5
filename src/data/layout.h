// Where the records lie in the game's files: the two layouts, chosen by a file's length.
//
//   single-team layout (SINGLE_TEAM_MAX bytes or less): a 26-byte header holding bytes 0-19 of
//     the name and abbr..padding2, then player p at 26 + 37 * p. Only record index 0 exists.
//   league layout (longer): team record k at 31 * k, the players of team k at
//     744 + 592 * k + 37 * p.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/records.h"

constexpr size_t TEAM_RECORD_SIZE = sizeof(TEAM_STRUCT);      // 31
constexpr size_t PLAYER_RECORD_SIZE = sizeof(PLAYER_STRUCT);  // 37

// A file of at most this many bytes is in the single-team layout.
constexpr long SINGLE_TEAM_MAX = 1000;

// The league layout: a table of 24 team records would end at byte 744, where the player blocks
// of 16 records each begin. The main file holds eight teams and eight blocks: 5480 bytes.
constexpr size_t LEAGUE_NAME_PART = 25;
constexpr size_t LEAGUE_PLAYER_BASE = 744;
constexpr size_t PLAYER_BLOCK_SIZE = 16 * PLAYER_RECORD_SIZE;                    // 592
constexpr size_t LEAGUE_FILE_SIZE = LEAGUE_PLAYER_BASE + 8 * PLAYER_BLOCK_SIZE;  // 5480

// The single-team layout: a header of the name's first 20 bytes and the record's bytes 25-30.
constexpr size_t SINGLE_NAME_PART = 20;
constexpr size_t SINGLE_PLAYER_BASE = 26;  // also the size of the header

static_assert(TEAM_RECORD_SIZE == 31 && PLAYER_RECORD_SIZE == 37);
static_assert(LEAGUE_FILE_SIZE == 5480);
static_assert(SINGLE_PLAYER_BASE == SINGLE_NAME_PART + (TEAM_RECORD_SIZE - 25));

// The slots: team slots 0-7 are the inbuilt teams of the main file, 8-23 the custom teams, one
// file each; every team has 16 player slots.
constexpr uint8_t INBUILT_TEAMS = 8;
constexpr uint8_t TEAM_SLOTS = 24;
constexpr uint8_t PLAYER_SLOTS = 16;
// The main file and the sixteen custom team files.
constexpr int GAME_FILES = 17;

constexpr const char* MAIN_FILE = "stat.qvd";
constexpr const char* TEAM_DIR = "team/";

// The game file (0 the main file, 1-16 custom team file N) that holds a team slot, and the
// number of the team's record inside it.
int file_of_team(int team);
int record_of_team(int team);
// A game file's name inside the game directory: "stat.qvd", "team/team3.tm".
std::string game_file_name(int file);

// Whether a file of this many bytes is in the league layout.
inline bool league_layout(int64_t length) {
    return length > SINGLE_TEAM_MAX;
}
// How many bytes of a team's name a file of this length stores.
inline size_t team_name_part(int64_t length) {
    return league_layout(length) ? LEAGUE_NAME_PART : SINGLE_NAME_PART;
}

// Where a record lies in a file of a given length: its first byte and how many bytes it takes
// (a single-team header is 26 of the team record's 31).
struct record_place {
    int64_t offset = 0;
    size_t size = 0;
};

// False when the layout has no such record: a file in the single-team layout holds record 0
// only, and a player slot is 0-15.
bool team_place(int64_t length, int record, record_place& at);
bool player_place(int64_t length, int record, int player, record_place& at);

// How much of a record a file of the given length holds.
enum class record_extent : uint8_t {
    whole,       // every byte
    beyond_end,  // none: the file ends before the record begins
    cut,         // some: the file ends inside the record
};
record_extent extent_of(const record_place& at, int64_t length);

// A team record as a file of the league layout (or not) stores it: the name part and bytes
// 25-30. out takes record_place's size bytes.
void team_to_file(const TEAM_STRUCT& team, bool league, unsigned char* out);
// The other way. In the single-team layout only 20 bytes of the name are stored: the rest
// comes back zero, and a stored name of exactly 20 characters ends there.
TEAM_STRUCT team_from_file(const unsigned char* in, bool league);
