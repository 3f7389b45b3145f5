// The editor's control: start-up, the main loop and the exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/backup.h"
#include "data/files.h"
#include "data/journal.h"
#include "data/moves.h"
#include "data/records.h"
#include "screen/changes.h"

// Exit statuses of editor_main.
constexpr int EXIT_DONE = 0;       // the user pressed Esc
constexpr int EXIT_NO_MEMORY = 1;  // a path buffer could not be had

// How the editor was asked to run.
struct editor_options {
    bool backups = true;  // back each file up before the run's first write to it
};

// A field edit that was not saved.
struct unsaved_change {
    uint8_t team = 0;
    int player = -1;  // -1 for a team field
    uint8_t field = 0;
    std::string what;  // "Speed of Aiden Ashby"
    std::string why;   // the message that the status line showed
};

// What a run leaves to be told after it ends. The editor keeps it up to date on every pass, its
// text too, so that it can be told even when a signal ends the run: also by a crash handler,
// which can only copy out bytes made ready before.
struct run_report {
    std::vector<unsaved_change> unsaved;  // in the order they failed; a later save takes one off
    std::string backups;                  // the run's backup folder, or empty when it made none
    // "Saved 3 changes this run, to stat.qvd and team/team3.tm." or "Nothing was changed.",
    // once the editor has ended of itself; empty before, and after a signal.
    std::string saved;
    std::string text;  // unsaved_lines, then backups_line
    // Given the text whenever it changes, when set; editor_main keeps it.
    void (*on_change)(const char* text, size_t length) = nullptr;
};

// The lines that tell a report, as the program prints them after the run: "crease: WHY (WHAT)"
// for each change not saved; then the saved line, once there is one, and "Backups of this run:
// FOLDER" when the run made backups.
std::string unsaved_lines(const run_report& report);
std::string backups_line(const run_report& report);
// Makes the report's text again after its list or folder changed, and hands it on.
void report_changed(run_report& report);

// Runs the editor in the current directory until Esc.
int editor_main(const editor_options& options, run_report& report);

// The editor's keys for --help, from the key table: a line for each heading, indented by two
// spaces, and one for each key, by four, its words then what it does.
std::string key_help_text();

// Empties the keyboard buffer.
void flush_keys();

// The records as the redraw step read them, and how each read went: what the save step
// compares the edited records with.
struct redraw_records {
    TEAM_STRUCT team{};
    slot_read team_read;
    PLAYER_STRUCT player{};
    slot_read player_read;
    // Every player of the team, as the player list showed them: what a paste or swap of the
    // team compares its target with.
    PLAYER_STRUCT squad[PLAYER_SLOTS] = {};
    slot_read squad_read[PLAYER_SLOTS];
};

// One saved change: a field edit, or a paste or swap (moves.cpp), which is a transaction's
// changes of whole files. Enough to undo it, redo it and say which it was.
struct saved_edit {
    record_change change;
    uint8_t team = 0;
    uint8_t player = 0;
    bool team_field = false;
    uint8_t field = 0;
    char name_before[sizeof(TEAM_STRUCT::name)] = {};  // the player's or team's, as it changed
    char name_after[sizeof(TEAM_STRUCT::name)] = {};
    // The field's value before and after, as the details window words it: "5", "Fast".
    std::string value_before;
    std::string value_after;
    // A paste or swap: its files' changes, the journal's kind for them, its words in the list
    // ("Swapped Aiden Ashby (Northbridge 1) and Ravi Menon (Kestrel Bay 3)", or shorter where
    // that does not fit) and the list window that shows its target (team and player above).
    // Empty for a field edit.
    std::vector<file_change> transaction;
    const char* kind = "";
    std::vector<std::string> words;  // longest first: in full, by names, by slots' numbers
    uint8_t window = 0;
};

// What the saves of a run keep from pass to pass.
struct save_state {
    bool failure_shown = false;  // the status line still shows a failed save's message
    uint8_t failure_team = 0;    // the slot that message is about
    bool backups_on = true;
    backup_run backups;
    std::vector<saved_edit> history;  // the run's saved edits, oldest first
    size_t done = 0;                  // history[0, done) are in effect; the rest were undone
    run_report* report = nullptr;
    // This pass's save goes on from the last saved edit, as the digits of one number do: the
    // two are one edit, to undo as one.
    bool continues_last = false;
    // The slot that c copied, as its records were then (moves.cpp); and the last text searched.
    bool has_copy = false;
    slot_records copy;
    // The run's own writes, counted, and their count when c copied: a copied slot found changed
    // is told as the run's own change or another program's.
    size_t writes = 0;
    size_t writes_at_copy = 0;
    std::string last_search;
};

// The saved line of a run: "Saved 3 changes this run, to stat.qvd and team/team3.tm.", counting
// the edits in effect, or "Nothing was changed." when none is.
std::string saved_line(const save_state& state);
// The run's saved edits as the list over the windows shows them, newest first.
std::vector<change_entry> change_entries(const save_state& state);

// Typed digits (field_edit.cpp). Whether the selected field takes a typed number, and its
// largest value; set_number_field gives it a value within that.
bool number_field(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected,
                  uint8_t& maximum);
void set_number_field(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected,
                      uint8_t value);
// A field's value in the records as the details window words it: "5", "Left", "Mid Off".
std::string field_value(bool team_field, uint8_t field, const PLAYER_STRUCT& player,
                        const TEAM_STRUCT& team);

// The steps of a pass that change and save the records (field_edit.cpp). field_edit is Enter:
// a text field is typed, any other steps forwards. field_step steps a field by direction (+1
// or -1) and leaves text fields alone.
void field_edit(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected);
void field_step(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected,
                int direction);
// Whether Enter on the selected field types text on the status line.
bool text_field(uint8_t window, uint8_t player_stat_selected, uint8_t team_stat_selected);
// Writes what this pass's edit changed. field is the selected field of the window old_window.
void save_step(uint8_t old_window, uint8_t team, uint8_t player, uint8_t field,
               const redraw_records& read, save_state& state);

// Undo and redo (undo.cpp): take back the last saved edit, or make the last undone one again,
// and select the field that changed, with the focus on its window. False when nothing was done.
bool undo_step(bool redo, save_state& state, uint8_t& window, uint8_t& team, uint8_t& player,
               uint8_t& player_stat_selected, uint8_t& team_stat_selected);

// Find, copy, paste and swap (moves.cpp). find_step is / (again: n, the last search once more):
// it selects the next team or player whose name holds the text, after the selection and round,
// with the focus on its list. copy_step is c, on the selected team (in the team list or team
// details) or player. move_step is v (or s, swap): the copy over the selected slot of its kind,
// one transaction, checked against what the redraw read and against the copy.
void find_step(bool again, save_state& state, uint8_t& window, uint8_t& team, uint8_t& player);
void copy_step(save_state& state, uint8_t window, uint8_t team, uint8_t player);
void move_step(bool swap, const redraw_records& read, save_state& state, uint8_t window,
               uint8_t team, uint8_t player);
// The first of the ways of saying a thing (longest first) that fits in width columns, or else
// the last: a paste's or swap's words on the status line and in the list of changes.
std::string fitted(const std::vector<std::string>& ways, size_t width);
// A failed transaction in words, after "Not pasted: " or "Cannot undo: ".
std::string transaction_reason(const transaction_result& result);
// A transaction holds a signal to quit back, to put its files back first, or, when it came too
// late to stop the write, to finish it: this raises it again, for the editor to end by it as it
// would have.
void pass_on_signal(const transaction_result& result);

// How a failed write reads on the status line, after "Could not save NAME: " or "Cannot undo: ".
std::string write_reason(uint8_t team, const write_result& result);
// The label of a field in its window: "Speed", "Team name".
const char* field_label(bool team_field, uint8_t field);
// A name as the messages give it: its text, or "the unnamed player" / "the unnamed team".
std::string name_for_message(const char (&name)[25], bool team);
