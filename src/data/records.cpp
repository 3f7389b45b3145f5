// The working records and the names of the coded player fields.
#include "data/records.h"

#include <cstring>

// Edits change these two shared records in place; the functions below turn coded fields into words
// and measure text.
TEAM_STRUCT Team;
PLAYER_STRUCT Player;

const char FIELDING_POS[FIELDING_POS_COUNT][20] = {
    "Keeper",   "Slip",  "Cover",   "Short Leg", "Mid Wicket",    "Gully",     "Square Leg",
    "Fine Leg", "Point", "Mid Off", "Mid On",    "Silly Mid Off", "Third Man",
};

const char* bowl_type(uint8_t type) {
    // The first match wins, so 0x12 is Fast, not Leg Spin; bowling_place must keep this same
    // order.
    if ((type & 0x40) && (type & 0x02)) return "Speed";
    if (type & 0x02) return "Fast";
    if (type & 0x10) return "Leg Spin";
    if (type & 0x20) return "Off Spin";
    if (type & 0x01) return "Medium";
    return "All Round Spin";
}

const char* player_type(uint8_t type) {
    if ((type & 0x01) && (type & 0x02)) return "All rounder";
    if (type & 0x02) return "Batsman";
    // Both 0 and 1 end here.
    return "Bowler";
}

size_t field_length(const char* field, size_t size) {
    // The search stops at size, so an abbr filled with three characters gives 3.
    const void* end = std::memchr(field, 0, size);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - field) : size;
}
