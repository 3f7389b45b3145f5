// The league as an Office Open XML workbook (.xlsx), for spreadsheet users: written by export
// with the text columns as Text cells, and read back by import.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/columns.h"

// The bytes of a workbook of the rows: a sheet League with the header and one row per player
// slot, its text columns Text cells, its numbers number cells, drop-down lists on the code
// columns and whole-number rules on the skills and the emblem, then a sheet About that tells
// how to import it. The workbook is made in a temporary file in TMPDIR (or /tmp), which is
// removed again. False, with the reason, when that file cannot be written.
bool league_xlsx(const std::vector<output_row>& rows, std::string& bytes, std::string& error);

// True for bytes that start as a zip archive does. A workbook is one; any other is no text
// that the CSV or JSON readers could take either, so it goes to parse_league_xlsx, which tells
// what is wrong with it.
bool looks_like_xlsx(std::string_view bytes);

// Reads the first sheet of a workbook as parse_league_csv reads CSV: the first row that holds
// anything is the header, which names the columns; each row below that holds anything is a row,
// its line the sheet's row number. A number, date or true/false cell in a text column is an
// error, naming the row and the column, and so is a date or an error value in any column; a
// number cell in a number column gives its number as text (7 and 7.0 give "7"). A workbook that
// cannot be read (a damaged zip, no xl/workbook.xml, a part that is not well-formed XML, parts
// that unpack to more than 64 MiB, or more than 100000 cells) gives one error on line 0 and no
// rows. The header's names are taken as CSV's are, whatever their case and the blanks around
// them; a column of another name is left out, and named in left_out when that is given.
std::vector<input_row> parse_league_xlsx(std::string_view bytes, std::vector<input_error>& errors,
                                         std::vector<std::string>* left_out = nullptr);
