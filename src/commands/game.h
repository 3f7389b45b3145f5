// The game's data files held whole in memory, and the team and player records in them by slot,
// placed by the same layout rules as the editor's own reads and writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "data/layout.h"
#include "data/records.h"

struct game_file {
    std::string name;  // relative to the game directory: "stat.qvd", "team/team3.tm"
    bool present = false;
    std::vector<unsigned char> bytes;
    unsigned mode = 0666;  // for a file that a write makes: its permission bits, before the umask
};

struct game {
    std::string dir;  // the game directory as given, or "" for the current one
    game_file files[GAME_FILES];
};

// The path of a game file, for opening it and for messages: "stat.qvd" in the current directory,
// "DIR/stat.qvd" in another.
std::string game_path(const game& g, int file);

// Reads every game file. False, with the reason in error, when a file that is there cannot be
// read; a missing file is no failure.
bool load_game(const std::string& dir, game& g, std::string& error);

// Where a record lies in a file of the given length, as the editor reads it; false when the
// layout holds no such record at all (team slots 1-7 of a short main file).
bool team_offset(size_t length, int record, size_t& offset);
bool player_offset(size_t length, int record, int player, size_t& offset);

// Whether the file holds a record (player -1 for the team's) only in part: it ends inside it.
// Such a record is never written, as the editor never writes one: its zeros would replace the
// bytes that the file has.
bool record_cut(const game_file& file, int record, int player);

// Takes a record out of a file's bytes. False when the file is absent, the layout does not hold
// the record, or the file ends before the record's last byte. A team in the single-team layout
// comes back with bytes 20-24 of its name zero.
bool get_team(const game_file& file, int record, TEAM_STRUCT& team);
bool get_player(const game_file& file, int record, int player, PLAYER_STRUCT& player_record);

// Puts a record into a file's bytes, as the editor writes it: the team's name part and bytes
// 25-30; the player's 37 bytes, after zero bytes where the file ended before the record. A
// team put into an absent file makes it a 26-byte team header. False when the layout holds no
// such record.
bool put_team(game_file& file, int record, const TEAM_STRUCT& team);
bool put_player(game_file& file, int record, int player, const PLAYER_STRUCT& player_record);
