// Undo and redo through the editor's keys against real files, and what a run reports at its
// end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/editor.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned char CTRL_R = 18;

std::string status_text() {
    std::string text = screen_text(25, 3, 76);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

class Undo : public ::testing::Test {
   protected:
    void SetUp() override {
        mkdir(dir.file("team").c_str(), 0777);
        squad[2].batting = 4;
        write_bytes(path, league_with(squad[2]));
        original = read_bytes(path);
    }

    // The main file with player 2 of team 0 as given.
    bytes league_with(const PLAYER_STRUCT& player_2) {
        std::vector<PLAYER_STRUCT> players = squad;
        players[2] = player_2;
        return league_file({make_team("Northbridge", "NB", 3)}, {players});
    }

    // Runs the keys, and gives the status line and the file at each wait after the first
    // `from` keys.
    struct seen {
        std::string status;
        bytes file;
        bool player_details_focused;
    };
    std::vector<seen> run(const key_script& script, int from) {
        std::vector<seen> out;
        run_editor(dir.path(), script, [&](int delivered) {
            if (delivered < from || delivered > static_cast<int>(script.size())) return;
            // The focused details window shows its selected field in the highlight colour.
            out.push_back({status_text(), read_bytes(path), screen_cell_at(3, 48).bg == CYAN});
        });
        return out;
    }

    temp_dir dir;
    std::string path = dir.file("stat.qvd");
    std::vector<PLAYER_STRUCT> squad{make_player("Someone"), make_player("Someone"),
                                     make_player("Aiden Ashby")};
    bytes original;
};

TEST_F(Undo, UndoAndRedoARenameAndASkillStepByteForByte) {
    // Player 2: batting (field 11) stepped 4 -> 5, then the name changed.
    const std::string to_player = "<right><down><down><right>";
    key_script edits = keys(to_player + repeat("<down>", 11) + "<enter>" + repeat("<up>", 11) +
                            "<enter>" + repeat("<bs>", 6) + "Zz<enter>");
    int done = static_cast<int>(edits.size());
    // Then off to the team list and another team, so that the undo has to come back.
    key_script script = edits + keys("<right><right><down>u") + key_script{key_char('u')} +
                        key_script{key_char(CTRL_R), key_char(CTRL_R), key_char(CTRL_R)};
    std::vector<seen> at = run(script, done);
    ASSERT_EQ(at.size(), 9u);

    PLAYER_STRUCT player = squad[2];
    player.batting = 5;
    const bytes stepped_only = league_with(player);
    std::memcpy(player.name, "AidenZz", 8);
    const bytes both = league_with(player);
    EXPECT_EQ(at[0].file, both);

    EXPECT_FALSE(at[3].player_details_focused);
    EXPECT_EQ(at[4].status, "Undone: Name of Aiden Ashby (AidenZz -> Aiden Ashby)");
    EXPECT_EQ(at[4].file, stepped_only);
    EXPECT_TRUE(at[4].player_details_focused) << "the name, selected in the focused window";
    EXPECT_EQ(at[5].status, "Undone: Batting of Aiden Ashby (5 -> 4)");
    EXPECT_EQ(at[5].file, original);
    EXPECT_EQ(at[6].status, "Redone: Batting of Aiden Ashby (4 -> 5)");
    EXPECT_EQ(at[6].file, stepped_only);
    EXPECT_EQ(at[7].status, "Redone: Name of AidenZz (Aiden Ashby -> AidenZz)");
    EXPECT_EQ(at[7].file, both);
    EXPECT_EQ(at[8].status, "Nothing to redo");
}

TEST_F(Undo, AnUndoSelectsTheFieldAndFocusesItsWindow) {
    // The emblem stepped in the team details, then the focus back to the team list and on to
    // team 1: the undo comes back to team 0's team details, emblem selected.
    key_script script = keys("<left><down><down><enter><left><left><left><down>u");
    run_editor_and_check(dir.path(), script, [&] {
        EXPECT_EQ(status_text(), "Undone: Team emblem of Northbridge (4 -> 3)");
        EXPECT_EQ(screen_cell_at(23, 22).bg, CYAN) << "the emblem, highlighted: focused";
        EXPECT_EQ(screen_text(21, 22, 45), " Team name: Northbridge ") << "team 0 again";
    });
    EXPECT_EQ(read_bytes(path), original);
}

TEST_F(Undo, NothingToUndoOrRedoAndANewEditDropsTheRedo) {
    struct Case {
        key_script script;
        std::string status;
    };
    const std::string emblem = "<left><down><down>";
    for (const Case& c : {
             Case{keys("u"), "Nothing to undo"},
             Case{key_script{key_char(CTRL_R)}, "Nothing to redo"},
             Case{keys(emblem + "<enter>uu"), "Nothing to undo"},
             Case{keys(emblem + "<enter>u<enter>") + key_script{key_char(CTRL_R)},
                  "Nothing to redo"},
         }) {
        write_bytes(path, original);
        run_editor_and_check(dir.path(), c.script, [&] { EXPECT_EQ(status_text(), c.status); });
    }
}

TEST_F(Undo, OnlyTypedCharactersUndoAndRedo) {
    // Ctrl-End and Alt-E arrive as extended keys with the codes of u and Ctrl-R.
    const std::string emblem = "<left><down><down><enter>";
    run_editor(dir.path(), keys(emblem) + key_script{key_extended('u')});
    bytes stepped = original;
    stepped[29] = 4;
    EXPECT_EQ(read_bytes(path), stepped);
    write_bytes(path, original);
    run_editor(dir.path(), keys(emblem + "u") + key_script{key_extended(CTRL_R)});
    EXPECT_EQ(read_bytes(path), original);
}

TEST_F(Undo, AFileChangedByAnotherProgramIsNotUndone) {
    key_script script = keys("<left><down><down><enter>u");
    bytes other = original;
    run_editor(dir.path(), script, [&](int delivered) {
        if (delivered == static_cast<int>(script.size()) - 1) {
            other = read_bytes(path);
            other[29] = 9;
            write_bytes(path, other);
        } else if (delivered == static_cast<int>(script.size())) {
            EXPECT_EQ(status_text(), "Cannot undo: stat.qvd was changed by another program");
        }
    });
    EXPECT_EQ(read_bytes(path), other);
}

TEST_F(Undo, UndoingANewTeamRemovesItsFileAndRedoMakesItAgain) {
    std::string custom = dir.file("team/team1.tm");
    key_script script =
        keys(repeat("<down>", 8) + "<left><enter>Newtown<enter>u") + key_script{key_char(CTRL_R)};
    int named = static_cast<int>(script.size()) - 2;
    std::vector<bool> there;
    run_editor(dir.path(), script, [&](int delivered) {
        if (delivered >= named) there.push_back(exists(custom));
    });
    EXPECT_EQ(there, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(read_bytes(custom).size(), 26u);
}

// The report's text as the editor last handed it on.
std::string handed_text;
void hand_on(const char* text, size_t length) {
    handed_text.assign(text, length);
}

TEST_F(Undo, TheReportListsWhatWasNotSavedAndWhereTheBackupsAre) {
    // Team 1 has no name: its player cannot be saved. Then team 0's emblem is.
    run_report report;
    report.on_change = hand_on;
    handed_text = "from before the run";
    key_script script = keys("<down><right><right>" + repeat("<down>", 6) +
                             "<enter><left><left><up><left>" + "<down><down><enter>");
    run_editor_reporting(dir.path(), script, {}, report);
    ASSERT_EQ(report.unsaved.size(), 1u);
    EXPECT_EQ(report.unsaved[0].what, "Speed of the unnamed player");
    EXPECT_EQ(report.unsaved[0].why, "Not saved: the team has no name");
    ASSERT_NE(report.backups, "");
    EXPECT_EQ(report.backups.rfind(dir.path() + "/.crease/backups/", 0), 0u) << report.backups;
    EXPECT_EQ(read_bytes(report.backups + "/stat.qvd"), original);
    // Its text is ready to be written as it is, as the program tells it after the run, with the
    // saved line that the end of the run adds.
    const std::string backups_line =
        "Saved 1 change this run, to stat.qvd.\nBackups of this run: " + report.backups + "\n";
    EXPECT_EQ(
        handed_text,
        "crease: Not saved: the team has no name (Speed of the unnamed player)\n" + backups_line);
    EXPECT_EQ(report.text, handed_text);

    // A later save of the same field takes it off the list: here another program names the
    // team before the edit is made again.
    run_report again;
    again.on_change = hand_on;
    std::string retry = "<down><right><right>" + repeat("<down>", 6) + "<enter><up><down><enter>";
    key_script retry_script = keys(retry);
    int refused_at = static_cast<int>(retry_script.size()) - 2;
    run_editor_reporting(dir.path(), retry_script, {}, again, [&](int delivered) {
        if (delivered == refused_at) {
            EXPECT_EQ(again.unsaved.size(), 1u);
            EXPECT_NE(handed_text.find("(Speed of the unnamed player)\n"), std::string::npos)
                << handed_text;
            write_bytes(path, league_file({make_team("Northbridge"), make_team("Anyone")}));
        }
    });
    EXPECT_TRUE(again.unsaved.empty());
    EXPECT_EQ(handed_text, "Saved 1 change this run, to stat.qvd.\nBackups of this run: " +
                               again.backups + "\n");

    // Without backups, nothing is kept.
    run_report none;
    editor_options options;
    options.backups = false;
    temp_dir other;
    write_bytes(other.file("stat.qvd"), original);
    run_editor_reporting(other.path(), keys("<left><down><down><enter>"), options, none);
    EXPECT_EQ(none.backups, "");
    EXPECT_TRUE(none.unsaved.empty());
    EXPECT_NE(read_bytes(other.file("stat.qvd")), original) << "the edit was saved";
    EXPECT_FALSE(exists(other.file(".crease")));
}

}  // namespace
