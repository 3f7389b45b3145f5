// Backups of the game's files, taken before a run first writes to each of them, and read back.
//
// Layout, below the game directory:
//
//   .crease/backups/RUN/            one folder per run that wrote something
//   .crease/backups/RUN/MANIFEST    what the run backed up, one file a line
//   .crease/backups/RUN/PATH        a copy of each file as it stood before the run's first
//                                   write to it, at its path inside the game directory
//                                   (stat.qvd, team/team3.tm), with the file's permission bits
//
// RUN is the time the folder was made, in UTC, as YYYYMMDD-HHMMSS, so that names sort by time;
// another run in the same second takes YYYYMMDD-HHMMSS-0001, the next -0002, and so on, one past
// the highest there. A folder is never reused or overwritten.
//
// MANIFEST is text: a first line "crease-backup 2", a second line "by editor", "by import" or
// "by restore" (the program that made the run), then one line per file in the order they were
// taken, "copied PATH" for a file copied into the folder, or "absent PATH" for a file that did
// not exist before the run made it. PATH is relative to the game directory, with "/" between
// its parts, and runs to the end of the line. Runs made before the maker was kept have a first
// line "crease-backup 1" and no "by" line; both are read. To restore a run, put each copied
// file back and remove each absent one. A copy is complete and synced before its line is
// added, and the manifest is replaced whole (written beside, synced, renamed, the folder
// synced), so a line never names a partial copy.
//
// Nothing inside .crease is ever reached through a symbolic link: every name there is opened
// relative to its folder's descriptor and without following a link. When .crease or
// .crease/backups is a link, or not a folder, no backup is made (so the caller writes nothing),
// and the runs are not listed or read.
//
// A real run is a folder (not a link) of .crease/backups with a run's name, holding a regular
// file MANIFEST whose first line is one this module writes. Once a run holds its first backup,
// the oldest real runs go until BACKUP_RUNS_KEPT are left, but never the run's own, nor one that
// a live run holds (each run keeps its folder's descriptor open with a shared flock until it is
// ended or discarded, and pruning skips a folder it cannot lock exclusively at once), nor one
// that holds anything other than regular files and folders (a link, a FIFO, a device): a folder
// is emptied only of its regular files and folders, each removed relative to its folder. Nothing
// else in .crease/backups is touched, and nothing that is not a real run counts towards the runs
// kept.
//
// A program that writes game files starts a run with backup_start, calls backup_file (or, for a
// file it has just created, backup_absent) before its first write to each file and writes
// nothing when that fails, calls backup_forget for a file whose change it then did not make,
// and at its end calls backup_end (or backup_discard) and tells the user backup_folder when it
// is not empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/platform.h"

constexpr int BACKUP_RUNS_KEPT = 20;
constexpr const char* BACKUP_DIR = ".crease/backups";
constexpr const char* BACKUP_MANIFEST = "MANIFEST";
// A manifest longer than this is refused unread: no run of this program's writes one.
constexpr long BACKUP_MANIFEST_LIMIT = 1L << 20;

// The program that made a run, as its manifest says.
enum class backup_maker : uint8_t { editor, import, restore };

// One file of a run, as its manifest lists it.
struct backup_item {
    std::string path;     // inside the game directory: "stat.qvd", "team/team3.tm"
    bool absent = false;  // recorded as not existing, rather than copied
};

// One run's backups. The folder is made only with the first backup, so a run that writes
// nothing leaves nothing behind. A run holds a descriptor from its first backup until
// backup_end or backup_discard: it must not be copied while it does.
struct backup_run {
    std::string game_dir;            // the game directory the paths are relative to; "" is "."
    std::string folder;              // the run's folder below game_dir; empty until made
    std::vector<backup_item> files;  // what the run has taken, in the order taken
    backup_maker by = backup_maker::editor;
    int lock = -1;  // the run folder's descriptor, holding a shared flock while the run lives
};

// Why a backup call failed. The words are made only where they are told, by backup_words.
enum class backup_fault : uint8_t {
    none,
    // Taking a backup:
    not_inside,   // path names no file inside the game directory (error EINVAL)
    not_regular,  // the file at path is not a regular file (EINVAL)
    link,         // path, .crease or .crease/backups, is a link (ELOOP)
    not_folder,   // path, .crease or .crease/backups, is not a folder (ENOTDIR)
    ended,        // the run has ended (EBADF)
    cannot_open,  // the folder at path would not open: error tells why
    cannot_make,  // the run's folder could not be made: error tells why
    failed,       // a call failed on the file at path, its copy or the manifest: error tells why
    // Reading and removing runs:
    not_run_name,     // path, a run's name as given, is not one that a run is given
    not_a_run,        // the run's folder at path is a link (type link) or not a folder
    cannot_read,      // path could not be read: error tells why
    not_manifest,     // path is of the type type (0: not told), not a backup manifest
    not_copy,         // path is of the type type (0: not told), not a backup copy
    not_copy_folder,  // path is of the type type, not a folder of backup copies
    too_large,        // the manifest at path is larger than BACKUP_MANIFEST_LIMIT
    empty_manifest,   // the manifest at path is empty
    bad_maker,        // the manifest at path has a second line, line, that names no maker
    no_maker,         // the manifest at path does not say which program made it
    bad_line,         // the manifest at path has a line, line, that names no game file
    in_use,           // the run at path is held by a live run (EBUSY)
    not_removable,    // the folder at path is not a run, or holds more than copies (EPERM)
    cut_short,        // not all of the run at path could be removed (EIO)
    cannot_remove,    // the run's folder at path could not be removed: error tells why
};

// How a backup call went: the fault, the error number and the path it is about, as a path to
// show (joined with the game directory).
struct backup_result {
    backup_fault fault = backup_fault::none;
    int error = 0;
    std::string path;
    std::string line;  // the manifest's line, for bad_maker and bad_line
    // The file type found, for not_a_run and the not_ kinds; none when not told.
    std::optional<file_kind> type;
};

// How much backup_words tells: whole, with the paths, for a command's message; or brief, for
// the editor's status line, which names the file itself and has no room for the game
// directory's path.
enum class backup_telling : uint8_t { whole, brief };

// The words of a failure, without the file it was taking: "GAME_DIR/.crease is a link; crease
// keeps its backups only in a real folder", or brief "a link stands in .crease; crease keeps
// backups only in real folders". Empty for none.
std::string backup_words(const backup_result& result, backup_telling how = backup_telling::whole);

// Starts a run for the game directory (a path, or "" for the current directory), made by by.
// Touches no file; a run that still holds its folder is ended first.
void backup_start(backup_run& run, const std::string& game_dir, backup_maker by);

// Takes the file at path (inside the game directory; a leading "./" is dropped) before the
// run's first write to it: copies it, or records it as absent when it does not exist. A file
// already taken in this run is left as it was taken. A copy that failed is removed again, and
// so is a folder that this call made and that holds no backup. A .crease or .crease/backups
// that is a link or not a folder is refused as link or not_folder.
backup_result backup_file(backup_run& run, const std::string& path);

// Records path as absent, for a file that the caller has just created and not yet written.
backup_result backup_absent(backup_run& run, const std::string& path);

// Whether path has been taken in this run already (so that backup_file would leave it alone).
bool backup_taken(const backup_run& run, const std::string& path);

// Takes back the entry of a file taken in this run, its copy and its manifest line, for a
// change that was then not made after all. When the run then holds nothing, its folder goes
// too and the run starts again, as backup_discard does. Best effort: an entry whose manifest
// line cannot be taken out stays, whole.
void backup_forget(backup_run& run, const std::string& path);

// Ends the run: closes its folder's descriptor, so that the folder may be pruned one day. The
// folder stays, and backup_folder still names it; a later backup_file on the run fails.
void backup_end(backup_run& run);

// Removes the run's folder and all in it, closes its descriptor and starts the run again: for
// a run that must not stand half made. Best effort: what cannot go stays.
void backup_discard(backup_run& run);

// The run's folder as a path to show the user (game_dir joined with the folder), or empty when
// the run has made no backup.
std::string backup_folder(const backup_run& run);

// Whether a name is one that this module gives a run's folder (and the only kind it prunes).
bool is_backup_run_name(const std::string& name);

// Removes the run named run from the game directory's backups by the rules of pruning (a real
// run, not held by a live one, holding only regular files and folders), or a folder of that
// name that holds only those and no MANIFEST (a removal cut short): for the recovery of an
// interrupted transaction, which takes down the run it made. None when the folder is gone or
// was never there; the reason when it stays.
backup_result backup_remove_run(const std::string& game_dir, const std::string& run);

// What a run holds, from its manifest.
struct backup_manifest {
    int version = 0;      // 1 or 2
    std::string made_by;  // "editor", "import", "restore", or "" when the manifest does not say
    std::vector<backup_item> items;
};

// The names of the real runs, oldest first; none, and no fault, when there is no backup
// folder. A fault when .crease or .crease/backups is a link or not a folder, or when it or a
// run folder in it cannot be read (a list with runs missing could name the wrong one as the
// newest).
backup_result backup_list_runs(const std::string& game_dir, std::vector<std::string>& runs);

// Reads a run's manifest (a regular file of at most BACKUP_MANIFEST_LIMIT bytes, reached
// without following a link). A line that names no game file (no "copied "/"absent ", nothing
// after it, an absolute path, "..", a NUL byte) makes it fail. Other bytes are passed on as
// they are: the caller escapes what it shows.
backup_result backup_read_manifest(const std::string& game_dir, const std::string& run,
                                   backup_manifest& manifest);

// Reads a copy of a run: every component opened O_NOFOLLOW relative to the run folder,
// regular files only; a link, FIFO, device or directory is refused, naming it
// ("GAME_DIR/.crease/backups/RUN/team/team3.tm is a link, not a backup copy"). mode gets the
// copy's permission bits. Here as everywhere in this module, game_dir "" is the current one.
backup_result backup_read_copy(const std::string& game_dir, const std::string& run,
                               const std::string& path, std::vector<unsigned char>& bytes,
                               unsigned& mode);
