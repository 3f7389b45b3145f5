// The editor's control: start-up, the main loop with its redraw, key wait and dispatch, and the
// exit.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "data/files.h"
#include "data/records.h"
#include "editor/editor.h"
#include "screen/colours.h"
#include "screen/help.h"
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

}  // namespace

void flush_keys() {
    // Keys typed while the windows were drawn are dropped: one key is acted on per pass, and a
    // key held down builds no queue of moves.
    while (kbhit()) getch();
}

int editor_main(const editor_options& options, run_report& report) {
    uint8_t team = 0;
    uint8_t player = 0;
    uint8_t player_stat_selected = 0;
    uint8_t team_stat_selected = 0;
    uint8_t window = 0;
    uint8_t old_window = 0;

    save_state saves;
    saves.report = &report;
    saves.backups_on = options.backups;
    report.unsaved.clear();
    report.backups.clear();
    report_changed(report);
    // Backups are named by the game directory's full path, which the user is told at the end.
    char here[PATH_MAX];
    backup_start(saves.backups, getcwd(here, sizeof here) != nullptr ? here : ".",
                 backup_maker::editor);

    size_t main_size = std::strlen(DIR_PREFIX) + std::strlen(MAIN_FILE) + 1;
    main_filename = static_cast<char*>(std::malloc(main_size));
    custom_filename = static_cast<char*>(std::malloc(
        std::strlen(DIR_PREFIX) + std::strlen(TEAM_DIR) + std::strlen("team16.tm") + 1));
    if (main_filename == nullptr || custom_filename == nullptr) {
        std::free(main_filename);
        std::free(custom_filename);
        main_filename = nullptr;
        custom_filename = nullptr;
        return EXIT_NO_MEMORY;
    }
    std::snprintf(main_filename, main_size, "%s%s", DIR_PREFIX, MAIN_FILE);

    draw_screen();
    write_status("Select a team to edit");

    for (;;) {
        update_team_list(team, window == TEAM_LIST_WINDOW);
        update_player_list(team, player, window == PLAYER_LIST_WINDOW);
        update_player_stats(team, player, player_stat_selected, window == PLAYER_DETAILS_WINDOW);
        update_team_stats(team, team_stat_selected, window == TEAM_DETAILS_WINDOW);
        // What the save step compares the edit with: update_team_stats, last, read no player.
        const redraw_records read{Team, last_team_read, Player, last_player_read};

        old_window = window;
        flush_keys();
        // This does not spin: a kbhit that finds nothing twice in a row shows the screen and
        // then blocks in the terminal until a key comes.
        while (!kbhit()) {
        }
        int ch = getch();
        bool extended = ch == KEY_EXTENDED;
        if (extended) ch = getch();

        int inc = +1;
        bool history_step = false;
        // Up, Down, Left and Right act on the code alone, extended or not: the capitals H, K, M
        // and P share their codes and act as they do.
        switch (ch) {
            case KEY_ENTER_CODE:
                if (text_field(window, player_stat_selected, team_stat_selected))
                    saves.failure_shown = false;
                field_edit(window, player_stat_selected, team_stat_selected);
                break;
            case SCAN_UP: inc = -1; [[fallthrough]];
            case SCAN_DOWN:
                switch (window) {
                    case TEAM_LIST_WINDOW: step_selection(team, inc, TEAM_SLOTS - 1); break;
                    case PLAYER_LIST_WINDOW: step_selection(player, inc, PLAYER_SLOTS - 1); break;
                    case PLAYER_DETAILS_WINDOW:
                        step_selection(player_stat_selected, inc, PLAYER_FIELD_COUNT - 1);
                        break;
                    case TEAM_DETAILS_WINDOW:
                        step_selection(team_stat_selected, inc, TEAM_FIELD_COUNT - 1);
                        break;
                    default: break;
                }
                break;
            case SCAN_LEFT: inc = -1; [[fallthrough]];
            case SCAN_RIGHT:
                window = static_cast<uint8_t>(window + inc);
                if (window == 255) {
                    window = TEAM_DETAILS_WINDOW;
                } else if (window > TEAM_DETAILS_WINDOW) {
                    window = TEAM_LIST_WINDOW;
                }
                saves.failure_shown = false;
                show_focus_prompt(window);
                break;
            case KEY_UNDO_CODE:
                if (!extended) {
                    history_step = true;
                    undo_step(false, saves, window, team, player, player_stat_selected,
                              team_stat_selected);
                }
                break;
            case KEY_REDO_CODE:
                if (!extended) {
                    history_step = true;
                    undo_step(true, saves, window, team, player, player_stat_selected,
                              team_stat_selected);
                }
                break;
            case KEY_STEP_BACK_CODE:
                if (!extended) field_step(window, player_stat_selected, team_stat_selected, -1);
                break;
            case KEY_STEP_ON_CODE:
                if (!extended) field_step(window, player_stat_selected, team_stat_selected, +1);
                break;
            case SCAN_F1:  // not ;, which shares its code
                if (extended) show_help();
                break;
            case KEY_HELP_CODE:  // not F5, which shares its code
                if (!extended) show_help();
                break;
            default: break;
        }

        // An undo or redo is written already, and its pass edited nothing.
        if (!history_step) {
            uint8_t field =
                old_window == TEAM_DETAILS_WINDOW ? team_stat_selected : player_stat_selected;
            save_step(old_window, team, player, field, read, saves);
        }
        if (ch == KEY_ESC_CODE) break;
    }

    // The run's backups may be pruned by later runs from now on.
    backup_end(saves.backups);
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
    return EXIT_DONE;
}
