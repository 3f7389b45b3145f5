// The commands beside the editor: export, import, check and restore, each run from the command
// line as "crease COMMAND [OPTION]... [GAME_DIR]".
#pragma once

#include <getopt.h>

// A bad option or argument, or files that cannot be used at all.
constexpr int EXIT_USAGE = 2;

// True when the word names a command.
bool is_command(const char* word);

// Runs the command named by argv[0] with the rest of argv as its options and operands, and
// returns the program's exit status.
int run_command(int argc, char** argv);

// The end of --help or --version: 0 when everything reached standard output, else 1 with a
// message naming the reason (a full disk, a closed pipe).
int finish_stdout(const char* program);

// Parses the next option, as getopt_long does but telling a bad one itself, with the user's
// bytes made safe to print; '?' then.
int next_option(int argc, char** argv, const char* short_options, const option* long_options);

// Prints the message, when there is one, and the line that points to --help; returns
// EXIT_USAGE.
int usage_error(const char* program, const char* message);
