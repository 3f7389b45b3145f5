// Field edits and the save step, through the editor's own keys against real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "editor/editor.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t PLAYER_0 = 744;  // player slot 0 of team 0 in the main file
constexpr size_t TEAM_0_EMBLEM = 29;

std::string down(int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += "<down>";
    return text;
}

std::string enter(int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += "<enter>";
    return text;
}

class FieldEdit : public ::testing::Test {
   protected:
    void SetUp() override { mkdir(dir.file("team").c_str(), 0777); }

    void write_league(const PLAYER_STRUCT& player, const TEAM_STRUCT& team) {
        write_bytes(dir.file("stat.qvd"), league_file({team}, {{player}}));
    }

    // The byte of player slot 0 of team 0 after Enter on a player field, times times.
    unsigned char player_byte_after(const PLAYER_STRUCT& player, int field, int times,
                                    size_t offset) {
        write_league(player, make_team("Northbridge"));
        run_editor(dir.path(), keys("<right><right>" + down(field) + enter(times)));
        return read_bytes(dir.file("stat.qvd"))[PLAYER_0 + offset];
    }

    temp_dir dir;
};

TEST_F(FieldEdit, BoundedSteps) {
    struct Case {
        int field;
        size_t offset;
        unsigned char before;
        unsigned char after;
    };
    for (const Case& c : {
             Case{3, 25, 0, 1},
             Case{3, 25, 11, 12},
             Case{3, 25, 12, 0},
             Case{3, 25, 13, 0},
             Case{3, 25, 255, 0},  // fielding position
             Case{6, 29, 9, 10},
             Case{6, 29, 10, 0},
             Case{6, 29, 11, 0},  // speed
             Case{7, 30, 4, 5},
             Case{8, 31, 10, 0},
             Case{9, 32, 0, 1},
             Case{10, 33, 10, 0},
             Case{11, 34, 3, 4},
             Case{12, 35, 255, 0},
             Case{13, 36, 10, 0},
         }) {
        PLAYER_STRUCT player = make_player("Someone");
        reinterpret_cast<unsigned char*>(&player)[c.offset] = c.before;
        EXPECT_EQ(player_byte_after(player, c.field, 1, c.offset), c.after)
            << "field " << c.field << " from " << int(c.before);
    }
}

TEST_F(FieldEdit, PlayerTypeCycleKeepsTheOtherBitsOfItsByte) {
    struct Case {
        unsigned char before;
        unsigned char after;
    };
    // Byte 28: keeper bit 0, player type bits 1-2, handedness bit 3, bits 4-7 untouched.
    for (const Case& c : {Case{0x00, 0x04}, Case{0x04, 0x06}, Case{0x06, 0x00}, Case{0x02, 0x04},
                          Case{0xF6, 0xF0}, Case{0xF9, 0xFD}, Case{0x0B, 0x0D}}) {
        PLAYER_STRUCT player = make_player("Someone");
        std::memcpy(reinterpret_cast<unsigned char*>(&player) + 28, &c.before, 1);
        EXPECT_EQ(player_byte_after(player, 1, 1, 28), c.after) << std::hex << int(c.before);
    }
}

TEST_F(FieldEdit, TogglesChangeOnlyTheirOwnBit) {
    struct Case {
        int field;
        unsigned char before;
        unsigned char after;
    };
    for (const Case& c : {Case{2, 0xF6, 0xFE}, Case{2, 0xFE, 0xF6}, Case{4, 0xF6, 0xF7},
                          Case{4, 0xF7, 0xF6}, Case{2, 0x00, 0x08}, Case{4, 0x00, 0x01}}) {
        PLAYER_STRUCT player = make_player("Someone");
        std::memcpy(reinterpret_cast<unsigned char*>(&player) + 28, &c.before, 1);
        EXPECT_EQ(player_byte_after(player, c.field, 1, 28), c.after)
            << "field " << c.field << " from " << std::hex << int(c.before);
    }
}

TEST_F(FieldEdit, BowlingTypeCycle) {
    struct Case {
        unsigned char before;
        unsigned char after;
    };
    for (const Case& c :
         {Case{0x42, 0x02}, Case{0x02, 0x10}, Case{0x10, 0x20}, Case{0x20, 0x01}, Case{0x01, 0x00},
          Case{0x00, 0x42}, Case{0x40, 0x42}, Case{0x80, 0x42}, Case{0x04, 0x42}, Case{0x43, 0x02},
          Case{0x03, 0x10}, Case{0x30, 0x20}, Case{0x21, 0x01}, Case{0x41, 0x00}}) {
        PLAYER_STRUCT player = make_player("Someone");
        player.bowler_type = c.before;
        EXPECT_EQ(player_byte_after(player, 5, 1, 27), c.after) << std::hex << int(c.before);
    }
    // Six Enters come back to where they started.
    PLAYER_STRUCT player = make_player("Someone");
    player.bowler_type = 0x42;
    EXPECT_EQ(player_byte_after(player, 5, 6, 27), 0x42);
}

TEST_F(FieldEdit, EmblemStepsAndWrapsAfter15) {
    for (auto [before, after] : {std::pair{14, 15}, std::pair{15, 0}, std::pair{200, 0}}) {
        write_league(make_player("P"),
                     make_team("Northbridge", "NB", static_cast<uint8_t>(before)));
        run_editor(dir.path(), keys("<left><down><down><enter>"));
        EXPECT_EQ(read_bytes(dir.file("stat.qvd"))[TEAM_0_EMBLEM], after) << before;
    }
}

TEST_F(FieldEdit, AnEditChangesOnlyItsOwnBytes) {
    PLAYER_STRUCT player = make_player("Someone");
    player.speed = 3;
    player.zero_pad1 = 0x99;
    TEAM_STRUCT team = make_team("Northbridge", "NB", 4);
    team.padding1 = 0x77;
    team.padding2 = 0x66;
    write_league(player, team);
    bytes before = read_bytes(dir.file("stat.qvd"));
    run_editor(dir.path(), keys("<right><right>" + down(6) + "<enter>"));
    bytes after = read_bytes(dir.file("stat.qvd"));
    before[PLAYER_0 + 29] = 4;
    EXPECT_EQ(after, before);
}

TEST_F(FieldEdit, TheChangeShowsOnTheNextRedraw) {
    write_league(make_player("Someone"), make_team("Northbridge"));
    key_script script = keys("<right><right>" + down(11) + "<enter>");
    run_editor_and_check(dir.path(), script,
                         [&] { EXPECT_EQ(screen_text(14, 48, 64), " Batting:       1"); });
}

// Whether a key writes is seen by changing the file behind the editor's back while it waits:
// a save writes the records read before the change, so the change is gone.
class SaveStep : public FieldEdit {
   protected:
    // Runs the keys; just before the last one, the emblem on disk becomes 9. True when the last
    // key's save step wrote the team back.
    bool last_key_writes(const std::string& text) {
        write_league(make_player("Someone"), make_team("Northbridge", "NB", 1));
        key_script script = keys(text);
        int last = static_cast<int>(script.size()) - 1;
        std::string path = dir.file("stat.qvd");
        bool seen = false;
        bool wrote = false;
        run_editor(dir.path(), script, [&](int delivered) {
            if (delivered == last) {
                bytes file = read_bytes(path);
                file[TEAM_0_EMBLEM] = 9;
                write_bytes(path, file);
            } else if (delivered == last + 1) {
                seen = true;
                wrote = read_bytes(path)[TEAM_0_EMBLEM] == 1;
            }
        });
        // After an Esc there is no further wait: the file tells once the editor has ended.
        return seen ? wrote : read_bytes(path)[TEAM_0_EMBLEM] == 1;
    }
};

TEST_F(SaveStep, OnlyKeysReadInADetailsWindowWrite) {
    struct Case {
        std::string keys;
        bool writes;
    };
    for (const Case& c : {
             Case{"<enter>", false},         // Enter in the team list
             Case{"<right><enter>", false},  // Enter in the player list
             Case{"<down>", false},
             Case{"<right><right><up>", true},  // Up in the player details
             Case{"<right><right><down>", true},
             Case{"<left><down>", true},          // team details
             Case{"<right><right>", false},       // into the player details
             Case{"<left>", false},               // into the team details
             Case{"<right><right><left>", true},  // out of the player details
             Case{"<left><right>", true},         // out of the team details
             Case{"<right><right>x", true},       // a key without an action
             Case{"<right><right><esc>", true},   // Esc writes once more
             Case{"<left><esc>", true},
             Case{"<right><esc>", false},
         }) {
        EXPECT_EQ(last_key_writes(c.keys), c.writes) << c.keys;
    }
}

TEST_F(SaveStep, ATeamWithoutANameIsNeverWritten) {
    write_league(make_player("Someone"), make_team(""));
    bytes before = read_bytes(dir.file("stat.qvd"));
    key_script script = keys("<right><right>" + down(6) + "<enter>");
    run_editor_and_check(dir.path(), script, [&] {
        EXPECT_EQ(screen_text(9, 48, 64), " Speed:         0") << "the edit is gone";
    });
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), before);
}

TEST_F(SaveStep, ANameTypedForAnEmptyCustomSlotCreatesItsFile) {
    // Slot 8 has no file: team list Down 8 times, then Left into the team details.
    key_script script = keys(down(8) + "<left><enter>Newtown<enter><right><right><down><enter>");
    run_editor(dir.path(), script);
    bytes file = read_bytes(dir.file("team/team1.tm"));
    ASSERT_EQ(file.size(), 26u + 37u) << "the header, then player slot 0";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 8),
              std::string("Newtown\0", 8));
    // The last Enter was in the player list and changed nothing: the player is the cleared
    // record that the failed read left.
    EXPECT_EQ(bytes(file.begin() + 26, file.end()), bytes(37, 0));
}

TEST_F(SaveStep, AnEmptyNameIsNotWrittenSoTheStoredNameComesBack) {
    write_league(make_player("Someone"), make_team("Northbridge"));
    bytes before = read_bytes(dir.file("stat.qvd"));
    key_script script = keys("<left><enter>") + key_script(11, key_backspace()) + keys("<enter>");
    run_editor_and_check(dir.path(), script,
                         [&] { EXPECT_EQ(screen_text(21, 22, 45), " Team name: Northbridge "); });
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), before);
}

TEST_F(SaveStep, AFailedSaveIsShownInWords) {
    // No team/ directory: slot 8 can be named, but its file cannot be made.
    rmdir(dir.file("team").c_str());
    key_script script = keys(down(8) + "<left><enter>Newtown<enter>");
    run_editor_and_check(dir.path(), script, [&] {
        EXPECT_EQ(screen_text(25, 3, 56), "Could not save Newtown: the team/ directory is missing");
    });
    struct stat info {};
    EXPECT_NE(stat(dir.file("team").c_str(), &info), 0) << "the directory is never created";
}

TEST_F(SaveStep, ASaveThatWorksAgainAfterAFailureSaysSo) {
    // Team 1 cannot be saved in a short main file; then the file is mended behind the editor's
    // back. The first Up finds the team unreadable from before, the second saves it.
    write_bytes(dir.file("stat.qvd"), bytes(600, 0));
    key_script script = keys("<down><left><enter>Anyone<enter><up><up>");
    int failed_at = static_cast<int>(script.size()) - 2;
    int last = static_cast<int>(script.size());
    bool saw_failure = false;
    bool saw_saved = false;
    run_editor(dir.path(), script, [&](int delivered) {
        if (delivered == failed_at) {
            saw_failure = screen_text(25, 3, 23) == "Could not save Anyone";
            write_bytes(dir.file("stat.qvd"), league_file({make_team(""), make_team("Anyone")}));
        } else if (delivered == last) {
            saw_saved = screen_text(25, 3, 76) == "Saved Anyone" + std::string(62, ' ');
        }
    });
    EXPECT_TRUE(saw_failure);
    EXPECT_TRUE(saw_saved);
}

TEST_F(SaveStep, AFailedSaveOfAnInbuiltTeamNamesTheReason) {
    // A main file of 1000 bytes or less holds team 0 only.
    write_bytes(dir.file("stat.qvd"), bytes(600, 0));
    key_script script = keys("<down><left><enter>Anyone<enter>");
    run_editor_and_check(dir.path(), script, [&] {
        EXPECT_EQ(screen_text(25, 3, 64),
                  "Could not save Anyone: stat.qvd is too short to hold this team");
    });
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), bytes(600, 0));
}

}  // namespace
