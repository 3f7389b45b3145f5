// One write of changes to several game files, all or nothing: the files are changed in place,
// record by record, after a journal in GAME_DIR/.crease/journal that puts every file back if the
// write does not complete, in the process itself or, after a crash, at the next start.
//
// The journal is binary: "crease-journal 1\n", then the kind, the time (UTC seconds), the backup
// run's folder, and for each file its name, whether it existed and remains, its mode, its old
// and new length and its pieces (offset, old bytes, new bytes), then a 64-bit FNV-1a checksum of
// everything before it. A file that the write removes has one piece of its whole old bytes; one
// that it creates, one of its whole new bytes. Numbers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/backup.h"

// One file's part in a transaction.
struct file_change {
    std::string name;                   // inside the game directory: "stat.qvd", "team/team3.tm"
    bool existed = false;               // whether it was there when it was read
    std::vector<unsigned char> before;  // its bytes then (when existed)
    bool remains = true;                // false: the transaction removes the file
    std::vector<unsigned char> after;   // its bytes afterwards (when it remains)
    unsigned mode = 0666;               // for a file the transaction creates (the umask applies)
};

enum class transaction_fault : uint8_t {
    none,
    changed,      // another program changed the file since it was read
    not_regular,  // a directory, device, FIFO or socket stands where the file should be
    broken_link,  // a symbolic link to nothing stands there
    link,         // .crease is a link
    backup,       // a file could not be backed up first
    system,       // a system call failed, or the change cannot be made (detail tells)
    interrupted,  // SIGINT, SIGTERM or SIGHUP came
};

struct transaction_result {
    transaction_fault fault = transaction_fault::none;
    int error = 0;         // errno, for system and backup
    std::string file;      // the file it is about, as a path to show (game_dir joined)
    std::string detail;    // words of the journal's own, for link and system
    backup_result backup;  // for backup: how the backup failed
    int signal = 0;        // SIGINT, SIGTERM or SIGHUP: for interrupted, or one that came
                           // too late to stop a write that completed (fault none), which the
                           // caller must still pass on
    bool written = false;  // some game byte was written before the failure
    bool put_back = true;  // what was written went back; false: the journal is kept
};

// Writes every change, or none: see the file's head. game_dir "" is the current directory.
// kind ("import", "restore") is recorded in the journal and told on recovery. Each file is
// backed up into backups first, unless that is null; the backups taken are forgotten again when
// the transaction leaves the files as they were. Changes whose after is their before are left
// out; with none left, nothing is touched.
transaction_result write_transaction(const std::string& game_dir, const char* kind,
                                     const std::vector<file_change>& changes, backup_run* backups);

enum class recovery_state : uint8_t {
    none,      // no journal (or another crease is mid-transaction and will see to it)
    put_back,  // an interrupted transaction was put back
    kept,      // a journal is there that could not be used: message says what to do
};

// At the start of every command and of the editor. message (without "crease: ") is what to
// tell, once, on standard error, e.g. "put back an interrupted import of 2026-12-25 13:02:11
// UTC: 2 files"; empty with none.
recovery_state recover_journal(const std::string& game_dir, std::string& message);

// The most a journal may hold; a bigger change is refused, a bigger journal taken as damaged.
constexpr int64_t JOURNAL_MAX_BYTES = int64_t{16} << 20;

// For tests, to stop a transaction where a crash would: called before each write, truncation,
// creation or removal of a game file with its number in the transaction (0 for the first), and
// once more with their count after the last. Null in the program.
extern void (*transaction_step_hook)(int step);
