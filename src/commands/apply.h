// Writing what an import or a restore works out: every changed file in one transaction of the
// data layer, with the backup before it, told on standard error.
#pragma once

#include <string>

#include "commands/game.h"

// Writes the files of after that differ from before (the game as it was read) as one
// transaction, after a backup run unless backup is false. Tells the outcome on standard error
// as program, and returns the exit status: 0 when written, 1 when nothing was written or what
// was written was put back, 128 + N after signal N, which puts back what was written too.
// summary is what the success line says was written ("2 changes in 1 file").
int write_game(const char* program, const game& before, const game& after, const char* kind,
               bool backup, const std::string& summary);
