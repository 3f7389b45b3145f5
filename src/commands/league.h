// The league between the game's files and the rows of an export: the rows that export writes,
// and the files that an import of rows would leave.
#pragma once

#include <string>
#include <vector>

#include "commands/columns.h"
#include "commands/game.h"

// One row per player slot of every team slot (only_team -1) or of one (0-23), in slot order. A
// team or player that its file does not hold has empty cells.
std::vector<output_row> export_rows(const game& g, int only_team);

struct import_plan {
    game after;                        // the files as the import leaves them
    std::vector<std::string> changes;  // "slot 3 player 5 batting: 4 -> 7", one per field
    std::vector<int> changed_files;    // the files whose bytes change, main file first
};

// Works out what the rows would do to the game's files, checking everything first: slots,
// duplicate rows, every cell's value, and whether its file can hold each record that changes.
// Every fault goes into errors; the plan is only good when there is none.
import_plan plan_import(const game& now, const std::vector<input_row>& rows,
                        std::vector<input_error>& errors);
