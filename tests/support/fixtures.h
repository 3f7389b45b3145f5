// Game files for tests, built byte by byte, and a way to run the editor on them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/records.h"
#include "editor/editor.h"
#include "support/script.h"

using bytes = std::vector<unsigned char>;

TEAM_STRUCT make_team(const std::string& name, const std::string& abbr = "", uint8_t emblem = 0);
PLAYER_STRUCT make_player(const std::string& name);

// A main file of 5480 bytes in the league layout, with the given teams in slots 0 onwards and
// each team's players; everything else zero.
bytes league_file(const std::vector<TEAM_STRUCT>& teams,
                  const std::vector<std::vector<PLAYER_STRUCT>>& players = {});
// A custom team file in the single-team layout: the 26-byte header and the players.
bytes custom_file(const TEAM_STRUCT& team, const std::vector<PLAYER_STRUCT>& players = {});

// The text followed by blanks up to width characters; a longer text stays whole.
std::string padded(const std::string& text, size_t width);

// The path buffers that the editor reserves at start-up, for tests that call the data store or
// the painters directly.
class path_buffers {
   public:
    path_buffers();
    ~path_buffers();
    path_buffers(const path_buffers&) = delete;
    path_buffers& operator=(const path_buffers&) = delete;
};

// Runs the editor in dir with the key script, and calls check once the editor has handled every
// key of it and waits for the next. A run that ends before that fails the test.
void run_editor_and_check(const std::string& dir, key_script script, std::function<void()> check);

// Row 24 of the screen is painted by nothing, which lets a terminal of 24 rows show the editor
// by leaving it out. Where the console's row 24 is not blank in light grey on black, in words;
// empty when it is. Every run of the editor below checks it at each look for a key, waiting or
// not (the terminal may show the screen at any of them), and after the exit, and fails the
// test if it is not.
std::string row_24_painted();

// Runs the editor in dir with the key script; returns its exit status.
int run_editor(const std::string& dir, key_script script,
               std::function<void(int delivered)> on_wait = {});

// The same, with the options given, and what the run leaves to tell in report.
int run_editor_reporting(const std::string& dir, key_script script, const editor_options& options,
                         run_report& report, std::function<void(int delivered)> on_wait = {});
