// The cells of one team or player: each field as the text an export holds (the details window's
// words for the coded fields), and a cell's text put back into a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/records.h"

// The longest names and abbreviation that the editor's text entry takes, and the ranges that
// its steps keep to.
constexpr size_t NAME_MOST = 19;
constexpr size_t ABBR_MOST = 2;
constexpr uint8_t MAX_SKILL = 10;
constexpr uint8_t MAX_EMBLEM = 15;
// The codes that the editor stores for the bowling types, in the order their names are tested.
constexpr uint8_t BOWLING_CODES[] = {0x42, 0x02, 0x10, 0x20, 0x01, 0x00};

// A byte value written in decimal, with leading zeros or a fraction of zeros ("007", "7.00")
// taken; -1 when the text is no such number, -2 when it is above 255.
int whole_number(const std::string& text);

// The text of a team column or a player column (columns.h) for a record.
std::string team_cell(const TEAM_STRUCT& team, int column);
std::string player_cell(const PLAYER_STRUCT& player, int column);

// Puts a cell's text into a record. A text that means what the record already holds keeps its
// bytes as they are, even a value outside the editor's ranges; only a changed value must be
// one that the editor could set. False, with the reason, for a text that fits no value.
bool apply_team_cell(TEAM_STRUCT& team, int column, const std::string& text, std::string& error);
bool apply_player_cell(PLAYER_STRUCT& player, int column, const std::string& text,
                       std::string& error);
