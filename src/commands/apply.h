// Writing what an import or a restore works out: every changed file in one transaction of the
// data layer, with the backup before it, told on standard error.
#pragma once

#include <string>

#include "commands/game.h"

// What made a write: the journal and the backup run record it.
enum class write_kind : uint8_t { import, restore };

// Writes the files of after that differ from before (the game as it was read) as one
// transaction, after a backup run unless backup is false. A failure is told on standard error
// as program, ending with what became of the game's files; the exit status is returned: 0 when
// written, 1 when nothing was written or what was written was put back, 128 + N after signal
// N (which puts back what was written too). On success nothing is told, and backups gets the
// backup run's folder as a path to show (empty without one).
int write_changes(const char* program, const game& before, const game& after, write_kind kind,
                  bool backup, std::string& backups);

// write_changes, then on success "program: SUMMARY written; backups in FOLDER".
int write_game(const char* program, const game& before, const game& after, const char* kind,
               bool backup, const std::string& summary);
