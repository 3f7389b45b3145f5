// The league as CSV (RFC 4180): a header line, one line per player slot, CRLF line ends, UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/columns.h"

// The CSV text of the rows, with a byte order mark first when bom is set, so that spreadsheet
// programs read the names as UTF-8.
std::string league_csv(const std::vector<output_row>& rows, bool bom);

// Reads CSV as export writes it or as a spreadsheet saves it again: with or without the byte
// order mark, CRLF or LF line ends, ';' in place of ',' (taken from the header line), the
// columns in any order and any of them left out but team_slot. Every fault found goes into
// errors; the rows come back only for the lines that hold none.
std::vector<input_row> parse_league_csv(std::string_view text, std::vector<input_error>& errors);
