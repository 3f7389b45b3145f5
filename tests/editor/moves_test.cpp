// Find, copy, paste and swap through the editor's keys against real files: what the status line
// says for each outcome, the records that change, the undo that is record by record, and what
// the list and the end of the run tell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "data/journal.h"
#include "editor/editor.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t PLAYERS = 744;
constexpr size_t PLAYER = 37;
constexpr size_t BLOCK = 592;

std::string status_text() {
    std::string text = screen_text(25, 3, 76);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

key_script downs(int n) {
    return key_script(static_cast<size_t>(n), key_down());
}

class MoveKeys : public ::testing::Test {
   protected:
    void SetUp() override {
        std::vector<PLAYER_STRUCT> north, long_named;
        for (int p = 0; p < 16; ++p) {
            north.push_back(make_player("North " + std::to_string(p + 1)));
            long_named.push_back(make_player("Long " + std::to_string(p + 1)));
        }
        write_bytes(dir.file("stat.qvd"),
                    league_file({make_team("Northbridge", "NB", 3),
                                 make_team("A Team Of Twenty Two!!", "TT", 4)},
                                {north, long_named}));
        mkdir(dir.file("team").c_str(), 0777);
        std::vector<PLAYER_STRUCT> five;
        for (int p = 0; p < 5; ++p) five.push_back(make_player("Wyvern " + std::to_string(p + 1)));
        write_bytes(dir.file("team/team1.tm"), custom_file(make_team("Wyvern", "WY", 2), five));
        main_before = read_bytes(dir.file("stat.qvd"));
        custom_before = read_bytes(dir.file("team/team1.tm"));
    }

    std::string status_after(const key_script& script) {
        std::string status;
        run_editor_and_check(dir.path(), script, [&] { status = status_text(); });
        return status;
    }

    temp_dir dir;
    bytes main_before, custom_before;
};

TEST_F(MoveKeys, EachOutcomeIsToldOnTheStatusLine) {
    struct told {
        const char* what;
        key_script keys;
        std::string status;
    };
    const key_script copy_player = keys("<right>c<left>");
    const std::vector<told> cases = {
        {"nothing copied", keys("v"), "Nothing is copied: press c on a team or a player first"},
        {"a team copied", keys("c"), "Copied Northbridge and its players"},
        {"a player copied", keys("<right><down>c"), "Copied North 2"},
        {"a team over a player", keys("c<right>v"),
         "The copy is a team: choose a team to put it over"},
        {"a player into a team with no name", copy_player + downs(9) + keys("<right>v"),
         "Not saved: the team has no name"},
        {"a swap with itself", keys("<right>cs"), "Nothing to swap: the copy is of this slot"},
        {"a paste over its own bytes", keys("<right>cv"),
         "Nothing changed: North 1 (Northbridge 1) "
         "already holds that"},
        {"the copied slot changed by this run",
         keys("<right>c<right>") + downs(6) + keys("+<left><down>v"),
         "Not pasted: the copied slot has changed since: press c to copy it again"},
        {"a player pasted", copy_player + downs(8) + keys("<right><down>v"),
         "Pasted North 1 (Northbridge 1) over Wyvern 2 (Wyvern 2)"},
        {"a long name into a single-team file", keys("<down>c") + downs(7) + keys("v"),
         "Pasted over slot 9; its name was cut to 19 characters"},
        {"a search that finds a player", keys("/wyvern 3<enter>"),
         "Found Wyvern 3 in Wyvern (slot 9)"},
        {"a search that finds nothing", keys("/zz<enter>"), "No team or player is named \"zz\""},
        {"n before any search", keys("n"), "Select a team to edit"},
        // Given up, the prompt stays with the text that n goes on finding, as a name's entry
        // given up shows the name kept.
        {"Esc at the find prompt", keys("/wyvern<enter>/zz<esc>"), "Find a team or player: wyvern"},
        {"an empty search", keys("/<enter>"), "Find a team or player:"},
    };
    for (const told& c : cases) {
        write_bytes(dir.file("stat.qvd"), main_before);
        write_bytes(dir.file("team/team1.tm"), custom_before);
        EXPECT_EQ(status_after(c.keys), c.status) << c.what;
    }
}

TEST_F(MoveKeys, WordsTooLongForTheLineOrTheListAreToldShorter) {
    // Each place gives the words in full where they fit, else the names alone, else the slots'
    // numbers: the status line has 74 columns, 66 after "Undone: ", and the list of changes 70,
    // 60 before the "  (undone)" of an undone one.
    const size_t north_16 = PLAYERS + 15 * PLAYER, long_16 = PLAYERS + BLOCK + 15 * PLAYER;
    struct told {
        const char* what;
        key_script keys;
        std::string done, undone;  // in full where it fits
        std::string listed_done, listed_undone;
    };
    const std::string to_long =
        "Swapped North 1 (Northbridge 1) and Long 1 (A Team Of Twenty Two!! 1)";
    const std::string to_ten = "Swapped North 1 (Northbridge 1) and North 10 (Northbridge 10)";
    const std::string sixteens = "Swapped player 16 of slot 1 and player 16 of slot 2";
    const std::string names_24 = "Swapped Twenty Four Characters!! and Twenty Four Characters??";
    const std::vector<told> cases = {
        {"60 columns", keys("<right>c<down>s"),
         "Swapped North 1 (Northbridge 1) and North 2 (Northbridge 2)",
         "Swapped North 1 (Northbridge 1) and North 2 (Northbridge 2)",
         "Swapped North 1 (Northbridge 1) and North 2 (Northbridge 2)",
         "Swapped North 1 (Northbridge 1) and North 2 (Northbridge 2)"},
        {"61 columns", keys("<right>c") + downs(9) + keys("s"), to_ten, to_ten, to_ten,
         "Swapped North 1 and North 10"},
        {"69 columns", keys("<right>c<left><down><right>s"), to_long, "Swapped North 1 and Long 1",
         to_long, "Swapped North 1 and Long 1"},
        {"two names of 24", keys("<right><up>c<left><down><right>s"), names_24, names_24, names_24,
         sixteens},
        {"a team", keys("c<down>v"), "Pasted Northbridge over A Team Of Twenty Two!!",
         "Pasted Northbridge over A Team Of Twenty Two!!",
         "Pasted Northbridge over A Team Of Twenty Two!!",
         "Pasted Northbridge over A Team Of Twenty Two!!"},
    };
    for (const told& c : cases) {
        bytes names = main_before;
        std::copy_n("Twenty Four Characters!!", 24, names.begin() + static_cast<long>(north_16));
        std::copy_n("Twenty Four Characters??", 24, names.begin() + static_cast<long>(long_16));
        write_bytes(dir.file("stat.qvd"), names);
        // The screen at each wait for a key, by the keys given before it: the first look.
        std::map<int, std::string> status_at, screen_at;
        const int last = static_cast<int>(c.keys.size());
        run_editor(dir.path(), c.keys + keys("lxul"), [&](int delivered) {
            status_at.emplace(delivered, status_text());
            std::string rows;
            for (int row = 1; row <= 25; ++row) rows += screen_row(row) + "\n";
            screen_at.emplace(delivered, rows);
        });
        const std::vector<std::string> statuses = {status_at[last], status_at[last + 3]};
        const std::vector<std::string> lists = {screen_at[last + 1], screen_at[last + 4]};
        EXPECT_EQ(statuses[0], c.done) << c.what;
        EXPECT_EQ(statuses[1], "Undone: " + c.undone) << c.what;
        EXPECT_NE(lists[0].find("   " + c.listed_done + " "), std::string::npos) << c.what << ":\n"
                                                                                 << lists[0];
        EXPECT_NE(lists[1].find("   " + c.listed_undone + "  (undone) "), std::string::npos)
            << c.what << ":\n"
            << lists[1];
    }
    // A paste of a slot over itself, said by the name alone: in full it is 87 columns.
    EXPECT_EQ(status_after(keys("<down><right><up>cv")),
              "Nothing changed: Twenty Four Characters?? already holds that");
}

TEST_F(MoveKeys, RefusalsThatWouldNotFitTheLineOrMissTheTeamDirectoryAreToldWhole) {
    // A Wyvern player copied, then changed by another program: the long refusal of a swap.
    std::string status;
    run_editor(dir.path(), downs(8) + keys("<right>c<left><up><right>s"), [&](int delivered) {
        if (delivered == 10) {
            bytes now = custom_before;
            now[26 + 33] ^= 1;
            write_bytes(dir.file("team/team1.tm"), now);
        }
        if (delivered == 14) status = status_text();
    });
    EXPECT_EQ(status, "Not swapped: team/team1.tm was changed by another program since the copy");
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_before);

    // A target that cannot be read is named in the list after the run by its numbers.
    std::remove(dir.file("team/team1.tm").c_str());
    mkdir(dir.file("team/team1.tm").c_str(), 0777);
    run_report report;
    run_editor_reporting(dir.path(), keys("<right>c<left>") + downs(8) + keys("<right><down>s"),
                         editor_options{}, report);
    ASSERT_EQ(report.unsaved.size(), 1u);
    EXPECT_EQ(report.unsaved[0].why, "Not swapped: team/team1.tm is not a regular file");
    EXPECT_EQ(report.unsaved[0].what, "the swap with player 2 of slot 9");
    rmdir(dir.file("team/team1.tm").c_str());

    // Without team/, a custom slot's file cannot be made: as a name typed into it is told.
    std::remove(dir.file("team/team1.tm").c_str());
    rmdir(dir.file("team").c_str());
    EXPECT_EQ(status_after(keys("c") + downs(9) + keys("v")),
              "Not pasted: the team/ directory is missing");
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_before);
}

volatile std::sig_atomic_t signal_seen = 0;

// The editor's handler of signals to quit, in place for a test: it notes the signal.
struct noted_quit_signal {
    struct sigaction saved {};
    noted_quit_signal() {
        signal_seen = 0;
        struct sigaction noting {};
        noting.sa_handler = [](int number) { signal_seen = number; };
        sigemptyset(&noting.sa_mask);
        sigaction(SIGTERM, &noting, &saved);
    }
    ~noted_quit_signal() {
        transaction_step_hook = nullptr;
        sigaction(SIGTERM, &saved, nullptr);
    }
};

TEST_F(MoveKeys, ASignalToQuitInTheMiddleOfAMoveIsPutBackThenPassedOn) {
    // SIGTERM once the first file is written: the transaction puts it back and holds the
    // signal, which the editor must then get, or it would go on after being told to end.
    struct interrupted {
        const char* what;
        key_script before, last;
        std::string status;
    };
    const key_script paste = keys("<right>c<left>") + downs(8) + keys("<right><down>v");
    const std::vector<interrupted> cases = {
        {"a swap", keys("<right>c<left>") + downs(8) + keys("<right><down>"), keys("s"),
         "Not swapped: interrupted by a signal"},
        {"the undo of a paste", paste, keys("u"), "Cannot undo: interrupted by a signal"},
    };
    for (const interrupted& c : cases) {
        write_bytes(dir.file("stat.qvd"), main_before);
        write_bytes(dir.file("team/team1.tm"), custom_before);
        noted_quit_signal noted;
        const int last = static_cast<int>(c.before.size());
        bytes main_then, custom_then;
        std::string status;
        run_editor(dir.path(), c.before + c.last, [&](int delivered) {
            if (delivered == last) {
                main_then = read_bytes(dir.file("stat.qvd"));
                custom_then = read_bytes(dir.file("team/team1.tm"));
                transaction_step_hook = [](int step) {
                    if (step == 1) std::raise(SIGTERM);
                };
            }
            if (delivered == last + 1) status = status_text();
        });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(signal_seen, SIGTERM) << c.what;
        EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_then) << c.what;
        EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), custom_then) << c.what;
    }
}

TEST_F(MoveKeys, ASearchThatCouldNotReadAFileSaysSo) {
    // A main file longer than a change may be is shown, but cannot be read whole: its names
    // are not searched, and a search that finds nothing must not say that there are none.
    ASSERT_EQ(truncate(dir.file("stat.qvd").c_str(), off_t{20} << 20), 0);
    EXPECT_EQ(status_after(keys("/north<enter>")),
              "No team or player is named \"north\" (cannot read stat.qvd: File too large)");
    EXPECT_EQ(status_after(keys("/Northbridge Northbridge<enter>")),
              "Not found: cannot read stat.qvd: File too large");
    EXPECT_EQ(status_after(keys("/wyvern 3<enter>")), "Found Wyvern 3 in Wyvern (slot 9)");
}

TEST_F(MoveKeys, FindSelectsTheMatchInItsListAndNGoesOnRound) {
    std::vector<std::string> statuses;
    run_editor(dir.path(), keys("/NORTH 1<enter>nnn<right><right>"), [&](int delivered) {
        if (delivered >= 9) statuses.push_back(status_text());
    });
    ASSERT_GE(statuses.size(), 4u);
    // North 1, North 10 … North 16, then round to North 1: in Northbridge (slot 1) each time.
    EXPECT_EQ(statuses[0], "Found North 1 in Northbridge (slot 1)");
    EXPECT_EQ(statuses[1], "Found North 10 in Northbridge (slot 1)");
    EXPECT_EQ(statuses[2], "Found North 11 in Northbridge (slot 1)");
    EXPECT_EQ(statuses[3], "Found North 12 in Northbridge (slot 1)");
    // The focus went to the player list: two Rights reach the team details.
    EXPECT_EQ(statuses.back(), "Select which aspect of Northbridge to modify");
}

TEST_F(MoveKeys, ATeamSwapAcrossFilesIsOneChangeInTheListAndAtTheEnd) {
    run_report report;
    run_editor_reporting(dir.path(), keys("c") + downs(8) + keys("s"), editor_options{}, report);
    bytes main_after = read_bytes(dir.file("stat.qvd"));
    bytes custom_after = read_bytes(dir.file("team/team1.tm"));
    // Wyvern's five players and header in slot 1, Northbridge's sixteen in team/team1.tm.
    ASSERT_EQ(custom_after.size(), 26u + 16u * PLAYER);
    EXPECT_EQ(bytes(custom_after.begin() + 26, custom_after.end()),
              bytes(main_before.begin() + PLAYERS, main_before.begin() + PLAYERS + BLOCK));
    EXPECT_EQ(bytes(main_after.begin() + PLAYERS, main_after.begin() + PLAYERS + 5 * PLAYER),
              bytes(custom_before.begin() + 26, custom_before.end()));
    EXPECT_EQ(
        bytes(main_after.begin() + PLAYERS + 5 * PLAYER, main_after.begin() + PLAYERS + BLOCK),
        bytes(11 * PLAYER, 0))
        << "Wyvern's empty slots are pasted as empty";
    EXPECT_EQ(report.saved, "Saved 1 change this run, to stat.qvd and team/team1.tm.");
    EXPECT_TRUE(report.unsaved.empty());

    // The list: one line.
    std::string shown;
    write_bytes(dir.file("stat.qvd"), main_before);
    write_bytes(dir.file("team/team1.tm"), custom_before);
    run_editor(dir.path(), keys("c") + downs(8) + keys("sl"), [&](int delivered) {
        if (delivered != 11) return;
        for (int row = 1; row <= 25; ++row) shown += screen_row(row) + "\n";
    });
    EXPECT_NE(shown.find("Swapped Northbridge (slot 1) and Wyvern (slot 9)"), std::string::npos)
        << shown;
}

TEST_F(MoveKeys, UndoGoesRecordByRecordAndIsRefusedOnlyWhereThePasteWroteWasChanged) {
    // North 1 over Wyvern 2, then another program changes Wyvern 4: the undo keeps that.
    const key_script paste = keys("<right>c<left>") + downs(8) + keys("<right><down>v");
    const int paste_key = static_cast<int>(paste.size()) - 1;
    const size_t wyvern_2 = 26 + PLAYER, wyvern_4 = 26 + 3 * PLAYER;
    std::vector<std::string> statuses;
    run_editor(dir.path(), paste + keys("u"), [&](int delivered) {
        if (delivered == paste_key + 1) {
            bytes now = read_bytes(dir.file("team/team1.tm"));
            now[wyvern_4 + 29] ^= 1;
            write_bytes(dir.file("team/team1.tm"), now);
        }
        if (delivered == paste_key + 2) statuses.push_back(status_text());
    });
    bytes expected = custom_before;
    expected[wyvern_4 + 29] ^= 1;
    EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), expected);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], "Undone: Pasted North 1 (Northbridge 1) over Wyvern 2 (Wyvern 2)");

    // Where the pasted record itself was changed, the undo is refused and nothing moves.
    write_bytes(dir.file("team/team1.tm"), custom_before);
    statuses.clear();
    bytes changed;
    run_editor(dir.path(), paste + keys("u"), [&](int delivered) {
        if (delivered == paste_key + 1) {
            changed = read_bytes(dir.file("team/team1.tm"));
            changed[wyvern_2 + 30] ^= 1;
            write_bytes(dir.file("team/team1.tm"), changed);
        }
        if (delivered == paste_key + 2) statuses.push_back(status_text());
    });
    EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), changed);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], "Cannot undo: team/team1.tm was changed by another program");
}

TEST_F(MoveKeys, ATeamPasteIsRefusedWhenAnotherProgramChangedAnyPlayerOfTheTarget) {
    // Northbridge over Wyvern; before v, another program changes Wyvern's fourth player, which
    // the player list showed but is not selected.
    const key_script paste = keys("c") + downs(8) + keys("v");
    bytes changed = custom_before;
    changed[26 + 3 * PLAYER + 31] ^= 1;
    std::string status;
    run_editor(dir.path(), paste, [&](int delivered) {
        if (delivered == static_cast<int>(paste.size()) - 1) {
            write_bytes(dir.file("team/team1.tm"), changed);
        }
        if (delivered == static_cast<int>(paste.size())) status = status_text();
    });
    EXPECT_EQ(status, "Not pasted: team/team1.tm was changed by another program");
    EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), changed);
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_before);
}

TEST_F(MoveKeys, ARefusedPasteIsListedAfterTheRunAndASourceChangedByAnotherProgramToo) {
    // Another program changes the copied player (North 1) after c.
    const key_script keys_of_run = keys("<right>c<down>v");
    run_report report;
    run_editor_reporting(dir.path(), keys_of_run, editor_options{}, report, [&](int delivered) {
        if (delivered == 2) {
            bytes now = read_bytes(dir.file("stat.qvd"));
            now[PLAYERS + 33] ^= 1;
            write_bytes(dir.file("stat.qvd"), now);
        }
    });
    ASSERT_EQ(report.unsaved.size(), 1u);
    EXPECT_EQ(report.unsaved[0].why,
              "Not pasted: stat.qvd was changed by another program since it was copied");
    EXPECT_EQ(report.unsaved[0].what,
              "the paste of North 1 (Northbridge 1) over North 2 "
              "(Northbridge 2)");
    EXPECT_EQ(report.saved, "Nothing was changed.");
}

}  // namespace
