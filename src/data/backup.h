// Backups of the game's files, taken before a run first writes to each of them.
//
// Layout, below the game directory:
//
//   .crease/backups/RUN/            one folder per run that wrote something
//   .crease/backups/RUN/MANIFEST    what the run backed up, one file a line
//   .crease/backups/RUN/PATH        a copy of each file as it stood before the run's first
//                                   write to it, at its path inside the game directory
//                                   (stat.qvd, team/team3.tm)
//
// RUN is the time the folder was made, in UTC, as YYYYMMDD-HHMMSS, so that names sort by time;
// another run in the same second takes YYYYMMDD-HHMMSS-0001, the next -0002, and so on, one past
// the highest there. A folder is never reused or overwritten. Only the newest BACKUP_RUNS_KEPT
// folders whose names have that form are kept: once a new one holds its first backup, the older
// ones go, but never the run's own. Nothing else there is touched.
//
// MANIFEST is text: a first line "crease-backup 1", then one line per file in the order they
// were taken, "copied PATH" for a file copied into the folder, or "absent PATH" for a file that
// did not exist before the run made it. PATH is relative to the game directory, with "/"
// between its parts, and runs to the end of the line. To restore a run, put each copied file
// back and remove each absent one. A copy is complete and synced before its line is added, and
// the manifest is replaced whole (written beside, synced, renamed), so a line never names a
// partial copy.
//
// A program that writes game files starts a run with backup_start, calls backup_file (or, for a
// file it has just created, backup_absent) before its first write to each file and writes
// nothing when that fails, and at its end tells the user backup_folder when it is not empty.
#pragma once

#include <string>
#include <vector>

constexpr int BACKUP_RUNS_KEPT = 20;
constexpr const char* BACKUP_DIR = ".crease/backups";
constexpr const char* BACKUP_MANIFEST = "MANIFEST";

// One run's backups. The folder is made only with the first backup, so a run that writes
// nothing leaves nothing behind.
struct backup_entry {
    std::string path;  // inside the game directory
    bool absent;       // recorded as not existing, rather than copied
};

struct backup_run {
    std::string game_dir;             // the game directory the paths are relative to
    std::string folder;               // the run's folder below game_dir; empty until made
    std::vector<backup_entry> files;  // what the run has taken, in the order taken
};

// Starts a run for the game directory (an absolute path, or "." for the current directory).
// Touches no file.
void backup_start(backup_run& run, const std::string& game_dir);

// Takes the file at path (inside the game directory; a leading "./" is dropped) before the
// run's first write to it: copies it, or records it as absent when it does not exist. A file
// already taken in this run is left as it was taken. Returns 0, or the error number of what
// failed, with what failed in words in error (a copy that failed is removed again, and so is a
// folder that this call made and that holds no backup).
int backup_file(backup_run& run, const std::string& path, std::string& error);

// Records path as absent, for a file that the caller has just created and not yet written.
int backup_absent(backup_run& run, const std::string& path, std::string& error);

// The run's folder as a path to show the user (game_dir joined with the folder), or empty when
// the run has made no backup.
std::string backup_folder(const backup_run& run);

// Removes the run's folder and all in it, and starts the run again: for a run that must not
// stand half made. Best effort: what cannot go stays.
void backup_discard(backup_run& run);

// Whether a name is one that this module gives a run's folder (and the only kind it prunes).
bool is_backup_run_name(const std::string& name);
