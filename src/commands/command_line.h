// What the commands share on the command line: their names in messages, the game directory
// operand, and the reading of the game's files.
#pragma once

#include <getopt.h>

#include <string>

#include "commands/game.h"

// Each command's entry, with argv[0] set to "crease COMMAND" for getopt's messages.
int export_command(int argc, char** argv);
int import_command(int argc, char** argv);
int check_command(int argc, char** argv);
int restore_command(int argc, char** argv);

// Makes the next next_option start afresh, for a command's own options.
void start_options();

// Prints a message for the program ("crease export: ...").
void complain(const char* program, const std::string& message);

// The game directory from the operands left at argv[first]: "" for none, the operand for one.
// False, with the usage error told, when there are more, or when the one given is no directory
// that can be listed; or when recover_first stops the command.
bool game_dir_operand(const char* program, int argc, char** argv, int first, std::string& dir);

// Puts back what an interrupted change of more than one record left (a crash, a power cut)
// before anything else, and tells it. False when a change was left that cannot be put back,
// told: then only a command that only reads goes on. game_dir_operand calls it.
bool recover_first(const char* program, const std::string& dir);

// Reads the game's files; false, with a message, when one cannot be read or the directory holds
// none of them.
bool load_game_files(const char* program, const std::string& dir, game& g);
