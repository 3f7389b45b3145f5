// Pastes and swaps of slots as changes of whole files, the files read whole for them, and the
// search through the names.
#include "data/moves.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "data/io.h"
#include "data/platform.h"

namespace {

// A missing file counts as 0 bytes long, which puts it in the single-team layout with every record
// beyond its end. That is why a paste into a missing custom file needs no case of its own.
int64_t length_of(const file_image& file) {
    return file.exists ? static_cast<int64_t>(file.bytes.size()) : 0;
}

// The place of a slot's team record (player -1) or player record in a file of this length.
bool place_of(int64_t length, uint8_t team, int player, record_place& at) {
    int record = record_of_team(team);
    return player < 0 ? team_place(length, record, at) : player_place(length, record, player, at);
}

// Writes bytes at offset, the file growing with zeros up to them; a missing file is made.
void put_bytes(file_image& file, int64_t offset, const unsigned char* bytes, size_t size) {
    file.exists = true;
    size_t end = static_cast<size_t>(offset) + size;
    // Grows only, never shortens. Player 2 put into a file of just the 26-byte header lies at 100,
    // so the file becomes 137 bytes and bytes 26-99 are zeros, which then read as held, empty
    // players 0 and 1.
    if (file.bytes.size() < end) file.bytes.resize(end, 0);
    std::memcpy(file.bytes.data() + offset, bytes, size);
}

// Whether the records of to can take new bytes: its layout has them, none is cut, and a player
// goes into a named team.
move_fault check_put(const game_images& files, const slot_ref& to, int& file) {
    // Set before any return, so that a fault can be told with its file.
    file = file_of_team(to.slot);
    int64_t length = length_of(files[static_cast<size_t>(file)]);
    if (!to.team) {
        record_look team = look_at(files, to.slot, -1);
        // A team record that is not held whole, or whose name starts with a zero byte, counts as
        // unnamed.
        if (team.state != slot_state::held || team.bytes[0] == 0) return move_fault::no_name;
    }
    record_place at{};
    if (!place_of(length, to.slot, to.team ? -1 : to.player, at)) return move_fault::no_slot;
    if (extent_of(at, length) == record_extent::cut) return move_fault::cut;
    // For a team all 16 player places are checked too, even those the source would leave alone, so
    // a refused put changes nothing. For a player the loop does not run.
    for (int p = 0; to.team && p < PLAYER_SLOTS; ++p) {
        if (!place_of(length, to.slot, p, at)) return move_fault::no_slot;
        if (extent_of(at, length) == record_extent::cut) return move_fault::cut;
    }
    return move_fault::none;
}

// Puts one record at its place: a held one always, an empty one only over a record that the
// file holds.
void put_record(file_image& file, const record_place& at, bool held, const unsigned char* bytes) {
    int64_t length = length_of(file);
    // An empty record is all zeros, so writing it over a whole one clears that slot. Past the end
    // it is skipped, or the file would grow just to hold zeros.
    if (!held && extent_of(at, length) != record_extent::whole) return;
    put_bytes(file, at.offset, bytes, at.size);
}

// Puts what from holds into the slot to, which check_put has passed.
void apply_put(game_images& files, const slot_records& from, const slot_ref& to, bool& name_cut) {
    file_image& file = files[static_cast<size_t>(file_of_team(to.slot))];
    // Length and layout are taken once, before the writes grow the file. The layout cannot flip on
    // the way: single-team records end at 26 + 16 * 37 = 618 bytes, well under the 1000 limit.
    const int64_t length = length_of(file);
    const bool league = league_layout(length);
    record_place at{};
    if (to.team) {
        // A copy, since the name may be shortened for this target while the source keeps it whole.
        TEAM_STRUCT team = from.team_record;
        place_of(length, to.slot, -1, at);
        bool written = from.team_held || extent_of(at, length) == record_extent::whole;
        // A name of exactly 20 characters fits without a terminator and is kept. One of 21 or more
        // gets a zero at index 19, leaving 19 characters.
        if (!league && field_length(team.name, sizeof team.name) > SINGLE_NAME_PART) {
            team.name[SINGLE_NAME_PART - 1] = 0;
            // Only ever raised, never reset, because a swap passes the same flag through both of
            // its puts.
            name_cut = name_cut || written;
        }
        // Sized for the larger layout; put_record copies only at.size bytes of it, 26 for a
        // single-team file.
        unsigned char bytes[TEAM_RECORD_SIZE] = {};
        team_to_file(team, league, bytes);
        put_record(file, at, from.team_held, bytes);
    }
    for (int p = 0; p < (to.team ? PLAYER_SLOTS : 1); ++p) {
        // A single player comes from players[0], whatever slot it was taken from, and goes to the
        // place of to.player.
        place_of(length, to.slot, to.team ? p : to.player, at);
        put_record(file, at, from.player_held[p],
                   reinterpret_cast<const unsigned char*>(&from.players[p]));
    }
}

// The files whose being there or whose bytes differ, as the changes from before to after.
std::vector<file_change> changes_between(const game_images& before, const game_images& after) {
    std::vector<file_change> changes;
    for (int f = 0; f < GAME_FILES; ++f) {
        const file_image& old_file = before[static_cast<size_t>(f)];
        const file_image& new_file = after[static_cast<size_t>(f)];
        // Existence is compared as well as bytes: a missing file and an empty one both have no
        // bytes but are different states.
        if (old_file.exists == new_file.exists && old_file.bytes == new_file.bytes) continue;
        file_change change;
        change.name = game_file_name(f);
        change.existed = old_file.exists;
        change.before = old_file.bytes;
        change.remains = new_file.exists;
        change.after = new_file.bytes;
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace

image_read read_image(int file, file_image& image, int& error) {
    image = file_image{};
    error = 0;
    std::string path = game_file_name(file);
    // Non-blocking, so that a FIFO standing at the path cannot hold up the open waiting for a
    // writer; the kind check below then turns it away.
    int fd = fs_open(path.c_str(), OPEN_NONBLOCK);
    if (fd < 0) {
        error = errno;
        // A missing file is an ordinary outcome, told apart from a failure, though error still
        // carries ENOENT.
        return error == ENOENT ? image_read::absent : image_read::unreadable;
    }
    image_read result = image_read::read;
    file_info info;
    if (fs_fstat(fd, info) != 0) {
        error = errno;
        result = image_read::unreadable;
    } else if (info.kind != file_kind::regular) {
        result = image_read::not_regular;
    } else if (info.size > JOURNAL_MAX_BYTES) {
        error = EFBIG;
        result = image_read::unreadable;
    } else {
        // The size was checked against the limit first, which also bounds this allocation.
        image.bytes.resize(static_cast<size_t>(info.size));
        ssize_t n = read_at(fd, image.bytes.data(), image.bytes.size(), 0);
        if (n < 0) {
            error = errno;
            result = image_read::unreadable;
        } else {
            // A file cut meanwhile is taken as far as it goes; the transaction checks it again.
            image.bytes.resize(static_cast<size_t>(n));
            image.exists = true;
        }
    }
    fs_close(fd);
    // After a failed read the buffer is already sized; the reset keeps its contents from passing
    // for the file's.
    if (result != image_read::read) image = file_image{};
    return result;
}

record_look look_at(const game_images& files, uint8_t team, int player) {
    record_look look;
    const file_image& file = files[static_cast<size_t>(file_of_team(team))];
    // Here and at the other early returns bytes stays all zeros, which take_slot relies on when it
    // copies them without looking at the state.
    if (!file.exists) return look;
    const int64_t length = length_of(file);
    look.league = league_layout(length);
    record_place at{};
    if (!place_of(length, team, player, at)) {
        look.state = slot_state::no_slot;
        return look;
    }
    switch (extent_of(at, length)) {
        case record_extent::beyond_end: look.state = slot_state::beyond_end; return look;
        case record_extent::cut: look.state = slot_state::cut; return look;
        case record_extent::whole: break;
    }
    look.state = slot_state::held;
    const unsigned char* in = file.bytes.data() + at.offset;
    if (player < 0) {
        // Decoded to the full 31-byte form, so callers need not know the layout; the last 6 of the
        // 37 bytes stay zero.
        TEAM_STRUCT record = team_from_file(in, look.league);
        std::memcpy(look.bytes, &record, sizeof record);
    } else {
        std::memcpy(look.bytes, in, PLAYER_RECORD_SIZE);
    }
    return look;
}

move_fault take_slot(const game_images& files, const slot_ref& where, slot_records& out) {
    out = slot_records{};
    out.where = where;
    if (where.team) {
        record_look team = look_at(files, where.slot, -1);
        // Half a record can be neither copied nor replaced faithfully, so the whole take fails.
        // out may then be partly filled and must not be used.
        if (team.state == slot_state::cut) return move_fault::cut;
        out.team_held = team.state == slot_state::held;
        std::memcpy(&out.team_record, team.bytes, sizeof out.team_record);
    }
    // One player is stored at index 0, its real slot number kept only in where.
    for (int p = 0; p < (where.team ? PLAYER_SLOTS : 1); ++p) {
        record_look player = look_at(files, where.slot, where.team ? p : where.player);
        if (player.state == slot_state::cut) return move_fault::cut;
        out.player_held[p] = player.state == slot_state::held;
        std::memcpy(&out.players[p], player.bytes, sizeof out.players[p]);
    }
    return move_fault::none;
}

move_plan plan_paste(const game_images& files, const slot_records& from, const slot_ref& to) {
    move_plan plan;
    plan.fault = check_put(files, to, plan.file);
    if (plan.fault != move_fault::none) return plan;
    // The put works on a copy, so files stays as read and serves as the "before" side of the
    // comparison. A paste that alters no byte yields no changes.
    game_images after = files;
    apply_put(after, from, to, plan.name_cut);
    plan.changes = changes_between(files, after);
    return plan;
}

move_plan plan_swap(const game_images& files, const slot_records& a, const slot_records& b) {
    move_plan plan;
    plan.fault = check_put(files, b.where, plan.file);
    // Both targets are checked before either is written. The second check overwrites plan.file
    // only when the first passed, so it names the file at fault.
    if (plan.fault == move_fault::none) plan.fault = check_put(files, a.where, plan.file);
    if (plan.fault != move_fault::none) return plan;
    game_images after = files;
    // Both sources are records taken beforehand, so overwriting b's slot here loses nothing. The
    // second put builds on the first, which matters when both slots share a file: its result
    // already holds a's records.
    apply_put(after, a, b.where, plan.name_cut);
    apply_put(after, b, a.where, plan.name_cut);
    plan.changes = changes_between(files, after);
    return plan;
}

std::vector<file_change> reversed(const std::vector<file_change>& changes) {
    std::vector<file_change> back;
    // Last change first, with the two sides exchanged. A file that was made (existed false,
    // remains true) becomes one that existed and is removed. Reversing twice gives the original
    // list.
    for (size_t i = changes.size(); i-- > 0;) {
        const file_change& change = changes[i];
        file_change undo;
        undo.name = change.name;
        undo.existed = change.remains;
        undo.before = change.after;
        undo.remains = change.existed;
        undo.after = change.before;
        undo.mode = change.mode;
        back.push_back(std::move(undo));
    }
    return back;
}

bool same_records(const slot_records& a, const slot_records& b) {
    // where is left out, so different slots can compare equal. The bytes are compared whole: names
    // that differ only after their terminating zero count as different.
    return a.team_held == b.team_held &&
           std::memcmp(&a.team_record, &b.team_record, sizeof a.team_record) == 0 &&
           std::memcmp(a.player_held, b.player_held, sizeof a.player_held) == 0 &&
           std::memcmp(a.players, b.players, sizeof a.players) == 0;
}

unsigned char folded(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    // Code page 437's capitals with a small letter: Ç Ä Å É Æ Ö Ü Ñ Σ Φ.
    constexpr unsigned char PAIRS[][2] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                                          {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4},
                                          {0xE4, 0xE5}, {0xE8, 0xED}};
    // Capitals not in the table, and small letters, come back unchanged.
    for (const auto& pair : PAIRS)
        if (pair[0] == c) return pair[1];
    return c;
}

int find_next(const game_images& files, const std::string& text, int start) {
    // An empty text would match the first held name, since std::search finds an empty pattern at
    // once.
    if (text.empty()) return -1;
    auto same = [](char a, char b) {
        return folded(static_cast<unsigned char>(a)) == folded(static_cast<unsigned char>(b));
    };
    for (int i = 1; i <= FIND_POSITIONS; ++i) {
        // The inner remainders bring any start into 0-407, negative ones too: -1 becomes 407, and
        // with i = 1 the search begins at position 0. At i = 408 it is back at start itself, tried
        // last.
        int at = ((start % FIND_POSITIONS + FIND_POSITIONS) % FIND_POSITIONS + i) % FIND_POSITIONS;
        int team = at / (PLAYER_SLOTS + 1);
        // Remainder 0 gives -1, the team's own name. Position 20 is team 1 (20 / 17) and player 20
        // % 17 - 1 = 2.
        int player = at % (PLAYER_SLOTS + 1) - 1;
        record_look look = look_at(files, static_cast<uint8_t>(team), player);
        if (look.state != slot_state::held) continue;
        const char* name = reinterpret_cast<const char*>(look.bytes);
        // Both kinds of record are read as having the name at their first byte, with the team
        // name's width as the limit. Bytes after the name's end are not searched.
        std::string_view shown(name, field_length(name, sizeof(TEAM_STRUCT::name)));
        if (std::search(shown.begin(), shown.end(), text.begin(), text.end(), same) != shown.end())
            return at;
    }
    return -1;
}
