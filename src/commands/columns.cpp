// The column names of an exported league.
#include "commands/columns.h"

// Holds the names of the columns and answers what kind of column a number stands for. A name's
// place in this table is its column number, so the table has to keep the order of the COL_
// constants. header_column tidies a header cell and leaves the search to column_of, and the last
// two functions build the errors for input beyond the league's limits.
const char* const COLUMN_NAMES[COLUMN_COUNT] = {
    "team_slot",    "team_name",  "team_abbr",    "team_emblem", "player_slot",  "name",
    "player_type",  "handedness", "fielding_pos", "keeper",      "bowling_type", "speed",
    "acceleration", "stamina",    "precision",    "strength",    "batting",      "bowling",
    "fielding",     "team_raw",   "raw",
};

// The match is exact, case included; -1 means that no column has the name.
int column_of(const std::string& name) {
    for (int column = 0; column < COLUMN_COUNT; ++column)
        if (name == COLUMN_NAMES[column]) return column;
    return -1;
}

int header_column(const std::string& name) {
    size_t from = name.find_first_not_of(" \t");
    if (from == std::string::npos) return -1;
    // A character other than a blank was found above, so the search from the end can't fail: "
    // Team_Name " becomes "Team_Name" and then "team_name".
    std::string lower = name.substr(from, name.find_last_not_of(" \t") - from + 1);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return column_of(lower);
}

bool is_team_column(int column) {
    return column == COL_TEAM_NAME || column == COL_TEAM_ABBR || column == COL_TEAM_EMBLEM ||
           column == COL_TEAM_RAW;
}

bool is_player_column(int column) {
    // The range relies on the player's columns being numbered without a gap from the name to the
    // last skill; the raw column lies outside it and is named apart.
    return (column >= COL_NAME && column < END_SKILLS) || column == COL_RAW;
}

bool is_number_column(int column) {
    // The coded columns are left out, though their cells may hold a number too, because an export
    // writes most of their values as words.
    return column == COL_TEAM_SLOT || column == COL_PLAYER_SLOT || column == COL_TEAM_EMBLEM ||
           (column >= FIRST_SKILL && column < END_SKILLS);
}

input_error too_many_rows(int line) {
    // The column is left empty because the error concerns the row as a whole.
    return {line, "",
            "more than " + std::to_string(MOST_ROWS) +
                " rows: a league has at most 384 player rows (24 teams of 16), and nothing after "
                "this line is read"};
}

input_error cell_too_long(int line, const std::string& column, size_t length) {
    return {line, column,
            "the cell holds " + std::to_string(length) + " bytes; no cell of a league holds more " +
                "than " + std::to_string(MOST_CELL_BYTES)};
}
