// Copies, pastes and swaps of team and player slots, and the search through every name: the
// records taken from the game's files as read, put into the target's layout, and the changes of
// whole files that a transaction writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/journal.h"
#include "data/layout.h"
#include "data/records.h"

// A game file as read: whether it was there, and all its bytes.
struct file_image {
    bool exists = false;
    std::vector<unsigned char> bytes;
};

// The game's files by their number (0 the main file, 1-16 team/teamN.tm).
using game_images = std::array<file_image, GAME_FILES>;

// How reading a file whole went.
enum class image_read : uint8_t { read, absent, not_regular, unreadable };

// Reads the game file (by number) at its path inside the current directory, whole. A file of
// more than JOURNAL_MAX_BYTES is unreadable (EFBIG): no change to it could be journalled.
image_read read_image(int file, file_image& image, int& error);

// A slot of either kind: a team slot with its 16 players, or one player slot.
struct slot_ref {
    bool team = false;
    uint8_t slot = 0;    // the team slot, 0-23
    uint8_t player = 0;  // the player slot, for a player
};

// What a slot holds. A record that its file does not hold (no file, beyond the file's end, no
// such team in the layout) is empty: zeros, not held.
struct slot_records {
    slot_ref where;
    bool team_held = false;
    TEAM_STRUCT team_record{};  // a team's, decoded from its layout
    bool player_held[PLAYER_SLOTS] = {};
    PLAYER_STRUCT players[PLAYER_SLOTS] = {};  // a player slot's record is players[0]
};

// Why a slot's records cannot be taken or replaced.
enum class move_fault : uint8_t {
    none,
    cut,      // the file ends inside one of the records
    no_slot,  // the target file's layout has no such team (file tells which file)
    no_name,  // a player into a team with no name
};

// Takes a slot's records from the files; cut when the file holds one of them only in part.
move_fault take_slot(const game_images& files, const slot_ref& where, slot_records& out);

// Where one record stands in the files: held, absent, beyond_end, cut or no_slot, and for a
// held one its record and whether its file is in the league layout.
struct record_look {
    slot_state state = slot_state::absent;  // never not_regular or unreadable
    bool league = false;
    unsigned char bytes[sizeof(PLAYER_STRUCT)] = {};  // a team's decoded, or a player's
};
record_look look_at(const game_images& files, uint8_t team, int player);  // player -1: the team

// A paste or a swap as the changes of whole files, for write_transaction.
struct move_plan {
    move_fault fault = move_fault::none;
    int file = 0;           // the game file that the fault is about
    bool name_cut = false;  // a team name was cut to 19 characters for a single-team file
    std::vector<file_change> changes;  // only the files that change; none when nothing does
};

// The changes of pasting from over the slot to (of the same kind), and of swapping the slots of
// a and b, each holding what the files hold now. A record of an empty source clears a record
// that is held and leaves one beyond the end alone; a held one is written wherever, the file
// growing with zeros up to it, and a missing custom file is made in the single-team layout. A
// single-team file keeps 20 bytes of a team's name: a longer name is cut to 19 characters.
move_plan plan_paste(const game_images& files, const slot_records& from, const slot_ref& to);
move_plan plan_swap(const game_images& files, const slot_records& a, const slot_records& b);

// The changes that take the given ones back: a file made is removed, one changed gets its old
// bytes.
std::vector<file_change> reversed(const std::vector<file_change>& changes);

// Whether two slots' records are the same, held the same.
bool same_records(const slot_records& a, const slot_records& b);

// The search through every name: positions 17 * team for a team's name and 17 * team + 1 + p
// for its player p, 408 in all. The next position after start (round to start itself) whose
// name holds text as a part, in any case of code page 437's letters; -1 when none does. A
// record that its file holds only in part has no name to find.
constexpr int FIND_POSITIONS = TEAM_SLOTS * (PLAYER_SLOTS + 1);
int find_next(const game_images& files, const std::string& text, int start);

// A code page 437 byte in lower case: A-Z and the accented capitals that have a small letter.
unsigned char folded(unsigned char c);
