// The keys that find, copy, paste and swap: / and n search every name, c copies a team or a
// player, v pastes the copy over the selected slot and s swaps the two, each paste or swap one
// transaction of the game's files, kept in the history for undo.
#include "data/moves.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string>

#include "console/console.h"
#include "data/files.h"
#include "data/journal.h"
#include "editor/editor.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace {

// The unsaved list's field for a paste or swap that failed; no window has so many fields.
constexpr uint8_t MOVE_FIELD = 0xFF;
// The longest text searched for.
constexpr uint8_t FIND_LIMIT = 24;

bool team_window(uint8_t window) {
    return window == TEAM_LIST_WINDOW || window == TEAM_DETAILS_WINDOW;
}

// Reads the game files given whole; false, with the message, when one of them cannot be read.
bool read_files(game_images& files, std::initializer_list<int> which, std::string& why) {
    for (int file : which) {
        int error = 0;
        image_read read = read_image(file, files[static_cast<size_t>(file)], error);
        if (read == image_read::not_regular) {
            why = game_file_name(file) + " is not a regular file";
            return false;
        }
        if (read == image_read::unreadable) {
            why = "cannot read " + game_file_name(file) + ": " + std::strerror(error);
            return false;
        }
    }
    return true;
}

// How a slot is told, from the records as the files hold them: in full, "Aiden Ashby
// (Northbridge 1)" or "Northbridge (slot 1)"; by its name alone; and by its numbers alone,
// "player 1 of slot 1" or "slot 1".
struct slot_told {
    std::string full, name, numbers;
};
slot_told slot_words(const game_images& files, const slot_ref& where) {
    TEAM_STRUCT team{};
    record_look look = look_at(files, where.slot, -1);
    if (look.state == slot_state::held) std::memcpy(&team, look.bytes, sizeof team);
    std::string team_name = name_for_message(team.name, true);
    std::string slot = "slot " + std::to_string(where.slot + 1);
    if (where.team) return {team_name + " (" + slot + ")", team_name, slot};
    PLAYER_STRUCT player{};
    look = look_at(files, where.slot, where.player);
    if (look.state == slot_state::held) std::memcpy(&player, look.bytes, sizeof player);
    std::string name = name_for_message(player.name, false);
    std::string number = std::to_string(where.player + 1);
    return {name + " (" + team_name + " " + number + ")", name, "player " + number + " of " + slot};
}

// Whether a record stands as the redraw read it: the same state and, for a held one, the same
// layout and bytes.
bool as_shown(const record_look& now, const slot_read& read, const void* record, size_t size) {
    // A read that failed never stands for what a whole read of the file finds.
    if (read.state == slot_state::not_regular || read.state == slot_state::unreadable) return false;
    if (now.state != read.state) return false;
    if (now.state != slot_state::held) return true;
    return now.league == league_layout(read.length) && std::memcmp(now.bytes, record, size) == 0;
}

// Keeps a failed paste or swap for the list after the exit, or takes a kept one off after one
// into the same slot went through.
void keep_unsaved(save_state& state, const slot_ref& to, const std::string& what,
                  const std::string& why) {
    auto& unsaved = state.report->unsaved;
    int player = to.team ? -1 : to.player;
    unsaved.erase(std::remove_if(unsaved.begin(), unsaved.end(),
                                 [&](const unsaved_change& c) {
                                     return c.team == to.slot && c.player == player &&
                                            c.field == MOVE_FIELD;
                                 }),
                  unsaved.end());
    if (!why.empty()) unsaved.push_back({to.slot, player, MOVE_FIELD, what, why});
    report_changed(*state.report);
}

void refuse(save_state& state, const slot_ref& to, const std::string& what,
            const std::string& why) {
    write_status("%s", why.c_str());
    state.failure_shown = true;
    state.failure_team = to.slot;
    keep_unsaved(state, to, what, why);
}

// Why a planned move cannot be made, after "Not pasted: "; the name rule is told whole.
std::string plan_reason(const game_images& files, const move_plan& plan) {
    std::string file = game_file_name(plan.file);
    switch (plan.fault) {
        case move_fault::cut: return "Not pasted: " + file + " ends inside this record";
        case move_fault::no_slot:
            if (!files[static_cast<size_t>(plan.file)].exists)
                return "Not pasted: there is no " + file + " to hold this team";
            return "Not pasted: " + file + " is too short to hold this team";
        case move_fault::no_name: return "Not saved: the team has no name";
        case move_fault::none: break;
    }
    return "";
}

// A refusal's words for a swap: "Not swapped: " where a paste's say "Not pasted: ".
std::string worded(bool swap, const std::string& why) {
    const std::string pasted = "Not pasted: ";
    if (!swap || why.rfind(pasted, 0) != 0) return why;
    return "Not swapped: " + why.substr(pasted.size());
}

// The checks before a paste or swap: the target as the redraw showed it, the source as it was
// copied. The message of the first that fails, or empty.
std::string check_move(const game_images& files, const redraw_records& read,
                       const save_state& state, const slot_ref& to) {
    const slot_records& copy = state.copy;
    const std::string target_file = team_file_name(to.slot);
    bool shown =
        as_shown(look_at(files, to.slot, -1), read.team_read, &read.team, sizeof read.team);
    if (!to.team) {
        shown = shown && as_shown(look_at(files, to.slot, to.player), read.player_read,
                                  &read.player, sizeof read.player);
    }
    for (int p = 0; to.team && p < PLAYER_SLOTS; ++p) {
        shown = shown && as_shown(look_at(files, to.slot, p), read.squad_read[p], &read.squad[p],
                                  sizeof read.squad[p]);
    }
    if (!shown) return "Not pasted: " + target_file + " was changed by another program";
    slot_records now;
    if (take_slot(files, copy.where, now) == move_fault::none && same_records(now, copy)) return "";
    if (state.writes != state.writes_at_copy)
        return "Not pasted: the copied slot has changed since: press c to copy it again";
    const std::string source = "Not pasted: " + team_file_name(copy.where.slot);
    // "Not swapped: team/team16.tm ..." is too long for the line in full.
    return fitted({source + " was changed by another program since it was copied",
                   source + " was changed by another program since the copy"},
                  MESSAGE_WIDTH - 1);
}

// The ways of saying a paste or swap, longest first: in full, as the list after the exit gives
// it, by the names alone and by the slots' numbers alone.
std::vector<std::string> move_words(bool swap, const game_images& files, const slot_records& copy,
                                    const slot_ref& to) {
    slot_told from = slot_words(files, copy.where);
    slot_told over = slot_words(files, to);
    auto said = [&](const std::string& a, const std::string& b, const char* players) {
        return swap ? "Swapped " + a + " and " + b : "Pasted " + a + players + " over " + b;
    };
    return {said(from.full, over.full, to.team ? " and its players" : ""),
            said(from.name, over.name, ""), said(from.numbers, over.numbers, "")};
}

// A paste or swap that would change no byte.
void say_unchanged(const game_images& files, const slot_ref& to) {
    const slot_told over = slot_words(files, to);
    const std::string told = fitted({"Nothing changed: " + over.full + " already holds that",
                                     "Nothing changed: " + over.name + " already holds that"},
                                    MESSAGE_WIDTH);
    write_status("%s", told.c_str());
}

// The changes of the paste or swap; a swap's target must be whole to be taken.
move_plan plan_move(bool swap, const game_images& files, const slot_records& copy,
                    const slot_ref& to) {
    if (!swap) return plan_paste(files, copy, to);
    slot_records target;
    if (take_slot(files, to, target) == move_fault::cut) {
        move_plan plan;
        plan.fault = move_fault::cut;
        plan.file = file_of_team(to.slot);
        return plan;
    }
    return plan_swap(files, copy, target);
}

// The text to search for, typed on the status line: false when Esc cancelled it, or it is empty.
// The line then shows the text that n still searches for, as a text entry given up shows the
// value the field kept.
bool ask_search(std::string& text) {
    char buffer[FIND_LIMIT + 1 + 5] = {};
    gotoxy(MESSAGE_COLUMN, STATUS_ROW);
    set_colours(STATUS_MESSAGE);
    cprintf("%*s\r", MESSAGE_WIDTH, " ");
    cprintf("  %s: ", "Find a team or player");
    const int input_column = wherex();
    buffer[0] = static_cast<char>(FIND_LIMIT + 1);
    _setcursortype(NORMALCURSOR);
    next_entry_not_an_edit();
    char* typed = cgets(buffer);
    _setcursortype(NOCURSOR);
    if (typed == nullptr || buffer[1] == 0) {
        gotoxy(input_column, STATUS_ROW);
        cputn(text.data(), text.size());
        cput_blanks(MESSAGE_LAST_COLUMN + 1 - input_column - static_cast<int>(text.size()));
        return false;
    }
    text.assign(typed, static_cast<size_t>(static_cast<uint8_t>(buffer[1])));
    return true;
}

// Writes the planned changes as one transaction and keeps them in the history.
bool write_move(bool swap, const move_plan& plan, const std::vector<std::string>& words,
                const std::string& what, const slot_ref& to, save_state& state) {
    backup_run* backups = state.backups_on ? &state.backups : nullptr;
    transaction_result result =
        write_transaction("", swap ? "swap" : "paste", plan.changes, backups);
    if (state.backups_on) {
        state.report->backups = backup_folder(state.backups);
        report_changed(*state.report);
    }
    if (result.fault != transaction_fault::none) {
        refuse(state, to, what,
               std::string(swap ? "Not swapped: " : "Not pasted: ") + transaction_reason(result));
        pass_on_signal(result);
        return false;
    }
    saved_edit edit;
    edit.team = to.slot;
    edit.player = to.player;
    edit.team_field = to.team;
    edit.field = MOVE_FIELD;
    edit.transaction = plan.changes;
    edit.kind = swap ? "swap" : "paste";
    edit.words = words;
    edit.window = to.team ? TEAM_LIST_WINDOW : PLAYER_LIST_WINDOW;
    state.history.resize(state.done);
    state.history.push_back(std::move(edit));
    state.done = state.history.size();
    ++state.writes;
    keep_unsaved(state, to, what, "");
    pass_on_signal(result);  // one that came too late to stop it
    return true;
}

}  // namespace

std::string fitted(const std::vector<std::string>& ways, size_t width) {
    for (const std::string& way : ways)
        if (way.size() <= width) return way;
    return ways.empty() ? "" : ways.back();
}

std::string transaction_reason(const transaction_result& result) {
    const std::string& file = result.file;
    switch (result.fault) {
        case transaction_fault::none: return "";
        case transaction_fault::changed: return file + " was changed by another program";
        case transaction_fault::not_regular: return file + " is not a regular file";
        case transaction_fault::broken_link: return file + " is a broken link";
        case transaction_fault::link: return result.detail;
        case transaction_fault::backup:
            return "could not back up " + file + ": " +
                   backup_words(result.backup, backup_telling::brief);
        case transaction_fault::interrupted: return "interrupted by a signal";
        case transaction_fault::system: break;
    }
    // A custom team file is made where it is missing, so only a missing directory stops that.
    if (result.error == ENOENT && file.rfind(TEAM_DIR, 0) == 0)
        return "the " + std::string(TEAM_DIR) + " directory is missing";
    // After "Not swapped: " or "Cannot undo: " the line has 61 columns, and that not all of it
    // went back is the part that must show.
    const std::string why = file + ": " + std::strerror(result.error);
    const std::string back = result.put_back ? "" : "; not all of it could be put back";
    const std::string brief = result.put_back ? "" : "; not all put back";
    std::vector<std::string> ways;
    if (!result.detail.empty()) ways.push_back(why + " (" + result.detail + ")" + back);
    ways.insert(ways.end(), {why + back, why + brief, file + brief});
    return fitted(ways, MESSAGE_WIDTH - 13);
}

void pass_on_signal(const transaction_result& result) {
    if (result.signal != 0) std::raise(result.signal);
}

void copy_step(save_state& state, uint8_t window, uint8_t team, uint8_t player) {
    state.failure_shown = false;
    const slot_ref where{team_window(window), team, player};
    game_images files;
    std::string why;
    if (!read_files(files, {file_of_team(team)}, why)) {
        write_status("Not copied: %s", why.c_str());
        return;
    }
    slot_records taken;
    if (take_slot(files, where, taken) == move_fault::cut) {
        write_status("Not copied: %s ends inside this record", team_file_name(team).c_str());
        return;
    }
    state.copy = taken;
    state.has_copy = true;
    state.writes_at_copy = state.writes;
    std::string name = where.team
                           ? name_for_message(taken.team_record.name, true) + " and its players"
                           : name_for_message(taken.players[0].name, false);
    write_status("Copied %s", name.c_str());
}

void move_step(bool swap, const redraw_records& read, save_state& state, uint8_t window,
               uint8_t team, uint8_t player) {
    state.failure_shown = false;
    const slot_ref to{team_window(window), team, player};
    if (!state.has_copy) {
        write_status("Nothing is copied: press c on a team or a player first");
        return;
    }
    const slot_records& copy = state.copy;
    if (copy.where.team != to.team) {
        write_status(copy.where.team ? "The copy is a team: choose a team to put it over"
                                     : "The copy is a player: choose a player to put it over");
        return;
    }
    game_images files;
    std::string why;
    if (!read_files(files, {file_of_team(copy.where.slot), file_of_team(team)}, why))
        // Named by the slot's numbers: its names could not be read.
        return refuse(
            state, to,
            (swap ? "the swap with " : "the paste over ") + slot_words(game_images{}, to).numbers,
            worded(swap, "Not pasted: " + why));
    const std::vector<std::string> words = move_words(swap, files, copy, to);
    // As the list after the exit names it: "the swap of Aiden Ashby (Northbridge 1) and ...".
    const std::string what =
        (swap ? "the swap of " : "the paste of ") + words[0].substr(words[0].find(' ') + 1);
    if (std::string refused = check_move(files, read, state, to); !refused.empty())
        return refuse(state, to, what, worded(swap, refused));
    if (swap && copy.where.slot == to.slot && (to.team || copy.where.player == to.player)) {
        write_status("Nothing to swap: the copy is of this slot");
        return;
    }
    const move_plan plan = plan_move(swap, files, copy, to);
    if (plan.fault != move_fault::none)
        return refuse(state, to, what, worded(swap, plan_reason(files, plan)));
    if (plan.changes.empty()) return say_unchanged(files, to);
    if (!write_move(swap, plan, words, what, to, state)) return;
    // A swap is done with: the copied slot holds the other's records now.
    const int copy_slot = copy.where.slot;
    if (swap) state.has_copy = false;
    // The line is short where a name was cut, so that the words on the cut still show.
    if (!plan.name_cut) {
        write_status("%s", fitted(words, MESSAGE_WIDTH).c_str());
    } else if (swap) {
        write_status("Swapped slots %d and %d; its name was cut to 19 characters", copy_slot + 1,
                     team + 1);
    } else {
        write_status("Pasted over slot %d; its name was cut to 19 characters", team + 1);
    }
}

void find_step(bool again, save_state& state, uint8_t& window, uint8_t& team, uint8_t& player) {
    if (again && state.last_search.empty()) return;
    state.failure_shown = false;
    if (!again && !ask_search(state.last_search)) return;
    game_images files;
    // A file that could not be read has names that the search did not see: say which.
    std::string unread;
    for (int file = 0; file < GAME_FILES; ++file) {
        int error = 0;
        if (read_image(file, files[static_cast<size_t>(file)], error) == image_read::unreadable &&
            unread.empty()) {
            unread = game_file_name(file) + ": " + std::strerror(error);
        }
    }
    int start = team * (PLAYER_SLOTS + 1) + (team_window(window) ? 0 : 1 + player);
    int found = find_next(files, state.last_search, start);
    if (found < 0) {
        const std::string none = "No team or player is named \"" + state.last_search + "\"";
        const std::string told = unread.empty() ? none
                                                : fitted({none + " (cannot read " + unread + ")",
                                                          "Not found: cannot read " + unread},
                                                         MESSAGE_WIDTH);
        write_status("%s", told.c_str());
        return;
    }
    team = static_cast<uint8_t>(found / (PLAYER_SLOTS + 1));
    int at = found % (PLAYER_SLOTS + 1);
    slot_ref where{at == 0, team, static_cast<uint8_t>(at == 0 ? 0 : at - 1)};
    if (at == 0) {
        window = TEAM_LIST_WINDOW;
        write_status("Found %s", slot_words(files, where).full.c_str());
        return;
    }
    player = where.player;
    window = PLAYER_LIST_WINDOW;
    // "Found Aiden Ashby in Northbridge (slot 1)"
    TEAM_STRUCT record{};
    record_look look = look_at(files, team, -1);
    if (look.state == slot_state::held) std::memcpy(&record, look.bytes, sizeof record);
    PLAYER_STRUCT found_player{};
    std::memcpy(&found_player, look_at(files, team, player).bytes, sizeof found_player);
    write_status("Found %s in %s (slot %d)", name_for_message(found_player.name, false).c_str(),
                 name_for_message(record.name, true).c_str(), team + 1);
}
