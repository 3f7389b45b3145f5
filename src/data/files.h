// Reading and writing one team or player record at a time in the main file and the custom
// team files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/backup.h"
#include "data/layout.h"
#include "data/records.h"

// Path buffers, reserved and filled by the editor at start-up: the main file's path, and room
// for the path of any custom team file, formatted anew on every access.
extern char* main_filename;
extern char* custom_filename;

constexpr const char* DIR_PREFIX = "./";
// The length of the longest custom team path, "./team/team16.tm", with its zero byte.
constexpr size_t CUSTOM_FILENAME_SIZE = 17;

// What a read found in the file of a slot.
enum class slot_state : uint8_t {
    held,         // the whole record
    absent,       // no file
    beyond_end,   // the file ends before the record begins
    cut,          // the file ends inside the record
    no_slot,      // the file's layout has no such team (1000 bytes or less: team 0 only)
    not_regular,  // a directory, device, FIFO or socket
    unreadable,   // it would not open or read: error tells why
};

struct slot_read {
    slot_state state = slot_state::unreadable;
    int error = 0;        // the system's error number, for unreadable
    int64_t length = -1;  // the file's length, where it was measured
};

// Each returns 1 on success and 0 on failure; a read that fails leaves its working record as it
// was, and tells how it went in last_team_read or last_player_read. Outside a pass every read
// opens its file, measures it, reads it and closes it again. Inside one, each file is read so
// once, at the pass's first record of it: the pass's other records of the file come from that
// read, and an absent file costs one failed open.
uint8_t read_team(uint8_t team);
uint8_t read_player(uint8_t team, uint8_t player);
extern slot_read last_team_read;
extern slot_read last_player_read;

// A pass: the reads of one redraw. begin_pass drops whatever an earlier pass read, so that every
// pass reads the disk afresh; end_pass drops it too, and the reads after it are on their own
// again. A write drops the pass's reads as well.
void begin_pass();
void end_pass();

// Why a write was refused or failed. Nothing was written, unless fault is none or torn.
enum class write_fault : uint8_t {
    none,
    changed,      // the slot no longer holds what was read from it
    cut,          // the file ends inside the record: writing it would zero the bytes it has
    no_slot,      // the layout has no such team; error ENOENT: there is no main file at all
    not_regular,  // a directory, device, FIFO or socket stands where the file should be
    broken_link,  // a symbolic link to nothing
    backup,       // the file could not be backed up first: error and backup tell why
    system,       // a system call failed: error tells why
    torn,         // a write failed (error tells why), and so did putting the old bytes back:
                  // the slot may hold part of each
};

struct write_result {
    write_fault fault = write_fault::none;
    int error = 0;
    backup_fault backup = backup_fault::none;  // for backup: how the backup failed
};

// A write that was made, with what it replaced: enough to take it back, or make it again. The
// bytes are the slot's bytes in the file (a single-team header is 26 of the team's 31).
struct record_change {
    uint8_t team = 0;                                  // the slot, which names the file
    int64_t offset = 0;                                // where the slot's bytes begin
    uint8_t size = 0;                                  // how many there are
    unsigned char before[sizeof(PLAYER_STRUCT)] = {};  // those within old_length
    unsigned char after[sizeof(PLAYER_STRUCT)] = {};
    int64_t old_length = -1;  // -1 when the write created the file
    int64_t new_length = 0;
};

// The save step's writes. Each writes the record to its slot, whole or not at all, only into a
// regular file, and only while the slot still holds what the read described by as_read found
// (read_record: the record it gave, or zeros where it failed). A missing custom team file or
// main file is created for a team record, never for a player. Before the first write to a file,
// it is backed up into backups, unless that is null. On success, change tells what was written.
write_result save_team(uint8_t team, const TEAM_STRUCT& record, const TEAM_STRUCT& read_record,
                       const slot_read& as_read, backup_run* backups, record_change& change);
write_result save_player(uint8_t team, uint8_t player, const PLAYER_STRUCT& record,
                         const PLAYER_STRUCT& read_record, const slot_read& as_read,
                         backup_run* backups, record_change& change);

// Takes a change back (its bytes and the file's length as they were before it, or no file where
// it created one), or makes it again; only while the file holds exactly what the change left
// (for undo) or what it found (for redo), and whole or not at all.
write_result undo_change(const record_change& change, backup_run* backups);
write_result redo_change(const record_change& change, backup_run* backups);

// The name of a team slot's file inside the game directory, as the user knows it: "stat.qvd",
// "team/team3.tm".
std::string team_file_name(uint8_t team);
