// Reading and writing one record at a time in the main file and the custom team files.
//
// A read outside a pass opens its file, measures it, reads it and closes it again; inside a pass
// (the redraw) each file is read that way once, at its first record, and the pass's other
// records of the file are taken from that read. Nothing is kept from one pass to the next, nor
// across a write. A write opens its file, measures it, moves the record with one positioned
// write and closes the file again. The layout of a file (layout.h) is chosen from its length
// alone. A write goes only into a regular
// file, and is whole or not at all: when it fails, the slot's old bytes and the file's old
// length are put back, and a file that the write created is removed again.
#include "data/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/io.h"
#include "data/layout.h"
#include "data/platform.h"
#include "data/records.h"

char* main_filename;
char* custom_filename;
slot_read last_team_read;
slot_read last_player_read;

namespace {

constexpr int NO_PLAYER = -1;  // a slot's team record rather than one of its players

// The file that holds a team slot, with the number of the team's record inside it: the main
// file for the inbuilt teams, custom team file (slot - 7) for the others. Null for a slot that
// does not exist, so that nothing is formatted past custom_filename.
const char* team_file(uint8_t team, uint8_t* record) {
    if (team >= TEAM_SLOTS) return nullptr;
    *record = static_cast<uint8_t>(record_of_team(team));
    if (team < INBUILT_TEAMS) return main_filename;
    // Put together by hand: snprintf took longer than the rest of a record's read from a pass.
    static_assert(std::char_traits<char>::length(DIR_PREFIX) +
                      std::char_traits<char>::length(TEAM_DIR) +
                      std::char_traits<char>::length("team16.tm") + 1 <=
                  CUSTOM_FILENAME_SIZE);
    char* out = custom_filename;
    for (const char* part : {DIR_PREFIX, TEAM_DIR, "team"}) {
        while (*part != 0) *out++ = *part++;
    }
    const int n = file_of_team(team);
    if (n >= 10) *out++ = static_cast<char>('0' + n / 10);
    *out++ = static_cast<char>('0' + n % 10);
    for (const char* part = ".tm"; *part != 0;) *out++ = *part++;
    *out = 0;
    return custom_filename;
}

// Where a slot's team record (player NO_PLAYER) or player record lies in a file of the given
// length; false when the layout has no such team.
bool place_of(int64_t flength, uint8_t record, int player, record_place& at) {
    return player == NO_PLAYER ? team_place(flength, record, at)
                               : player_place(flength, record, player, at);
}

// A refusal to open, in the terms of a record write.
write_result as_write(io_result opened) {
    switch (opened.fault) {
        case io_fault::none: return {};
        case io_fault::not_regular: return {write_fault::not_regular, opened.error};
        case io_fault::broken_link: return {write_fault::broken_link, opened.error};
        case io_fault::system: break;
    }
    return {write_fault::system, opened.error};
}

// What a pass read of one game file: how the open and the measure went, the file's length, and
// its bytes from the start up to the end of the last record that its layout can show, or less
// where the file is shorter or the read came back short.
struct file_read {
    bool done = false;                          // read in this pass
    slot_state state = slot_state::unreadable;  // held for a regular file that was measured
    int error = 0;
    int64_t length = -1;
    int read_error = 0;  // why the read of the bytes failed, or 0
    size_t got = 0;      // how many bytes the read gave
};

// The most a pass reads of a file: the main file's eight teams in the league layout end at
// byte 5480, a custom file's one team at 744 + 592.
constexpr size_t MAIN_EXTENT = LEAGUE_FILE_SIZE;
constexpr size_t CUSTOM_EXTENT = LEAGUE_PLAYER_BASE + PLAYER_BLOCK_SIZE;

bool pass_on = false;
file_read pass_reads[GAME_FILES];
unsigned char main_bytes[MAIN_EXTENT];
unsigned char custom_bytes[GAME_FILES - 1][CUSTOM_EXTENT];

unsigned char* bytes_of(int file) {
    return file == 0 ? main_bytes : custom_bytes[file - 1];
}

void forget_reads() {
    for (file_read& r : pass_reads) r.done = false;
}

// How many bytes of a file of this length a pass needs: up to the end of the last player of the
// last team that its layout holds, and no further than the file goes.
size_t extent_of_file(int file, int64_t flength) {
    int last = file == 0 && league_layout(flength) ? INBUILT_TEAMS - 1 : 0;
    record_place at{};
    if (!player_place(flength, last, PLAYER_SLOTS - 1, at)) return 0;
    int64_t end =
        std::min(flength, static_cast<int64_t>(at.offset) + static_cast<int64_t>(at.size));
    size_t room = file == 0 ? MAIN_EXTENT : CUSTOM_EXTENT;
    return std::min(static_cast<size_t>(std::max(end, int64_t{0})), room);
}

// Reads a game file for the pass: one open, one fstat, one positioned read and one close.
void read_file(int file, const char* path, file_read& into) {
    into = file_read{};
    into.done = true;
    int fd = fs_open(path, OPEN_NONBLOCK);
    if (fd < 0) {
        into.error = errno;
        if (errno == ENOENT) into.state = slot_state::absent;
        return;
    }
    // One fstat gives both the type and the length. Only a regular file is read: a FIFO or a
    // device in its place would hold the redraw up, or never end. The type has to be known
    // before the read, so the length comes from here too, not from how much the read gave.
    file_info info;
    if (fs_fstat(fd, info) != 0) {
        into.error = errno;
    } else if (info.kind != file_kind::regular) {
        into.state = slot_state::not_regular;
    } else {
        into.state = slot_state::held;
        into.length = static_cast<int64_t>(info.size);
        size_t wanted = extent_of_file(file, into.length);
        if (wanted > 0) {
            ssize_t n = read_at(fd, bytes_of(file), wanted, 0);
            if (n < 0) {
                into.read_error = errno;
            } else {
                // Less than was measured: the file shrank meanwhile.
                into.got = static_cast<size_t>(n);
            }
        }
    }
    fs_close(fd);
}

// What one read of a slot finds, from its file's read in this pass (made now if it is the
// pass's first look at the file). The record's bytes go to bytes, which has room for a player.
slot_read read_slot(uint8_t team, int player, unsigned char* bytes, bool& league) {
    slot_read how;
    if (team >= TEAM_SLOTS || player >= PLAYER_SLOTS) {
        how.error = EINVAL;
        return how;
    }
    const auto record = static_cast<uint8_t>(record_of_team(team));
    const int file = file_of_team(team);
    file_read& found = pass_reads[file];
    if (!found.done) {
        // The path is formatted only for a file that is read: formatting it costs more than
        // taking a record from the pass's bytes.
        uint8_t index = 0;
        const char* path = team_file(team, &index);
        if (path == nullptr) {
            how.error = EINVAL;
            return how;
        }
        read_file(file, path, found);
    }
    // Outside a pass nothing is kept, even for the next read.
    if (!pass_on) found.done = false;
    if (found.state != slot_state::held) {
        how.state = found.state;
        how.error = found.error;
        return how;
    }
    how.length = found.length;
    league = league_layout(how.length);
    record_place at{};
    if (!place_of(how.length, record, player, at)) {
        how.state = slot_state::no_slot;
    } else if (at.offset >= how.length) {
        how.state = slot_state::beyond_end;
    } else if (at.offset + static_cast<int64_t>(at.size) > how.length) {
        how.state = slot_state::cut;
    } else if (found.read_error != 0) {
        how.error = found.read_error;
    } else if (static_cast<size_t>(at.offset) + at.size > found.got) {
        how.state = slot_state::cut;
    } else {
        std::memcpy(bytes, bytes_of(file) + at.offset, at.size);
        how.state = slot_state::held;
    }
    return how;
}

// Gives up on a write after the file was opened: closes it, and removes it when this write
// created it. The result given stays: the close must not overwrite its error.
write_result abandon(open_file& file, const char* path, write_result result) {
    if (file.created) fs_unlink(path);
    fs_close(file.fd);
    file.fd = -1;
    return result;
}

// Puts back what a failed write overwrote, its first written bytes: the old bytes, the old
// length, or no file at all. False when that failed too, and the slot may hold part of each.
bool put_back(const open_file& file, const char* path, int64_t offset, const unsigned char* old,
              size_t old_size, size_t written) {
    if (file.created) return fs_unlink(path) == 0;
    size_t overwritten = std::min(old_size, written);
    if (overwritten > 0 && write_at(file.fd, old, overwritten, offset) != 0) return false;
    file_info info;
    if (fs_fstat(file.fd, info) != 0) return false;
    return static_cast<int64_t>(info.size) <= file.length || fs_truncate(file.fd, file.length) == 0;
}

// The result of a write that failed with error: torn when putting the old bytes back failed.
write_result failed_write(bool put_back_done, int error) {
    return {put_back_done ? write_fault::system : write_fault::torn, error};
}

// Writes the slot's new bytes whole, or puts the old ones back, then closes the file. A record
// counts as written only once the file has closed cleanly: some file systems tell a full disk
// only there. After a failed close the file is opened again to put the old bytes back.
write_result write_slot(open_file& file, const char* path, int64_t offset,
                        const unsigned char* bytes, size_t size, const unsigned char* old,
                        size_t old_size) {
    size_t written = 0;
    if (int error = write_at(file.fd, bytes, size, offset, written)) {
        bool restored = put_back(file, path, offset, old, old_size, written);
        fs_close(file.fd);
        file.fd = -1;
        return failed_write(restored, error);
    }
    int fd = file.fd;
    file.fd = -1;
    if (fs_close(fd) != 0) {
        int error = errno;
        open_file again = file;
        bool restored = false;
        if (file.created) {
            restored = fs_unlink(path) == 0;
        } else if ((again.fd = fs_open(path, OPEN_READ_WRITE | OPEN_NONBLOCK)) >= 0) {
            restored = put_back(again, path, offset, old, old_size, size);
            fs_close(again.fd);
        }
        return failed_write(restored, error);
    }
    return {};
}

// Whether the slot of a file opened for a save still holds what the read described by as_read
// found: the same bytes in the same layout, or still missing in the same way, the file ending
// before it. old gets the slot's bytes and now its state; a refusal closes the file.
write_result check_as_read(open_file& file, const char* path, const record_place& at, bool is_team,
                           const void* read_record, const slot_read& as_read, unsigned char* old,
                           slot_state& now) {
    now = slot_state::held;
    if (at.offset >= file.length) {
        now = slot_state::beyond_end;
    } else if (at.offset + static_cast<int64_t>(at.size) > file.length) {
        now = slot_state::cut;
    } else {
        ssize_t n = read_at(file.fd, old, at.size, at.offset);
        if (n < 0) return abandon(file, path, {write_fault::system, errno});
        if (static_cast<size_t>(n) != at.size) now = slot_state::cut;
    }
    bool same = now == as_read.state && league_layout(as_read.length) == league_layout(file.length);
    if (same && now == slot_state::held) {
        unsigned char expected[PLAYER_RECORD_SIZE];
        if (is_team) {
            team_to_file(*static_cast<const TEAM_STRUCT*>(read_record), league_layout(file.length),
                         expected);
            same = std::memcmp(expected, old, at.size) == 0;
        } else {
            same = std::memcmp(read_record, old, at.size) == 0;
        }
    } else if (same && now == slot_state::cut) {
        same = file.length == as_read.length;
    } else if (same && now == slot_state::beyond_end) {
        // Grown meanwhile and still ending before the record, the file may take it; cut
        // shorter, it would have the bytes that the other program took away back as zeros,
        // the team record's among them.
        same = file.length >= as_read.length;
    }
    if (!same) return abandon(file, path, {write_fault::changed, 0});
    if (now == slot_state::cut) return abandon(file, path, {write_fault::cut, 0});
    if (now != slot_state::held && now != slot_state::beyond_end)
        return abandon(file, path, {write_fault::changed, 0});
    return {};
}

// Whether the slot still holds what check_as_read found, and the file its length: changed
// when not. The file stays open.
write_result still_as_checked(const open_file& file, const record_place& at, slot_state now,
                              const unsigned char* old) {
    file_info info;
    if (fs_fstat(file.fd, info) != 0) return {write_fault::system, errno};
    bool still = static_cast<int64_t>(info.size) == file.length;
    if (still && now == slot_state::held) {
        unsigned char again[PLAYER_RECORD_SIZE];
        ssize_t n = read_at(file.fd, again, at.size, at.offset);
        if (n < 0) return {write_fault::system, errno};
        still = static_cast<size_t>(n) == at.size && std::memcmp(again, old, at.size) == 0;
    }
    return still ? write_result{} : write_result{write_fault::changed, 0};
}

// The change that a save makes: the slot's bytes before (those within the file) and after, and
// the file's length before (-1 when the save makes the file) and after.
record_change change_of(uint8_t team, const open_file& file, const record_place& at,
                        const unsigned char* old, const unsigned char* bytes) {
    record_change change;
    change.team = team;
    change.offset = at.offset;
    change.size = static_cast<uint8_t>(at.size);
    std::memcpy(change.before, old, bytes_within(at.offset, at.size, file.length));
    std::memcpy(change.after, bytes, at.size);
    change.old_length = file.created ? -1 : file.length;
    change.new_length = std::max(file.length, at.offset + static_cast<int64_t>(at.size));
    return change;
}

// Takes the file's backup before its write (as absent, for a file the write has just made);
// nothing without backups. A backup that fails is the write's failure, with its own fault.
write_result take_backup(backup_run* backups, const char* path, bool absent) {
    if (backups == nullptr) return {};
    backup_result taken = absent ? backup_absent(*backups, path) : backup_file(*backups, path);
    if (taken.fault == backup_fault::none) return {};
    return {write_fault::backup, taken.error, taken.fault};
}

// A write that took the file's first backup of the run and then failed with its old bytes put
// back changed nothing: its backup is taken back.
write_result kept_backup(write_result result, backup_run* backups, const char* path,
                         bool first_backup) {
    bool unchanged = result.fault != write_fault::none && result.fault != write_fault::torn;
    if (first_backup && unchanged) backup_forget(*backups, path);
    return result;
}

// The save step's write of one slot: the checks, the backup, the write.
write_result save_slot(uint8_t team, int player, const void* record, const void* read_record,
                       const slot_read& as_read, backup_run* backups, record_change& change) {
    forget_reads();
    uint8_t index = 0;
    const char* path = team_file(team, &index);
    if (path == nullptr || player >= PLAYER_SLOTS) return {write_fault::system, EINVAL};
    const bool is_team = player == NO_PLAYER;

    bool absent = false;
    if (write_result found = as_write(check_absent(path, absent)); found.fault != write_fault::none)
        return found;
    open_file file;
    record_place at{};
    unsigned char old[PLAYER_RECORD_SIZE] = {};
    // A backup that this save takes is taken back when the save then writes nothing, so that a
    // refused or failed save leaves no backup of a file it did not change.
    const bool first_backup = backups != nullptr && !backup_taken(*backups, path);
    if (absent) {
        // Only a team record makes a new file, and only where its read found none.
        if (as_read.state != slot_state::absent) return {write_fault::changed, 0};
        if (!is_team) return {write_fault::system, ENOENT};
        if (!place_of(0, index, player, at)) return {write_fault::no_slot, ENOENT};
        if (write_result made = as_write(create_new(path, file)); made.fault != write_fault::none)
            return made.error == EEXIST ? write_result{write_fault::changed, 0} : made;
        if (write_result taken = take_backup(backups, path, true); taken.fault != write_fault::none)
            return abandon(file, path, taken);
    } else {
        if (write_result opened = as_write(open_existing(path, file));
            opened.fault != write_fault::none)
            return opened.error == ENOENT ? write_result{write_fault::changed, 0} : opened;
        if (!place_of(file.length, index, player, at))
            return abandon(file, path, {write_fault::no_slot, 0});

        slot_state now = slot_state::held;
        if (write_result checked =
                check_as_read(file, path, at, is_team, read_record, as_read, old, now);
            checked.fault != write_fault::none)
            return checked;
        if (backups != nullptr) {
            if (write_result taken = take_backup(backups, path, false);
                taken.fault != write_fault::none)
                return abandon(file, path, taken);
            // A first backup takes a while, syncing what it copies: the slot is looked at
            // again, so that another program's change made meanwhile is not written over.
            if (write_result still = still_as_checked(file, at, now, old);
                still.fault != write_fault::none) {
                if (first_backup && still.fault == write_fault::changed)
                    backup_forget(*backups, path);
                return abandon(file, path, still);
            }
        }
    }

    unsigned char bytes[PLAYER_RECORD_SIZE];
    if (is_team) {
        team_to_file(*static_cast<const TEAM_STRUCT*>(record), league_layout(file.length), bytes);
    } else {
        std::memcpy(bytes, record, PLAYER_RECORD_SIZE);
    }
    size_t old_size = bytes_within(at.offset, at.size, file.length);
    change = change_of(team, file, at, old, bytes);
    write_result written = write_slot(file, path, at.offset, bytes, at.size, old, old_size);
    return kept_backup(written, backups, path, first_backup);
}

// Opens a changed file for undo or redo, and checks that it holds what it should: the given
// length, and the given bytes of the slot within it.
write_result open_as_left(const char* path, int64_t flength, const record_change& change,
                          const unsigned char* bytes, open_file& file) {
    if (write_result opened = as_write(open_existing(path, file));
        opened.fault != write_fault::none)
        return opened.error == ENOENT ? write_result{write_fault::changed, 0} : opened;
    size_t within = bytes_within(change.offset, change.size, flength);
    unsigned char now[PLAYER_RECORD_SIZE];
    bool same = file.length == flength;
    if (same && within > 0) {
        ssize_t n = read_at(file.fd, now, within, change.offset);
        if (n < 0) return abandon(file, path, {write_fault::system, errno});
        same = static_cast<size_t>(n) == within && std::memcmp(now, bytes, within) == 0;
    }
    if (!same) return abandon(file, path, {write_fault::changed, 0});
    return {};
}

// Takes a change back in the file opened for it (undo_change), whole or not at all.
write_result take_back(const record_change& change, const char* path, open_file& file) {
    if (change.old_length < 0) {
        // The change made the file: taking it back removes it.
        write_result result;
        if (fs_unlink(path) != 0) result = {write_fault::system, errno};
        fs_close(file.fd);
        return result;
    }
    size_t old_size = bytes_within(change.offset, change.size, change.old_length);
    size_t written = 0;
    if (int error = write_at(file.fd, change.before, old_size, change.offset, written)) {
        bool restored = write_at(file.fd, change.after, written, change.offset) == 0;
        return abandon(file, path, failed_write(restored, error));
    }
    if (change.old_length < change.new_length && fs_truncate(file.fd, change.old_length) != 0) {
        int error = errno;
        bool restored = write_at(file.fd, change.after, old_size, change.offset) == 0;
        return abandon(file, path, failed_write(restored, error));
    }
    if (fs_close(file.fd) != 0) {
        // As for a save, the undo counts only once the file has closed cleanly; if not, the
        // change goes back in, its length first and then its bytes.
        int error = errno;
        open_file again;
        bool restored = false;
        if (as_write(open_existing(path, again)).fault == write_fault::none) {
            restored = (again.length >= change.new_length ||
                        fs_truncate(again.fd, change.new_length) == 0) &&
                       write_at(again.fd, change.after, change.size, change.offset) == 0;
            restored = fs_close(again.fd) == 0 && restored;
        }
        return failed_write(restored, error);
    }
    return {};
}

}  // namespace

void begin_pass() {
    forget_reads();
    pass_on = true;
}

void end_pass() {
    forget_reads();
    pass_on = false;
}

uint8_t read_team(uint8_t team) {
    unsigned char bytes[PLAYER_RECORD_SIZE];
    bool league = false;
    last_team_read = read_slot(team, NO_PLAYER, bytes, league);
    if (last_team_read.state != slot_state::held) return 0;
    Team = team_from_file(bytes, league);
    return 1;
}

uint8_t read_player(uint8_t team, uint8_t player) {
    unsigned char bytes[PLAYER_RECORD_SIZE];
    bool league = false;
    last_player_read = read_slot(team, player, bytes, league);
    if (last_player_read.state != slot_state::held) return 0;
    std::memcpy(&Player, bytes, sizeof Player);
    return 1;
}

write_result save_team(uint8_t team, const TEAM_STRUCT& record, const TEAM_STRUCT& read_record,
                       const slot_read& as_read, backup_run* backups, record_change& change) {
    return save_slot(team, NO_PLAYER, &record, &read_record, as_read, backups, change);
}

write_result save_player(uint8_t team, uint8_t player, const PLAYER_STRUCT& record,
                         const PLAYER_STRUCT& read_record, const slot_read& as_read,
                         backup_run* backups, record_change& change) {
    return save_slot(team, player, &record, &read_record, as_read, backups, change);
}

write_result undo_change(const record_change& change, backup_run* backups) {
    forget_reads();
    uint8_t index = 0;
    const char* path = team_file(change.team, &index);
    if (path == nullptr) return {write_fault::system, EINVAL};
    open_file file;
    if (write_result left = open_as_left(path, change.new_length, change, change.after, file);
        left.fault != write_fault::none)
        return left;
    const bool first_backup = backups != nullptr && !backup_taken(*backups, path);
    if (write_result taken = take_backup(backups, path, false); taken.fault != write_fault::none)
        return abandon(file, path, taken);
    write_result result = take_back(change, path, file);
    return kept_backup(result, backups, path, first_backup);
}

write_result redo_change(const record_change& change, backup_run* backups) {
    forget_reads();
    uint8_t index = 0;
    const char* path = team_file(change.team, &index);
    if (path == nullptr) return {write_fault::system, EINVAL};
    open_file file;
    const bool first_backup = backups != nullptr && !backup_taken(*backups, path);
    if (change.old_length < 0) {
        bool absent = false;
        if (write_result found = as_write(check_absent(path, absent));
            found.fault != write_fault::none)
            return found;
        if (!absent) return {write_fault::changed, 0};
        if (write_result made = as_write(create_new(path, file)); made.fault != write_fault::none)
            return made.error == EEXIST ? write_result{write_fault::changed, 0} : made;
        if (write_result taken = take_backup(backups, path, true); taken.fault != write_fault::none)
            return abandon(file, path, taken);
    } else {
        if (write_result left = open_as_left(path, change.old_length, change, change.before, file);
            left.fault != write_fault::none)
            return left;
        if (write_result taken = take_backup(backups, path, false);
            taken.fault != write_fault::none)
            return abandon(file, path, taken);
    }
    size_t old_size = bytes_within(change.offset, change.size, file.length);
    write_result written =
        write_slot(file, path, change.offset, change.after, change.size, change.before, old_size);
    return kept_backup(written, backups, path, first_backup);
}

std::string team_file_name(uint8_t team) {
    return game_file_name(file_of_team(team));
}
