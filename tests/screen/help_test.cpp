// The help overlay: which keys show it, what it lists and in which colours, and that it goes
// away on any key, doing nothing else, with the screen it covered back as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support/fixtures.h"
#include "support/script.h"
#include "support/temp_dir.h"

namespace {

// The row of the screen that holds the help's title, or 0.
int help_title_row() {
    for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
        if (screen_row(row).find(" Crease keys ") != std::string::npos) return row;
    }
    return 0;
}

std::vector<std::string> all_rows() {
    std::vector<std::string> rows;
    for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
        rows.push_back(screen_row(row) + " " + colours_of(row, 1, SCREEN_WIDTH));
    }
    return rows;
}

class Help : public testing::Test {
   protected:
    void SetUp() override {
        write_bytes(dir.file("stat.qvd"),
                    league_file({make_team("Northbridge", "NB"), make_team("Kestrel Bay", "KB")},
                                {{make_player("Quentin Brindle")}}));
    }
    temp_dir dir;
};

// The help's box as it stands, from its title down.
std::string help_shown() {
    std::string shown;
    int top = help_title_row();
    for (int row = top; top != 0 && row <= SCREEN_HEIGHT; ++row) shown += screen_row(row) + "\n";
    return shown;
}

TEST_F(Help, ListsEveryKeyOnTwoPagesAndHowChangesAreKept) {
    // The windows' keys on the first page; text entry's and the word on saving on the second.
    const std::vector<const char*> pages[] = {
        {"  Left, Right", "  Up, Down", "  H K M P", "  Home, End", "  PgUp, PgDn", "  Enter",
         "  -, +", "  0-9 ", "  u ", "  Ctrl-R", "  l ", "  F1, ?", "  Ctrl-L", "  Ctrl-Z", "  Esc",
         "any key for the next page, Esc to go back"},
        {"  Enter", "  Esc", "  Backspace, Left", "  Ctrl-U", "  Ctrl-W", "at once",
         ".crease/backups/", "crease restore", "named before its players",
         "any key to go back to the windows"},
    };
    std::vector<std::string> shown;
    run_editor(dir.path(), {key_right(), key_extended(SCAN_F1), key_char('x'), key_down()},
               [&](int delivered) {
                   if (delivered == 2 || delivered == 3) shown.push_back(help_shown());
               });
    ASSERT_EQ(shown.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        for (const char* words : pages[p]) {
            EXPECT_NE(shown[p].find(words), std::string::npos)
                << "page " << p + 1 << " does not say " << words << ":\n"
                << shown[p];
        }
    }
    EXPECT_EQ(shown[0].find("Ctrl-U"), std::string::npos) << "text entry's keys on page 1";
}

TEST_F(Help, ShowsItsBoxInTheFramesColoursOverTheWindows) {
    run_editor_and_check(dir.path(), {key_right(), key_extended(SCAN_F1)}, [] {
        int top = help_title_row();
        ASSERT_NE(top, 0) << "no help after F1";
        // The frame and the headings in the title bar's colours, the keys in the status line's.
        const int left = static_cast<int>(screen_row(top).find('\xC9')) + 1;
        EXPECT_EQ(colours_of(top, left, left + 2), colour_run(YELLOW, BLUE, 3));
        EXPECT_EQ(colours_of(top + 2, left, left), colour_run(YELLOW, BLUE, 1));
        EXPECT_EQ(colours_of(top + 2, left + 1, left + 3), colour_run(LIGHTCYAN, BLUE, 3));
        // Over the windows only: the title bar, row 24 and the status line stand.
        EXPECT_GE(top, 2);
        EXPECT_EQ(screen_text(1, 5, 31), "Crease: Cricket Team Editor");
        EXPECT_NE(screen_row(25).find("Select a player to edit"), std::string::npos);
        EXPECT_EQ(console_screen().cursor, NOCURSOR);
    });
}

TEST_F(Help, EscOrAnyKeyOnTheLastPageClosesItDoingNothingElseAndThePassGoesOn) {
    // Esc closes from the first page; Enter on a field, an arrow or u turn to the second,
    // where the same key closes. No key does anything else.
    for (const key_script& closing :
         {key_script{key_esc()}, key_script{key_enter(), key_enter()},
          key_script{key_down(), key_down()}, key_script{key_char('u'), key_char('u')},
          key_script{key_char('x'), key_esc()}}) {
        std::vector<std::string> before;
        std::vector<std::string> after;
        const int closed = 3 + static_cast<int>(closing.size());
        run_editor(dir.path(),
                   key_script{key_right(), key_right(), key_extended(SCAN_F1)} + closing +
                       key_script{key_down()},
                   [&](int delivered) {
                       if (delivered == 2) before = all_rows();
                       if (delivered == closed) after = all_rows();
                   });
        ASSERT_FALSE(after.empty()) << "the editor ended on the key that closed the help";
        EXPECT_EQ(after, before) << "closing with " << closing.size() << " keys, the first "
                                 << int(closing[0].key.ch) << "/" << int(closing[0].key.scan);
    }
    // And the file is as it was: nothing was edited while the help was shown.
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")),
              league_file({make_team("Northbridge", "NB"), make_team("Kestrel Bay", "KB")},
                          {{make_player("Quentin Brindle")}}));
}

TEST_F(Help, OnlyF1AndTheQuestionMarkShowIt) {
    struct case_ {
        scripted_key key;
        bool shows;
    };
    for (const case_& c : {case_{key_extended(SCAN_F1), true}, case_{key_char('?'), true},
                           case_{key_char(';'), false},      // the code of F1, as a character
                           case_{key_extended('?'), false},  // F5, which has the code of ?
                           case_{key_extended(SCAN_F1 + 1), false}}) {
        bool shown = false;
        run_editor(dir.path(), {c.key}, [&](int delivered) {
            if (delivered == 1 && help_title_row() != 0) shown = true;
        });
        EXPECT_EQ(shown, c.shows) << "key " << int(c.key.key.ch) << "/" << int(c.key.key.scan);
    }
}

}  // namespace
