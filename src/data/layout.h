// Where the records lie in the game's files: the two layouts, chosen by a file's length.
//
//   single-team layout (SINGLE_TEAM_MAX bytes or less): a 26-byte header holding bytes 0-19 of
//     the name and abbr..padding2, then player p at 26 + 37 * p. Only record index 0 exists.
//   league layout (longer): team record k at 31 * k, the players of team k at
//     744 + 592 * k + 37 * p.
#pragma once

#include <cstddef>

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
