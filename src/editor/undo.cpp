// Undo and redo of the run's saved changes, as in vi: u takes the last one back, Ctrl-R makes
// the last one taken back again. A field edit is one record's write; a paste or swap is one
// transaction of whole files, taken back by the transaction that reverses it.
#include <string>
#include <vector>

#include "data/files.h"
#include "data/journal.h"
#include "data/moves.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace {

// The list of changes has 70 columns for a change's words, and "  (undone)" follows an undone
// one.
constexpr size_t LIST_WIDTH = 70;
constexpr size_t UNDONE_WIDTH = LIST_WIDTH - 10;

// A paste or swap again, or taken back: the transaction's recheck refuses it unless the files
// hold what the move left (or, for redo, what it found) in every record that it changes.
bool move_history_step(bool redo, const saved_edit& edit, save_state& state) {
    backup_run* backups = state.backups_on ? &state.backups : nullptr;
    transaction_result result =
        redo ? write_transaction("", edit.kind, edit.transaction, backups)
             : write_transaction("", "undo", reversed(edit.transaction), backups);
    if (state.backups_on) {
        state.report->backups = backup_folder(state.backups);
        report_changed(*state.report);
    }
    if (result.fault != transaction_fault::none) {
        std::string reason = transaction_reason(result);
        write_status("%s: %s", redo ? "Cannot redo" : "Cannot undo", reason.c_str());
        pass_on_signal(result);
        return false;
    }
    // After "Undone: ", in what is left of the line.
    const std::string words = fitted(edit.words, MESSAGE_WIDTH - 8);
    write_status("%s: %s", redo ? "Redone" : "Undone", words.c_str());
    pass_on_signal(result);  // one that came too late to stop it
    return true;
}

}  // namespace

bool undo_step(bool redo, save_state& state, uint8_t& window, uint8_t& team, uint8_t& player,
               uint8_t& player_stat_selected, uint8_t& team_stat_selected) {
    // Whatever this says, a failed save's message is no longer on the status line.
    state.failure_shown = false;
    if (redo ? state.done == state.history.size() : state.done == 0) {
        write_status(redo ? "Nothing to redo" : "Nothing to undo");
        return false;
    }
    const saved_edit& edit = state.history[redo ? state.done : state.done - 1];
    if (!edit.transaction.empty()) {
        if (!move_history_step(redo, edit, state)) return false;
        state.done = redo ? state.done + 1 : state.done - 1;
        ++state.writes;
        // The target slot, in its list.
        team = edit.team;
        if (!edit.team_field) player = edit.player;
        window = edit.window;
        return true;
    }
    backup_run* backups = state.backups_on ? &state.backups : nullptr;
    write_result result =
        redo ? redo_change(edit.change, backups) : undo_change(edit.change, backups);
    if (state.backups_on) {
        state.report->backups = backup_folder(state.backups);
        report_changed(*state.report);
    }
    if (result.fault != write_fault::none) {
        std::string reason = write_reason(edit.team, result);
        write_status("%s: %s", redo ? "Cannot redo" : "Cannot undo", reason.c_str());
        return false;
    }
    state.done = redo ? state.done + 1 : state.done - 1;
    ++state.writes;

    // Show the field that changed, in the window that shows it.
    team = edit.team;
    if (edit.team_field) {
        team_stat_selected = edit.field;
        window = TEAM_DETAILS_WINDOW;
    } else {
        player = edit.player;
        player_stat_selected = edit.field;
        window = PLAYER_DETAILS_WINDOW;
    }
    const char(&name)[25] = redo ? edit.name_after : edit.name_before;
    std::string what = name_for_message(name, edit.team_field);
    // From the value on the screen before the key to the one after it.
    const std::string& from = redo ? edit.value_before : edit.value_after;
    const std::string& to = redo ? edit.value_after : edit.value_before;
    write_status("%s: %s of %s (%s -> %s)", redo ? "Redone" : "Undone",
                 field_label(edit.team_field, edit.field), what.c_str(), from.c_str(), to.c_str());
    return true;
}

std::vector<change_entry> change_entries(const save_state& state) {
    std::vector<change_entry> entries;
    for (size_t i = state.history.size(); i-- > 0;) {
        const saved_edit& edit = state.history[i];
        if (!edit.transaction.empty()) {
            const bool undone = i >= state.done;
            entries.push_back({fitted(edit.words, undone ? UNDONE_WIDTH : LIST_WIDTH), undone});
            continue;
        }
        std::string text = std::string(field_label(edit.team_field, edit.field)) + " of " +
                           name_for_message(edit.name_before, edit.team_field) + ": " +
                           edit.value_before + " -> " + edit.value_after;
        entries.push_back({text, i >= state.done});
    }
    return entries;
}
