// The team and player records, byte for byte as the game's files hold them, and the names of
// their coded fields.
#pragma once

#include <cstddef>
#include <cstdint>

// A team: 31 bytes.
struct TEAM_STRUCT {
    char name[25];     //  0: the team's name; a zero byte ends it unless it fills the field
    char abbr[3];      // 25: the abbreviation, up to three characters
    uint8_t padding1;  // 28: no meaning; never part of the abbreviation
    uint8_t emblem;    // 29: emblem number, 0-15
    uint8_t padding2;  // 30: no meaning
};

// A player: 37 bytes.
struct PLAYER_STRUCT {
    char name[25];            //  0: the player's name, ended like a team's
    uint8_t fielding_pos;     // 25: index into FIELDING_POS, 0-12
    uint8_t zero_pad1;        // 26: no meaning
    uint8_t bowler_type;      // 27: bowling style flags, named by bowl_type
    uint8_t keeper : 1;       // 28 bit 0: 1 for a keeper
    uint8_t player_type : 2;  // 28 bits 1-2: named by player_type
    uint8_t handedness : 1;   // 28 bit 3: 0 right-handed, 1 left-handed
    uint8_t zero_pad2 : 4;    // 28 bits 4-7: no meaning, never changed
    uint8_t speed;            // 29: skills, 0-10 each
    uint8_t acceleration;     // 30
    uint8_t stamina;          // 31
    uint8_t precision;        // 32
    uint8_t strength;         // 33
    uint8_t batting;          // 34
    uint8_t bowling;          // 35
    uint8_t fielding;         // 36
};

static_assert(sizeof(TEAM_STRUCT) == 31, "a team record is 31 bytes");
static_assert(sizeof(PLAYER_STRUCT) == 37, "a player record is 37 bytes");
static_assert(offsetof(TEAM_STRUCT, emblem) == 29);
static_assert(offsetof(PLAYER_STRUCT, speed) == 29);
static_assert(offsetof(PLAYER_STRUCT, fielding) == 36);

// The working records: the selected team and player while a key is handled.
extern TEAM_STRUCT Team;
extern PLAYER_STRUCT Player;

// How many fielding positions have names.
constexpr uint8_t FIELDING_POS_COUNT = 13;
// The names of the fielding positions, indexed by fielding_pos.
extern const char FIELDING_POS[FIELDING_POS_COUNT][20];

// The name of a bowler_type byte.
const char* bowl_type(uint8_t type);
// The name of a player_type field (bits 1-2 of byte 28, shifted down).
const char* player_type(uint8_t type);

// The length of a text field's text: up to its first zero byte or the end of the field.
size_t field_length(const char* field, size_t size);

// The length of a name's text, as printf's "%.*s" takes it: a name may fill its field with no
// zero byte after it.
inline int name_length(const char (&name)[25]) {
    return static_cast<int>(field_length(name, sizeof name));
}
