// The league as CSV (RFC 4180): a header line, one line per player slot, CRLF line ends, UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/columns.h"

// The CSV text of the rows, with a byte order mark first when bom is set, so that spreadsheet
// programs read the names as UTF-8. A cell that starts with '=', '+', '-', '@', a tab or a
// carriage return, perhaps after apostrophes, gets one more apostrophe in front, so that no
// spreadsheet takes it for a formula; the reader takes that one off again.
std::string league_csv(const std::vector<output_row>& rows, bool bom);

// Reads CSV as export writes it or as a spreadsheet saves it again: with or without the byte
// order mark, CRLF or LF line ends, ';' or a tab in place of ',' (taken from the header line),
// the columns in any order and any of them left out but team_slot. A header name counts in any
// case and with blanks around it; a column that the header names but no league has (a total
// the user added, the index column that pandas writes) is left out, and its name put in
// left_out. Every fault found goes into errors; the rows come back only for the lines that
// hold none. An empty cell keeps what the files hold, as input_cell says.
std::vector<input_row> parse_league_csv(std::string_view text, std::vector<input_error>& errors,
                                        std::vector<std::string>* left_out = nullptr);

// What a spreadsheet turns a text into when it reads a CSV cell as a value.
enum class retype_kind : uint8_t {
    number,       // "007" -> "7", "123456789012345678" -> "1.23456789012346E+017"
    date,         // "1/2" -> "2026/01/02"
    time,         // "12:30" -> "12:30:00"
    percentage,   // "50%" -> "0.5"
    amount,       // "$100" -> "100"
    formula,      // "=SUM(A1:A3)" -> "2"
    quoted_text,  // "'quoted" -> "quoted"
    boolean,      // "True" -> "TRUE"
    missing,      // pandas: "NA", "null", "#N/A" -> ""
};

// The kind in a message: "a number", "a date", ...
const char* retype_name(retype_kind kind);

// Whether a name's new text looks like what a spreadsheet makes of its old text, where the old
// one is something that a spreadsheet retypes (a number that it writes otherwise, a date, a
// time, a percentage, an amount, a true/false word, a formula, a text after an apostrophe, a
// word that pandas reads as a missing value) and the new one is what comes of it (a number,
// a date, a time, ..., the formula's result, the text without its apostrophe, an empty cell).
// The kind is set when it does. A new text that no spreadsheet makes of the old one, as "Bond"
// of "007", is the user's.
bool looks_retyped(std::string_view old_text, std::string_view new_text, retype_kind& kind);

// The error for a name that looks retyped: "007" became "7", as a spreadsheet rewrites a
// number; set the column to Text, use the .xlsx export, or pass --accept-retyped
std::string retyped_error(std::string_view old_text, std::string_view new_text, retype_kind kind);
