// The main loop: focus ring, selections, key codes, dropped keys and the exit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "editor/editor.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// For an empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
// erase empties the string instead of throwing.
std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Columns 3 to 76 of the bottom row, 74 cells; the padding is trimmed so that tests compare the
// words alone.
std::string status_line() {
    return trimmed(screen_text(25, 3, 76));
}

// Gives each test its own directory with a main file of two teams, of which only the first has a
// name. Tests drive the editor by key scripts and read the emulated screen, either at every wait
// through statuses() or once through run_editor_and_check.
class MainLoop : public ::testing::Test {
   protected:
    void SetUp() override {
        std::vector<PLAYER_STRUCT> squad;
        for (int p = 0; p < 16; ++p) squad.push_back(make_player("Player " + std::to_string(p)));
        // Player 1 is left without a name in both teams, for the prompts that must word an unnamed
        // player.
        squad[1] = make_player("");
        // Both teams get the same squad, so a player's name on the screen tells the player slot
        // but not the team.
        write_bytes(dir.file("stat.qvd"),
                    league_file({make_team("Northbridge"), make_team("")}, {squad, squad}));
        mkdir(dir.file("team").c_str(), 0777);
    }

    // Runs the keys and gives the status line as it stood at each wait for a key: first at the
    // start, then after each key.
    std::vector<std::string> statuses(const key_script& script) {
        std::vector<std::string> seen;
        run_editor(dir.path(), script, [&](int delivered) {
            // Waits after the script's last key are not recorded, so the result lines up with the
            // script: entry 0 is the start and entry i follows key i.
            if (delivered <= static_cast<int>(script.size())) seen.push_back(status_line());
        });
        // One status for the start and one for each key; a shorter result means some keys never
        // reached the editor, and back() would then describe the wrong moment.
        EXPECT_EQ(seen.size(), script.size() + 1) << "the editor ended before the last key";
        return seen;
    }

    temp_dir dir;
};

TEST_F(MainLoop, StartsOnTheTeamListWithEverythingSelectedAtTheTop) {
    // With an empty script the checks see the first screen, before any key has acted.
    run_editor_and_check(dir.path(), {}, [] {
        EXPECT_EQ(status_line(), "Select a team to edit");
        EXPECT_EQ(colours_of(3, 1, 20), colour_run(YELLOW, BLUE, 20)) << "team slot 0 highlighted";
        EXPECT_EQ(colours_of(3, 22, 46), colour_run(WHITE, BLACK, 25))
            << "only the focused list shows its highlight";
        EXPECT_EQ(screen_text(3, 48, 62), " Name: Player 0");
        EXPECT_EQ(console_screen().cursor, NOCURSOR);
    });
}

TEST_F(MainLoop, FocusRingBothWaysWithItsPrompts) {
    // The ring has four stops, so the fourth Right is back at the team list; the Left walk below
    // meets the same stops in reverse.
    EXPECT_EQ(statuses(keys("<right><right><right><right>")),
              (std::vector<std::string>{"Select a team to edit", "Select a player to edit",
                                        "Select which aspect of Player 0 to modify",
                                        "Select which aspect of Northbridge to modify",
                                        "Select a team to edit"}));
    EXPECT_EQ(statuses(keys("<left><left><left><left>")),
              (std::vector<std::string>{"Select a team to edit",
                                        "Select which aspect of Northbridge to modify",
                                        "Select which aspect of Player 0 to modify",
                                        "Select a player to edit", "Select a team to edit"}));
}

TEST_F(MainLoop, UnnamedPlayerAndTeamPrompts) {
    // Team slot 1 has no name, and neither has its player 1.
    EXPECT_EQ(statuses(keys("<down><right><down><right><right>")).back(),
              "Select which aspect of the unnamed team to modify");
    EXPECT_EQ(statuses(keys("<right><down><right>")).back(),
              "Select which aspect of the unnamed player to modify");
}

TEST_F(MainLoop, UpAndDownChangeNothingOnTheStatusLine) {
    // The walk ends on player 1, who has no name: the list's prompt does not depend on which
    // player is selected.
    auto seen = statuses(keys("<right><down><down><up>"));
    EXPECT_EQ(seen.back(), "Select a player to edit");
}

// Where each selection's highlight stands after the keys.
TEST_F(MainLoop, SelectionsWrapAround) {
    struct Case {
        std::string keys;
        int column;
        int row;
    };
    for (const Case& c : {
             // The team list shows 21 of its 24 slots, in rows 3 to 23, so slot 23 can only stand
             // in the bottom row after scrolling. The other windows fit whole: a row there is the
             // window's first row plus the index, as 3 + 15 = 18 for the last player.
             Case{"<up>", 1, 23},                      // team 0 -> 23, bottom row
             Case{"<up><down>", 1, 3},                 // 23 -> 0
             Case{"<right><up>", 22, 18},              // player 0 -> 15
             Case{"<right><up><down>", 22, 3},         // 15 -> 0
             Case{"<right><right><up>", 48, 16},       // player field 0 -> 13
             Case{"<right><right><up><down>", 48, 3},  // 13 -> 0
             Case{"<left><up>", 22, 23},               // team field 0 -> 2
             Case{"<left><up><down>", 22, 21},         // 2 -> 0
             Case{"<down><down><down>", 1, 6},
         }) {
        key_script script = keys(c.keys);
        run_editor_and_check(dir.path(), script, [&] {
            // The two lists highlight in blue and the two details windows in cyan. Column 22
            // belongs to both the player list (rows 3 to 18) and the team details (rows 21 to 23),
            // so the row decides there.
            uint8_t highlight = (c.column == 1 || (c.column == 22 && c.row <= 18)) ? BLUE : CYAN;
            EXPECT_EQ(screen_cell_at(c.row, c.column).bg, highlight) << c.keys;
        });
    }
}

TEST_F(MainLoop, TeamListScrollsWithTheSelectionFromTheBottom) {
    key_script script = keys("<up>");
    run_editor_and_check(dir.path(), script, [&] {
        // With slot 3 in row 3, row 8 holds slot 8, which is shown counted from one as 9.
        EXPECT_EQ(screen_text(8, 1, 20), "* Empty Slot ( 9) * ") << "slots 3-23 shown";
        EXPECT_EQ(screen_text(23, 1, 20), "* Empty Slot (24) * ");
    });
}

TEST_F(MainLoop, ChoosingAnotherTeamKeepsTheOtherSelections) {
    // Player 2 is chosen under team 0, then the focus goes back to the team list before the team
    // changes; a selection reset to 0 would show Player 0.
    key_script script = keys("<right><down><down><left><down>");
    run_editor_and_check(dir.path(), script, [&] {
        EXPECT_EQ(screen_cell_at(4, 1).bg, BLUE) << "team slot 1";
        EXPECT_EQ(screen_text(3, 48, 62), " Name: Player 2") << "same player slot, new team";
    });
}

TEST_F(MainLoop, CapitalLettersOfTheCursorCodesActAsCursorKeys) {
    struct Case {
        std::string keys;
        std::string status;
    };
    // M, K, P and H have the character codes 77, 75, 80 and 72, which are the scan codes of Right,
    // Left, Down and Up. The lower-case letters have other codes, so they must leave the focus
    // alone.
    for (const Case& c : {Case{"M", "Select a player to edit"},
                          Case{"K", "Select which aspect of Northbridge to modify"},
                          Case{"MMK", "Select a player to edit"},
                          Case{"m", "Select a team to edit"}, Case{"k", "Select a team to edit"}}) {
        EXPECT_EQ(statuses(keys(c.keys)).back(), c.status) << c.keys;
    }
    // P moves down and H up, in the team list; p and h do nothing.
    for (const Case& c : {Case{"PP", "2"}, Case{"PPH", "1"}, Case{"pph", "0"}}) {
        // Here the status member holds the expected team slot as text: PPH goes down to 2 and up
        // to 1, which is row 1 + 3 = 4.
        key_script script = keys(c.keys);
        run_editor_and_check(dir.path(), script, [&] {
            int row = std::stoi(c.status) + 3;
            EXPECT_EQ(screen_cell_at(row, 1).bg, BLUE) << c.keys;
        });
    }
}

TEST_F(MainLoop, ExtendedKeysWithTheCodesOfEnterAndEsc) {
    // An extended 27 ends the editor at once; an extended 13 edits like Enter.
    int waits = 0;
    EXPECT_EQ(run_editor(dir.path(), {key_extended(27), key_char('x')}, [&](int) { ++waits; }),
              EXIT_DONE);
    // The single wait is the one before the extended 27; a second would mean that the editor went
    // on to ask for the x.
    EXPECT_EQ(waits, 1);
    // Two Rights reach the player details and six Downs its field 6, the speed, in row 3 + 6 = 9;
    // the extended 13 then steps it to 1.
    key_script script =
        keys("<right><right><down><down><down><down><down><down>") + key_script{key_extended(13)};
    run_editor_and_check(dir.path(), script,
                         [&] { EXPECT_EQ(screen_text(9, 48, 64), " Speed:         1"); });
}

TEST_F(MainLoop, KeysTypedDuringTheRedrawAreDropped) {
    // The Right, typed while the first screen was drawn, is dropped; the Down acts.
    run_editor_and_check(dir.path(), {during_redraw(key_right()), key_down()}, [&] {
        // Both checks are needed: had the Right acted, the prompt would be the player list's and
        // the Down would have moved the player, leaving team 0 selected.
        EXPECT_EQ(status_line(), "Select a team to edit");
        EXPECT_EQ(screen_cell_at(4, 1).bg, BLUE);
    });
    key_script script{during_redraw(key_right()), during_redraw(key_right()), key_down()};
    run_editor_and_check(dir.path(), script, [&] {
        EXPECT_EQ(status_line(), "Select a team to edit");
        EXPECT_EQ(screen_cell_at(4, 1).bg, BLUE) << "only the Down acted";
    });
}

TEST_F(MainLoop, ExitClearsTheScreenAndPrintsTheClosingLines) {
    // The Right first moves the focus, so the exit is tried from the player list and not from the
    // starting window.
    EXPECT_EQ(run_editor(dir.path(), keys("<right><esc>")), EXIT_DONE);
    EXPECT_EQ(trimmed(screen_row(1)), "Crease: Cricket Team Editor.");
    EXPECT_EQ(trimmed(screen_row(2)), "Written by the Crease authors, December 2026.");
    // Compared untrimmed over all 80 columns, so that anything left over from the editor's windows
    // fails the test.
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(screen_row(row), std::string(80, ' '));
    // The title is 28 characters long and only those cells are white; the other 52 of the row have
    // the plain colour.
    EXPECT_EQ(colours_of(1, 1, 80),
              colour_run(WHITE, BLACK, 28) + ", " + colour_run(LIGHTGRAY, BLACK, 52));
    EXPECT_EQ(colours_of(25, 1, 80), colour_run(LIGHTGRAY, BLACK, 80));
    // The cursor is left at the start of the row under the two closing lines, so later output does
    // not overwrite them.
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 3);
    // The editor hides the cursor while it runs, so it has to be shown again on the way out, and
    // the text colour put back to light grey.
    EXPECT_EQ(console_screen().cursor, NORMALCURSOR);
    EXPECT_EQ(console_screen().fg, LIGHTGRAY);
}

}  // namespace
