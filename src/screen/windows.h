// The editor's windows: their focus order, their fields, and where each lies on the 80 x 25
// screen (1-based columns and rows).
#pragma once

#include <cstdint>

// The focus index: the windows in the order that Left and Right step through.
constexpr uint8_t TEAM_LIST_WINDOW = 0;
constexpr uint8_t PLAYER_LIST_WINDOW = 1;
constexpr uint8_t PLAYER_DETAILS_WINDOW = 2;
constexpr uint8_t TEAM_DETAILS_WINDOW = 3;
constexpr uint8_t WINDOW_COUNT = 4;

// The fields of the two details windows, numbered as their rows: field i of the player details
// is in row PLAYER_DETAILS_FIRST_ROW + i.
constexpr uint8_t PLAYER_FIELD_COUNT = 14;
constexpr uint8_t TEAM_FIELD_COUNT = 3;

constexpr uint8_t PLAYER_FIELD_NAME = 0;
constexpr uint8_t PLAYER_FIELD_TYPE = 1;
constexpr uint8_t PLAYER_FIELD_HANDEDNESS = 2;
constexpr uint8_t PLAYER_FIELD_FIELDING_POS = 3;
constexpr uint8_t PLAYER_FIELD_KEEPER = 4;
constexpr uint8_t PLAYER_FIELD_BOWLING_TYPE = 5;
constexpr uint8_t PLAYER_FIELD_SPEED = 6;  // the eight skills follow, speed to fielding
constexpr uint8_t PLAYER_FIELD_FIELDING = 13;

constexpr uint8_t TEAM_FIELD_NAME = 0;
constexpr uint8_t TEAM_FIELD_ABBR = 1;
constexpr uint8_t TEAM_FIELD_EMBLEM = 2;

// Rows shared by the lists.
constexpr int HEADER_ROW = 2;
constexpr int FIRST_ITEM_ROW = 3;

// Team list: 21 of the 24 slots, scrolled so that the selected one is always in view.
constexpr int TEAM_LIST_COLUMN = 1;
constexpr int TEAM_LIST_WIDTH = 20;
constexpr uint8_t TEAM_LIST_ROWS = 21;  // rows 3-23

// Column 21, between the lists, belongs to neither window, and row 19 under the player list
// to no window in columns 22-25. A team name of more than 20 characters runs on over them, up
// to column 25, so the team list blanks them before each pass: column 21 of its rows and
// columns 21-25 of row 19.
constexpr int LIST_GAP_COLUMN = TEAM_LIST_COLUMN + TEAM_LIST_WIDTH;
constexpr int NAME_RUN_ON_WIDTH = 5;  // columns 21-25, as far as a 25-byte name reaches
constexpr int BELOW_PLAYER_LIST_ROW = 19;

// Player list: the 16 players of the selected team.
constexpr int PLAYER_LIST_COLUMN = 22;
constexpr int PLAYER_LIST_WIDTH = 25;

// Player details: header and 14 fields, columns 48-80.
constexpr int PLAYER_DETAILS_COLUMN = 48;
constexpr int PLAYER_DETAILS_WIDTH = 33;
constexpr int PLAYER_DETAILS_HEADER_ROW = HEADER_ROW;
constexpr int PLAYER_DETAILS_FIRST_ROW = 3;

// Team details: header and 3 fields, columns 22-58.
constexpr int TEAM_DETAILS_COLUMN = 22;
constexpr int TEAM_DETAILS_WIDTH = 37;
constexpr int TEAM_DETAILS_HEADER_ROW = 20;
constexpr int TEAM_DETAILS_FIRST_ROW = 21;

// The status line: a band in columns 2-78 of row 25, and the message field within it.
constexpr int STATUS_ROW = 25;
constexpr int STATUS_BAND_COLUMN = 2;
constexpr int STATUS_BAND_WIDTH = 77;  // columns 2-78
constexpr int MESSAGE_COLUMN = 3;
constexpr int MESSAGE_WIDTH = 74;  // columns 3-76
constexpr int MESSAGE_LAST_COLUMN = MESSAGE_COLUMN + MESSAGE_WIDTH - 1;
