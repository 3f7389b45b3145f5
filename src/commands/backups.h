// The backup runs below GAME_DIR/.crease/backups/, as the editor keeps them: one folder per run,
// named by its time in UTC (YYYYMMDD-HHMMSS, then -0001 ... for more runs in the same second),
// holding a copy of each file at its path in the game directory and a MANIFEST that lists
// "copied PATH" or "absent PATH" for each, after a first line "crease-backup 1". The newest 20
// runs are kept. The editor makes them (data/backup.h); so do import and restore, through it.
#pragma once

#include <string>
#include <vector>

struct backup_item {
    std::string path;  // inside the game directory: "stat.qvd", "team/team3.tm"
    bool absent = false;
};

// Takes a new run of the files at the paths (inside the game directory, "" for the current
// one): copies those that exist and records the others as absent. The run's folder goes into
// folder. False, with the reason, when the run cannot be made whole; nothing is left of it then.
bool take_backup(const std::string& game_dir, const std::vector<std::string>& paths,
                 std::string& folder, std::string& error);

// The names of the runs, oldest first, into runs: none when there is no backup folder. False,
// with the reason, when the folder is there but cannot be read to its end (a list with runs
// missing could name the wrong one as the newest).
bool list_runs(const std::string& game_dir, std::vector<std::string>& runs, std::string& error);

// What a run holds, from its manifest.
bool read_manifest(const std::string& game_dir, const std::string& run,
                   std::vector<backup_item>& items, std::string& error);

// The folder of a run, for messages and for reading the copies.
std::string run_folder(const std::string& game_dir, const std::string& run);
