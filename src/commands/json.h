// The league as JSON (RFC 8259): {"format": "crease-league", "version": 1, "teams": [...]}, each
// team with its fields and its "players", each player with the same fields as a CSV row. The
// schema is doc/crease-league.schema.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/columns.h"

// The JSON text of the rows (one row per player slot, the team's fields repeated on each, as
// export makes them): a team or player whose cells are all empty is left with its slot alone.
std::string league_json(const std::vector<output_row>& rows);

// Reads a league from JSON into rows as the CSV reader gives them: one row for each team's own
// fields and one for each player, every cell with the line of its value. Every fault found goes
// into errors. Never stops the program, whatever the bytes.
std::vector<input_row> parse_league_json(std::string_view text, std::vector<input_error>& errors);
