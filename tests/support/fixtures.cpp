// Game files for tests, and running the editor on them.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "console/translate.h"
#include "data/files.h"
#include "editor/editor.h"
#include "support/temp_dir.h"

// The record starts all zero and at most a field's size is copied, so a short name is padded with
// zeros, a longer one is cut, and one that fills the field has no zero byte after it.
TEAM_STRUCT make_team(const std::string& name, const std::string& abbr, uint8_t emblem) {
    TEAM_STRUCT team{};
    std::memcpy(team.name, name.data(), std::min(name.size(), sizeof team.name));
    std::memcpy(team.abbr, abbr.data(), std::min(abbr.size(), sizeof team.abbr));
    team.emblem = emblem;
    return team;
}

PLAYER_STRUCT make_player(const std::string& name) {
    PLAYER_STRUCT player{};
    std::memcpy(player.name, name.data(), std::min(name.size(), sizeof player.name));
    return player;
}

bytes league_file(const std::vector<TEAM_STRUCT>& teams,
                  const std::vector<std::vector<PLAYER_STRUCT>>& players) {
    // The player blocks start at 744, which is 24 records of 31 bytes, and eight blocks of 592
    // bytes (16 players of 37) end exactly at 5480. Teams or players beyond those limits are
    // ignored, which keeps every copy inside the file.
    bytes file(5480, 0);
    for (size_t k = 0; k < teams.size() && k < 8; ++k) {
        std::memcpy(file.data() + 31 * k, &teams[k], 31);
    }
    for (size_t k = 0; k < players.size() && k < 8; ++k) {
        for (size_t p = 0; p < players[k].size() && p < 16; ++p) {
            // Player 4 of team 2, for example, lands at 744 + 1184 + 148 = 2076.
            std::memcpy(file.data() + 744 + 592 * k + 37 * p, &players[k][p], 37);
        }
    }
    return file;
}

bytes custom_file(const TEAM_STRUCT& team, const std::vector<PLAYER_STRUCT>& players) {
    bytes file(26 + 37 * players.size(), 0);
    // This layout holds 20 bytes of the name, so the rest of a longer one is dropped.
    std::memcpy(file.data(), team.name, 20);
    std::memcpy(file.data() + 20, team.abbr, 6);  // abbr, padding1, emblem, padding2
    for (size_t p = 0; p < players.size(); ++p) {
        std::memcpy(file.data() + 26 + 37 * p, &players[p], 37);
    }
    return file;
}

std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Sets the global pointers that the destructor frees and clears, so only one of these objects may
// live at a time. "./stat.qvd" needs 10 characters and its zero byte, hence 11.
path_buffers::path_buffers() {
    main_filename = static_cast<char*>(std::malloc(11));
    std::strcpy(main_filename, "./stat.qvd");
    custom_filename = static_cast<char*>(std::malloc(CUSTOM_FILENAME_SIZE));
    custom_filename[0] = '\0';
}

path_buffers::~path_buffers() {
    std::free(main_filename);
    std::free(custom_filename);
    main_filename = nullptr;
    custom_filename = nullptr;
}

// Stops at the first cell that differs. The character is told as its number, so an unprintable one
// can be read too, and the whole row follows as text.
std::string row_24_painted() {
    for (int column = 1; column <= SCREEN_WIDTH; ++column) {
        const cell& c = screen_cell_at(UNSHOWN_ROW, column);
        if (c.ch != ' ' || c.fg != LIGHTGRAY || c.bg != BLACK) {
            return "row 24 was painted: column " + std::to_string(column) + " holds " +
                   std::to_string(c.ch) + " in " + std::to_string(c.fg) + " on " +
                   std::to_string(c.bg) + ": \"" + screen_row(UNSHOWN_ROW) + "\"";
        }
    }
    return "";
}

namespace {

// ADD_FAILURE doesn't end the test, so the run goes on and one run may report several failures.
void expect_row_24_blank(const char* when) {
    std::string painted = row_24_painted();
    if (!painted.empty()) ADD_FAILURE() << painted << ", " << when;
}

}  // namespace

int run_editor(const std::string& dir, key_script script, std::function<void(int)> on_wait) {
    run_report report;
    return run_editor_reporting(dir, std::move(script), {}, report, std::move(on_wait));
}

int run_editor_reporting(const std::string& dir, key_script script, const editor_options& options,
                         run_report& report, std::function<void(int delivered)> on_wait) {
    in_dir here(dir);
    // Team and Player are globals that outlive a run; cleared here, they carry nothing from an
    // earlier run in the same process into this one.
    std::memset(&Team, 0, sizeof Team);
    std::memset(&Player, 0, sizeof Player);
    script_start(std::move(script), std::move(on_wait));
    // At every look for a key, whether the editor waits or not: the terminal may show the
    // screen at any of them.
    script_on_look([] { expect_row_24_blank("while the editor ran"); });
    int status = editor_main(options, report);
    // Catches what was painted after the last look for a key, which the hook above can't see.
    expect_row_24_blank("by the exit");
    return status;
}

void run_editor_and_check(const std::string& dir, key_script script, std::function<void()> check) {
    // Taken before the script is moved from below. For an empty script it is 0.
    auto last = static_cast<int>(script.size());
    bool checked = false;
    run_editor(dir, std::move(script), [&](int delivered) {
        // The flag keeps check to one call, even if the editor waits again with the same count of
        // keys delivered.
        if (delivered == last && !checked) {
            checked = true;
            check();
        }
    });
    EXPECT_TRUE(checked) << "the editor ended before it had handled every key";
}
