// The cells of one team or player: each field as the text an export holds (the details window's
// words for the coded fields), and a cell's text put back into a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/records.h"

// The longest names and abbreviation that the editor's text entry takes, and the ranges that
// its steps keep to.
constexpr size_t NAME_MOST = 19;
constexpr size_t ABBR_MOST = 2;
constexpr uint8_t MAX_SKILL = 10;
constexpr uint8_t MAX_EMBLEM = 15;
// The codes that the editor stores for the bowling types, in the order their names are tested.
constexpr uint8_t BOWLING_CODES[] = {0x42, 0x02, 0x10, 0x20, 0x01, 0x00};

// The codes that the editor stores for the player types: Bowler, Batsman, All rounder.
constexpr uint8_t PLAYER_TYPE_CODES[] = {0, 2, 3};

// What whole_number gives for a text that is no byte value.
constexpr int NOT_A_NUMBER = -1;
constexpr int OUT_OF_RANGE = -2;  // a whole number, but below 0 or above 255
constexpr int NOT_WHOLE = -3;     // a number with a fraction

// A byte value in a cell, blanks around it allowed. The forms are JSON's numbers, with a
// leading + and leading zeros taken too, as spreadsheets write them: "7", "+7", "007", "7.00",
// "0.7e1", "70E-1" are all 7. The value is worked out from the digits, never rounded.
int whole_number(std::string_view text);

// The text of a team column or a player column (columns.h) for a record.
std::string team_cell(const TEAM_STRUCT& team, int column);
std::string player_cell(const PLAYER_STRUCT& player, int column);

// Puts a cell's text into a record. A text that means what the record already holds keeps its
// bytes as they are, even a value outside the editor's ranges; only a changed value must be
// one that the editor could set. False, with the reason, for a text that fits no value.
bool apply_team_cell(TEAM_STRUCT& team, int column, const std::string& text, std::string& error);
bool apply_player_cell(PLAYER_STRUCT& player, int column, const std::string& text,
                       std::string& error);

// Whether two records hold the same value in a column's field: a name's text up to its zero
// byte, a code's or a skill's number. Bytes outside the field are not looked at.
bool same_team_field(const TEAM_STRUCT& a, const TEAM_STRUCT& b, int column);
bool same_player_field(const PLAYER_STRUCT& a, const PLAYER_STRUCT& b, int column);

// Copies a column's field into a record: a name's text and its zero byte, as text entry stores
// it (the rest of the field as `to` holds it), any other field whole.
void copy_team_field(TEAM_STRUCT& to, const TEAM_STRUCT& from, int column);
void copy_player_field(PLAYER_STRUCT& to, const PLAYER_STRUCT& from, int column);
