// The commands' names for the backup runs below GAME_DIR/.crease/backups/, kept while restore
// and import move to the data layer's own (data/backup.h), which each of them forwards to.
#pragma once

#include <string>
#include <vector>

#include "data/backup.h"

// Takes a new run of the files at the paths (inside the game directory, "" for the current
// one), made by by: copies those that exist and records the others as absent. The run's folder
// goes into folder, and the run is ended. False, with the reason, when the run cannot be made
// whole; nothing is left of it then.
bool take_backup(const std::string& game_dir, const std::vector<std::string>& paths,
                 std::string& folder, std::string& error, backup_maker by);
// The same, for a run whose manifest says the editor made it.
bool take_backup(const std::string& game_dir, const std::vector<std::string>& paths,
                 std::string& folder, std::string& error);

// backup_list_runs.
bool list_runs(const std::string& game_dir, std::vector<std::string>& runs, std::string& error);

// What a run holds, from its manifest: backup_read_manifest's items.
bool read_manifest(const std::string& game_dir, const std::string& run,
                   std::vector<backup_item>& items, std::string& error);

// The folder of a run, for messages.
std::string run_folder(const std::string& game_dir, const std::string& run);
