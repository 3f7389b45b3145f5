// Reading and writing one team or player record at a time in the main file and the custom
// team files.
#pragma once

#include <cstddef>
#include <cstdint>

// Path buffers, reserved and filled by the editor at start-up: the main file's path, and room
// for the path of any custom team file, formatted anew on every access.
extern char* main_filename;
extern char* custom_filename;

constexpr const char* DIR_PREFIX = "./";
constexpr const char* MAIN_FILE = "stat.qvd";
constexpr const char* TEAM_DIR = "team/";
// The length of the longest custom team path, "./team/team16.tm", with its zero byte.
constexpr size_t CUSTOM_FILENAME_SIZE = 17;

// Team slots 0-7 are the inbuilt teams of the main file, 8-23 the custom teams.
constexpr uint8_t INBUILT_TEAMS = 8;
constexpr uint8_t TEAM_SLOTS = 24;
constexpr uint8_t PLAYER_SLOTS = 16;

// Each returns 1 on success and 0 on failure. A read that fails leaves its working record as it
// was; a write that fails may have written part of its record.
uint8_t read_team(uint8_t team);
uint8_t read_player(uint8_t team, uint8_t player);
uint8_t write_team(uint8_t team);
uint8_t write_player(uint8_t team, uint8_t player);

// Why the last write that returned 0 failed: the system's error number, or 0 when the file is
// too short to hold that record's slot (a main file of 1000 bytes or less holds team 0 only).
extern int write_error;
