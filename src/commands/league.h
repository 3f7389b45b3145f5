// The league between the game's files and the rows of an export: the rows that export writes,
// and the files that an import of rows would leave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/columns.h"
#include "commands/game.h"

// One row per player slot of every team slot (only_team -1) or of one (0-23), in slot order. A
// team or player that its file does not hold has empty cells.
std::vector<output_row> export_rows(const game& g, int only_team);

// How the raw and team_raw columns count. merge: they are what the export saw, so a cell that
// still holds its value there is no change and keeps what the file holds now, a cell that
// differs is written, and a field that both the table and the file changed since, to different
// values, is a conflict. overwrite: they are the records as the import leaves them, with the
// named cells on top. A row without them is judged against the file in either way.
enum class import_mode : uint8_t { merge, overwrite };

struct import_plan {
    game after;                        // the files as the import leaves them
    std::vector<std::string> changes;  // "slot 3 player 5 batting: 4 -> 7", one per field
    std::vector<int> changed_files;    // the files whose bytes change, main file first
    int conflicts = 0;                 // fields in conflict, each told in the errors too
};

// Works out what the rows would do to the game's files, checking everything first: slots,
// duplicate rows, every cell's value, conflicts, and whether its file can hold each record that
// changes. With refuse_retyped (for CSV, which a spreadsheet reads as values), a changed name
// or abbreviation that looks like a spreadsheet's rewrite of the one it replaces (csv.h,
// looks_retyped) is an error too. Every fault goes into errors; the plan is only good when
// there is none.
import_plan plan_import(const game& now, const std::vector<input_row>& rows, import_mode mode,
                        std::vector<input_error>& errors, bool refuse_retyped = false);
