// The editor's control: start-up, the main loop with its redraw, key wait and dispatch, and the
// exit.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "data/files.h"
#include "data/platform.h"
#include "data/records.h"
#include "editor/editor.h"
#include "screen/changes.h"
#include "screen/colours.h"
#include "screen/help.h"
#include "screen/key_table.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace {

// Steps a selection by inc, wrapping round: one before the first is the last, one past the last
// is the first.
void step_selection(uint8_t& selection, int inc, uint8_t maximum) {
    selection = static_cast<uint8_t>(selection + inc);
    if (selection == 255) {
        selection = maximum;
    } else if (selection == maximum + 1) {
        selection = 0;
    }
}

void show_focus_prompt(uint8_t window) {
    switch (window) {
        case TEAM_LIST_WINDOW: write_status("Select a team to edit"); break;
        case PLAYER_LIST_WINDOW: write_status("Select a player to edit"); break;
        case PLAYER_DETAILS_WINDOW:
            write_status("Select which aspect of %.*s to modify", name_length(Player.name),
                         Player.name);
            if (Player.name[0] == 0) {
                write_status("Select which aspect of the unnamed player to modify");
            }
            break;
        case TEAM_DETAILS_WINDOW:
            write_status("Select which aspect of %.*s to modify", name_length(Team.name),
                         Team.name);
            if (Team.name[0] == 0)
                write_status("Select which aspect of the unnamed team to modify");
            break;
        default: break;
    }
}

// Digits typed within this long of each other make one number.
constexpr long long DIGIT_GAP_MS = 1000;

// The number being typed into a field: which field, what it is so far, and when its last digit
// came.
struct typed_number {
    bool active = false;
    uint8_t window = 0;
    uint8_t team = 0;
    uint8_t player = 0;
    uint8_t field = 0;
    unsigned value = 0;
    long long last_ms = 0;
};

// What the loop keeps from pass to pass: the focus, the selections and the saves.
struct editor_state {
    uint8_t window = TEAM_LIST_WINDOW;
    uint8_t team = 0;
    uint8_t player = 0;
    uint8_t player_stat_selected = 0;
    uint8_t team_stat_selected = 0;
    save_state saves;
    typed_number number;
};

// A key as the loop takes it: what the table says it does, and its code.
struct taken_key {
    key_action_code action;
    int code;
    long long ms;  // when it came
};

// Everything before the first pass: the report emptied, the run's backups begun, the path
// buffers had and the screen drawn. False when a path buffer could not be had.
bool start_up(const editor_options& options, run_report& report, editor_state& state) {
    state.saves.report = &report;
    state.saves.backups_on = options.backups;
    report.unsaved.clear();
    report.saved.clear();
    report.backups.clear();
    report_changed(report);
    // Backups are named by the game directory's full path, which the user is told at the end.
    backup_start(state.saves.backups, fs_current_dir(), backup_maker::editor);

    size_t main_size = std::strlen(DIR_PREFIX) + std::strlen(MAIN_FILE) + 1;
    main_filename = static_cast<char*>(std::malloc(main_size));
    custom_filename = static_cast<char*>(std::malloc(
        std::strlen(DIR_PREFIX) + std::strlen(TEAM_DIR) + std::strlen("team16.tm") + 1));
    if (main_filename == nullptr || custom_filename == nullptr) {
        std::free(main_filename);
        std::free(custom_filename);
        main_filename = nullptr;
        custom_filename = nullptr;
        return false;
    }
    std::snprintf(main_filename, main_size, "%s%s", DIR_PREFIX, MAIN_FILE);

    draw_screen();
    write_status("Select a team to edit");
    return true;
}

// Paints the four windows and gives the records they showed, with how each read went: what
// the save step compares the pass's edit with. The painters leave their reads in the data
// layer's last reads; update_team_stats, last, reads no player.
redraw_records redraw(const editor_state& state) {
    begin_pass();
    update_team_list(state.team, state.window == TEAM_LIST_WINDOW);
    update_player_list(state.team, state.player, state.window == PLAYER_LIST_WINDOW);
    update_player_stats(state.team, state.player, state.player_stat_selected,
                        state.window == PLAYER_DETAILS_WINDOW);
    update_team_stats(state.team, state.team_stat_selected, state.window == TEAM_DETAILS_WINDOW);
    redraw_records records{Team, last_team_read, Player, last_player_read, {}, {}};
    // The squad from the pass's read of the file, which costs no call; the working player is
    // the selected one again after it.
    for (uint8_t p = 0; p < PLAYER_SLOTS; ++p) {
        Player = PLAYER_STRUCT{};
        read_player(state.team, p);
        records.squad[p] = Player;
        records.squad_read[p] = last_player_read;
    }
    Player = records.player;
    last_player_read = records.player_read;
    end_pass();
    return records;
}

// The next key, and what the table says it does in window. Keys typed during the redraw are
// dropped first.
taken_key wait_for_key(uint8_t window) {
    flush_keys();
    // This does not spin: a kbhit that finds nothing twice in a row shows the screen and then
    // blocks in the terminal until a key comes.
    while (!kbhit()) {
    }
    int ch = getch();
    bool extended = ch == KEY_EXTENDED;
    if (extended) ch = getch();
    return taken_key{key_action(ch, extended, window), ch, key_time_ms()};
}

// The selection of the focused window, and its last value.
uint8_t* focused_selection(editor_state& state, uint8_t& maximum) {
    switch (state.window) {
        case TEAM_LIST_WINDOW: maximum = TEAM_SLOTS - 1; return &state.team;
        case PLAYER_LIST_WINDOW: maximum = PLAYER_SLOTS - 1; return &state.player;
        case PLAYER_DETAILS_WINDOW:
            maximum = PLAYER_FIELD_COUNT - 1;
            return &state.player_stat_selected;
        case TEAM_DETAILS_WINDOW: maximum = TEAM_FIELD_COUNT - 1; return &state.team_stat_selected;
        default: return nullptr;
    }
}

// Home and End: the first or the last of the focused window.
void select_end(editor_state& state, bool last) {
    uint8_t maximum = 0;
    uint8_t* selection = focused_selection(state, maximum);
    if (selection != nullptr) *selection = last ? maximum : 0;
}

// Page Up and Page Down: as many as the list shows, stopping at its ends.
void select_page(editor_state& state, int direction) {
    uint8_t maximum = 0;
    uint8_t* selection = focused_selection(state, maximum);
    if (selection == nullptr) return;
    int rows = state.window == TEAM_LIST_WINDOW ? TEAM_LIST_ROWS : PLAYER_SLOTS;
    int next = std::clamp(*selection + direction * rows, 0, int{maximum});
    *selection = static_cast<uint8_t>(next);
}

// A typed digit: it goes on with the number being typed into the field when it comes within
// DIGIT_GAP_MS of the digit before, else it begins one. A number out of the field's range rings
// the bell and changes nothing; the next digit begins again.
void type_digit(editor_state& state, int digit, long long ms) {
    const uint8_t field =
        state.window == TEAM_DETAILS_WINDOW ? state.team_stat_selected : state.player_stat_selected;
    uint8_t maximum = 0;
    if (!number_field(state.window, state.player_stat_selected, state.team_stat_selected,
                      maximum)) {
        state.number.active = false;
        return;
    }
    typed_number& n = state.number;
    bool goes_on = n.active && n.window == state.window && n.team == state.team &&
                   n.player == state.player && n.field == field && ms - n.last_ms <= DIGIT_GAP_MS;
    unsigned value =
        goes_on ? n.value * 10u + static_cast<unsigned>(digit) : static_cast<unsigned>(digit);
    if (value > maximum) {
        bell();
        n.active = false;
        return;
    }
    state.saves.continues_last = goes_on;
    n = typed_number{true, state.window, state.team, state.player, field, value, ms};
    set_number_field(state.window, state.player_stat_selected, state.team_stat_selected,
                     static_cast<uint8_t>(value));
}

// Steps the selection of the focused window.
void select_step(editor_state& state, int inc) {
    switch (state.window) {
        case TEAM_LIST_WINDOW: step_selection(state.team, inc, TEAM_SLOTS - 1); break;
        case PLAYER_LIST_WINDOW: step_selection(state.player, inc, PLAYER_SLOTS - 1); break;
        case PLAYER_DETAILS_WINDOW:
            step_selection(state.player_stat_selected, inc, PLAYER_FIELD_COUNT - 1);
            break;
        case TEAM_DETAILS_WINDOW:
            step_selection(state.team_stat_selected, inc, TEAM_FIELD_COUNT - 1);
            break;
        default: break;
    }
}

void focus_step(editor_state& state, int inc) {
    step_selection(state.window, inc, WINDOW_COUNT - 1);
    state.saves.failure_shown = false;
    show_focus_prompt(state.window);
}

// Does what the key asks. True when it was an undo or redo, a find, copy, paste or swap, which
// write their own changes or none: its pass has no edit to save.
bool dispatch(const taken_key& key, const redraw_records& read, editor_state& state) {
    const key_action_code action = key.action;
    const uint8_t window = state.window;
    const uint8_t player_field = state.player_stat_selected;
    const uint8_t team_field = state.team_stat_selected;
    state.saves.continues_last = false;
    // Any other key ends the number being typed.
    if (action != ACTION_DIGIT) state.number.active = false;
    switch (action) {
        case ACTION_FOCUS_BACK: focus_step(state, -1); break;
        case ACTION_FOCUS_ON: focus_step(state, +1); break;
        case ACTION_SELECT_BACK: select_step(state, -1); break;
        case ACTION_SELECT_ON: select_step(state, +1); break;
        case ACTION_SELECT_FIRST: select_end(state, false); break;
        case ACTION_SELECT_LAST: select_end(state, true); break;
        case ACTION_PAGE_BACK: select_page(state, -1); break;
        case ACTION_PAGE_ON: select_page(state, +1); break;
        case ACTION_DIGIT: type_digit(state, key.code - '0', key.ms); break;
        case ACTION_EDIT:
            if (text_field(window, player_field, team_field)) state.saves.failure_shown = false;
            field_edit(window, player_field, team_field);
            break;
        case ACTION_STEP_BACK: field_step(window, player_field, team_field, -1); break;
        case ACTION_STEP_ON: field_step(window, player_field, team_field, +1); break;
        case ACTION_UNDO:
        case ACTION_REDO:
            undo_step(action == ACTION_REDO, state.saves, state.window, state.team, state.player,
                      state.player_stat_selected, state.team_stat_selected);
            return true;
        case ACTION_FIND:
        case ACTION_FIND_NEXT:
            find_step(action == ACTION_FIND_NEXT, state.saves, state.window, state.team,
                      state.player);
            return true;
        case ACTION_COPY: copy_step(state.saves, window, state.team, state.player); return true;
        case ACTION_PASTE:
        case ACTION_SWAP:
            move_step(action == ACTION_SWAP, read, state.saves, window, state.team, state.player);
            return true;
        case ACTION_HELP: show_help(); break;
        case ACTION_CHANGES: show_changes(change_entries(state.saves)); break;
        // Quitting comes after the pass's save; the rest act elsewhere or not at all.
        default: break;
    }
    return false;
}

// Everything after the last pass: the backups ended, the path buffers freed and the closing
// lines on a cleared screen.
void finish(editor_state& state, run_report& report) {
    report.saved = saved_line(state.saves);
    report_changed(report);
    // The run's backups may be pruned by later runs from now on.
    backup_end(state.saves.backups);
    std::free(main_filename);
    std::free(custom_filename);
    main_filename = nullptr;
    custom_filename = nullptr;
    _setcursortype(NORMALCURSOR);
    textcolor(LIGHTGRAY);
    textbackground(BLACK);
    clrscr();
    textcolor(WHITE);
    cprintf("Crease: Cricket Team Editor.\r\n");
    cprintf("Written by the Crease authors, December 2026.\r\n");
    textcolor(LIGHTGRAY);
}

}  // namespace

void flush_keys() {
    // Keys typed while the windows were drawn are dropped: one key is acted on per pass, and a
    // key held down builds no queue of moves.
    while (kbhit()) getch();
}

int editor_main(const editor_options& options, run_report& report) {
    editor_state state;
    if (!start_up(options, report, state)) return EXIT_NO_MEMORY;
    for (;;) {
        const redraw_records read = redraw(state);
        const uint8_t old_window = state.window;
        const taken_key key = wait_for_key(state.window);
        const bool history_step = dispatch(key, read, state);
        if (!history_step) {
            uint8_t field = old_window == TEAM_DETAILS_WINDOW ? state.team_stat_selected
                                                              : state.player_stat_selected;
            save_step(old_window, state.team, state.player, field, read, state.saves);
        }
        if (key.action == ACTION_QUIT) break;
    }
    finish(state, report);
    return EXIT_DONE;
}
