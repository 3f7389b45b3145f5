// What the editor tells of the run's changes: undo and redo with the values in the details
// window's words, the list that l shows, and the saved line after the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The rows of the box titled title, between its frame, trimmed; empty when it is not shown.
std::vector<std::string> box_lines(const std::string& title) {
    std::vector<std::string> lines;
    int top = 0;
    for (int row = 2; row <= 23 && top == 0; ++row) {
        if (screen_row(row).find(title) != std::string::npos) top = row;
    }
    for (int row = top + 1; top != 0 && row <= 23; ++row) {
        if (static_cast<unsigned char>(screen_row(row)[2]) == 0xC8) break;  // its bottom
        lines.push_back(trimmed(screen_text(row, 5, 77)));
    }
    return lines;
}

class Feedback : public testing::Test {
   protected:
    void SetUp() override {
        // A code page 437 name, as the game stores it: "Zoë Ångström".
        PLAYER_STRUCT zoe = make_player("Zo\x89 \x8Fngstr\x94m");
        zoe.speed = 5;
        write_bytes(dir.file("stat.qvd"), league_file({make_team("Northbridge", "NB")}, {{zoe}}));
        mkdir(dir.file("team").c_str(), 0777);
        write_bytes(dir.file("team/team3.tm"), custom_file(make_team("Gullhaven")));
    }
    temp_dir dir;
};

TEST_F(Feedback, UndoAndRedoSayTheValuesInTheWindowsWords) {
    struct Case {
        const char* what;
        std::string keys;
        std::string status;
    };
    const std::string zoe = "Zo\x89 \x8Fngstr\x94m";
    for (const Case& c : std::vector<Case>{
             {"a skill", "<right><right><down><down><down><down><down><down>+u",
              "Undone: Speed of " + zoe + " (6 -> 5)"},
             {"and redone", "<right><right><down><down><down><down><down><down>+u\x12",
              "Redone: Speed of " + zoe + " (5 -> 6)"},
             {"a coded field", "<right><right><down><down>+u",
              "Undone: Handedness of " + zoe + " (Left -> Right)"},
             {"the bowling type", "<right><right><down><down><down><down><down>+u",
              "Undone: Bowling Type of " + zoe + " (Speed -> All Round Spin)"},
             {"the keeper", "<right><right><down><down><down><down>+u",
              "Undone: Keeper of " + zoe + " (Yes -> No)"},
             {"a team's emblem", "<left><down><down>-u",
              "Undone: Team emblem of Northbridge (15 -> 0)"},
         }) {
        run_editor_and_check(dir.path(), keys(c.keys), [&] {
            EXPECT_EQ(trimmed(screen_text(25, 3, 76)), c.status) << c.what;
        });
    }
}

TEST_F(Feedback, LListsTheRunsChangesNewestFirstWithTheUndoneMarked) {
    // Speed stepped twice, the emblem once and then undone; then l.
    const std::string zoe = "Zo\x89 \x8Fngstr\x94m";
    std::vector<std::string> shown;
    std::vector<std::string> after;
    key_script script =
        keys("<right><right><down><down><down><down><down><down>++<right><down><down>+ul<down>");
    const int listed = static_cast<int>(script.size()) - 1;
    run_editor(dir.path(), script, [&](int delivered) {
        if (delivered == listed) shown = box_lines(" Changes this run");
        if (delivered == listed + 1) after = box_lines(" Changes this run");
    });
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], "  Team emblem of Northbridge: 0 -> 1  (undone)");
    EXPECT_EQ(shown[1], "  Speed of " + zoe + ": 6 -> 7");
    EXPECT_EQ(shown[2], "  Speed of " + zoe + ": 5 -> 6");
    EXPECT_TRUE(after.empty()) << "a key closes the list";

    // With nothing saved, it says so. (The files are as the run before left them, but this run
    // has saved nothing.)
    run_editor(dir.path(), keys("l<down>"), [&](int delivered) {
        if (delivered == 1) shown = box_lines(" Changes this run");
    });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "  No change has been saved in this run.");
}

TEST_F(Feedback, TheRunEndsSayingWhatItSavedAndWhere) {
    struct Case {
        const char* what;
        std::string keys;
        std::string saved;
    };
    const std::string speed = "<right><right><down><down><down><down><down><down>";
    std::string ten_downs;
    std::string ten_ups;
    for (int i = 0; i < 10; ++i) {
        ten_downs += "<down>";
        ten_ups += "<up>";
    }
    for (const Case& c : std::vector<Case>{
             {"nothing", "<down><right>", "Nothing was changed."},
             {"one change", speed + "+", "Saved 1 change this run, to stat.qvd."},
             {"all undone", speed + "++uu", "Nothing was changed."},
             {"one undone of two", speed + "++u", "Saved 1 change this run, to stat.qvd."},
             // Team slot 11 is team/team3.tm; the main file comes first, whatever the order.
             {"two files",
              ten_downs + "<left><down><down>+<right>" + ten_ups + "<left>+<right>" + speed + "+",
              "Saved 3 changes this run, to stat.qvd and team/team3.tm."},
         }) {
        run_report report;
        run_editor_reporting(dir.path(), keys(c.keys), {}, report);
        EXPECT_EQ(report.saved, c.saved) << c.what;
        // Told before the backups line, in the text that the program prints.
        std::string told = backups_line(report);
        EXPECT_EQ(told.rfind(c.saved + "\n", 0), 0u) << c.what << ": " << told;
        EXPECT_EQ(report.text, unsaved_lines(report) + told) << c.what;
        // The next case starts from the sample as it was.
        SetUp();
    }
}

TEST_F(Feedback, ASignalBeforeTheEndTellsNoSavedLine) {
    // While the editor runs, the report's text (what a signal or a crash prints) has no saved
    // line: there are no closing lines for it to follow.
    run_report report;
    std::string during;
    run_editor_reporting(dir.path(),
                         keys("<right><right><down><down><down><down><down><down>+<up>"), {},
                         report, [&](int delivered) {
                             if (delivered == 9) during = report.text;
                         });
    EXPECT_EQ(during.find("Saved"), std::string::npos) << during;
    EXPECT_NE(during.find("Backups of this run: "), std::string::npos) << during;
    EXPECT_EQ(report.saved, "Saved 1 change this run, to stat.qvd.");
}

}  // namespace
