// The columns of an exported league, shared by the CSV and JSON forms: one row per player slot,
// with its team's fields repeated on it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

enum column_id {
    COL_TEAM_SLOT,
    COL_TEAM_NAME,
    COL_TEAM_ABBR,
    COL_TEAM_EMBLEM,
    COL_PLAYER_SLOT,
    COL_NAME,
    COL_PLAYER_TYPE,
    COL_HANDEDNESS,
    COL_FIELDING_POS,
    COL_KEEPER,
    COL_BOWLING_TYPE,
    COL_SPEED,
    COL_ACCELERATION,
    COL_STAMINA,
    COL_PRECISION,
    COL_STRENGTH,
    COL_BATTING,
    COL_BOWLING,
    COL_FIELDING,
    COL_TEAM_RAW,
    COL_RAW,
    COLUMN_COUNT
};

// The header names, in the order that export writes them.
extern const char* const COLUMN_NAMES[COLUMN_COUNT];

// The column of a header name, or -1.
int column_of(const std::string& name);
// The column of a CSV header's name, which a spreadsheet user may have typed again: blanks
// around it and the case of its letters do not count ("Batting", " batting"). Or -1.
int header_column(const std::string& name);

// The team's columns, and the player's.
bool is_team_column(int column);
bool is_player_column(int column);
// Columns that hold a number when the file's value has no word: slots, emblem, skills.
bool is_number_column(int column);
// The first and one past the last of the eight skills.
constexpr int FIRST_SKILL = COL_SPEED;
constexpr int END_SKILLS = COL_FIELDING + 1;

// One exported row: every cell as text, empty where the slot holds nothing.
using output_row = std::array<std::string, COLUMN_COUNT>;

// One cell of an input: given or not, its text, and the line it came from. An empty cell keeps
// what the files hold, in every column; only a text that the input says is empty (JSON's "")
// empties a name.
struct input_cell {
    bool given = false;
    bool empties = false;
    std::string text;
    int line = 0;
};

struct input_row {
    int line = 0;
    std::array<input_cell, COLUMN_COUNT> cells;
};

// A fault in an input file, told as "FILE:LINE: column: what".
struct input_error {
    int line = 0;
    std::string column;
    std::string what;
};

// The bounds of an input, far above what any league needs, so that no input can take much
// memory: rows that are not blank (a league has 384 player rows and 24 team rows), and the
// bytes of a cell (a raw cell takes 110).
constexpr size_t MOST_ROWS = 1000;
constexpr size_t MOST_CELL_BYTES = 1024;

// The error for the row after the last that is kept.
input_error too_many_rows(int line);
// The error for a cell longer than MOST_CELL_BYTES.
input_error cell_too_long(int line, const std::string& column, size_t length);
