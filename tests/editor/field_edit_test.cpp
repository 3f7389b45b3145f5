// Field edits and the save step, through the editor's own keys against real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <tuple>

#include "console/console.h"
#include "editor/editor.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

bool fs_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

void poke_file(const std::string& path, size_t at, unsigned char value) {
    bytes file = read_bytes(path);
    file[at] = value;
    write_bytes(path, file);
}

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
        return player_byte_after_keys(player, field, enter(times), offset);
    }

    unsigned char player_byte_after_keys(const PLAYER_STRUCT& player, int field,
                                         const std::string& text, size_t offset) {
        write_league(player, make_team("Northbridge"));
        run_editor(dir.path(), keys("<right><right>" + down(field) + text));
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

// - undoes what Enter does, field by field; a stored value outside a field's cycle steps back
// to the last value of the cycle below it. + is Enter.
TEST_F(FieldEdit, MinusStepsBackAndPlusStepsOn) {
    struct Case {
        int field;
        size_t offset;
        unsigned char before;
        const char* key;
        unsigned char after;
    };
    for (const Case& c : {
             Case{6, 29, 0, "-", 10},
             Case{6, 29, 10, "-", 9},
             Case{6, 29, 11, "-", 10},
             Case{13, 36, 255, "-", 10},
             Case{6, 29, 10, "+", 0},
             Case{6, 29, 4, "+", 5},
             Case{3, 25, 0, "-", 12},
             Case{3, 25, 12, "-", 11},
             Case{3, 25, 13, "-", 12},
             Case{3, 25, 12, "+", 0},
             // Byte 28: player type in bits 1-2, the other bits kept.
             Case{1, 28, 0x00, "-", 0x06},
             Case{1, 28, 0x06, "-", 0x04},
             Case{1, 28, 0x04, "-", 0x00},
             Case{1, 28, 0x02, "-", 0x00},
             Case{1, 28, 0xF9, "-", 0xFF},
             Case{1, 28, 0x02, "+", 0x04},
             Case{2, 28, 0xF6, "-", 0xFE},
             Case{4, 28, 0xF7, "-", 0xF6},
             // Bowling types, back through the cycle; a stray code to the code it shows as.
             Case{5, 27, 0x42, "-", 0x00},
             Case{5, 27, 0x02, "-", 0x42},
             Case{5, 27, 0x10, "-", 0x02},
             Case{5, 27, 0x20, "-", 0x10},
             Case{5, 27, 0x01, "-", 0x20},
             Case{5, 27, 0x00, "-", 0x01},
             Case{5, 27, 0x43, "-", 0x42},
             Case{5, 27, 0x03, "-", 0x02},
             Case{5, 27, 0x30, "-", 0x10},
             Case{5, 27, 0x41, "-", 0x01},
             Case{5, 27, 0x80, "-", 0x00},
             Case{5, 27, 0x43, "+", 0x02},
         }) {
        PLAYER_STRUCT player = make_player("Someone");
        reinterpret_cast<unsigned char*>(&player)[c.offset] = c.before;
        EXPECT_EQ(int(player_byte_after_keys(player, c.field, c.key, c.offset)), int(c.after))
            << "field " << c.field << " from " << int(c.before) << " with " << c.key;
    }
    for (auto [before, key, after] : {std::tuple{0, "-", 15}, std::tuple{16, "-", 15},
                                      std::tuple{200, "-", 15}, std::tuple{15, "+", 0}}) {
        write_league(make_player("P"),
                     make_team("Northbridge", "NB", static_cast<uint8_t>(before)));
        run_editor(dir.path(), keys(std::string("<left><down><down>") + key));
        EXPECT_EQ(read_bytes(dir.file("stat.qvd"))[TEAM_0_EMBLEM], after) << before << key;
    }
}

TEST_F(FieldEdit, MinusAndPlusAsExtendedKeysDoNothing) {
    // Extended keys whose second byte is 45 or 43 (Alt-X, for one) are not the characters.
    PLAYER_STRUCT player = make_player("Someone");
    player.speed = 5;
    write_league(player, make_team("Northbridge"));
    bytes before = read_bytes(dir.file("stat.qvd"));
    run_editor(dir.path(),
               keys("<right><right>" + down(6)) + key_script{key_extended('-'), key_extended('+')});
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), before);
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

// The bytes that differ between two versions of a file, as offsets, and a size change.
std::string changed_bytes(const bytes& before, const bytes& after) {
    std::string out;
    if (before.size() != after.size())
        out +=
            "size " + std::to_string(before.size()) + " -> " + std::to_string(after.size()) + " ";
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i)
        if (before[i] != after[i]) out += std::to_string(i) + " ";
    return out;
}

std::string status_text() {
    std::string text = screen_text(25, 3, 76);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class SaveStep : public FieldEdit {
   protected:
    // The league with a named team 0, whose player 0 has a speed of 3.
    void write_sample() {
        PLAYER_STRUCT player = make_player("Aiden Ashby");
        player.speed = 3;
        write_league(player, make_team("Northbridge", "NB", 1));
    }
};

// Which bytes of the main file each key changes, in each window, with and without an edit.
TEST_F(SaveStep, AKeyWritesOnlyWhatItsEditChanged) {
    struct Case {
        std::string keys;
        std::string changed;  // changed_bytes of the main file
    };
    const std::string player_details = "<right><right>";
    const std::string speed = player_details + down(6);
    for (const Case& c : {
             Case{"<enter>", ""},         // Enter in the team list
             Case{"<right><enter>", ""},  // and in the player list
             Case{player_details + "<up>", ""},
             Case{player_details + "<down>", ""},
             Case{player_details + "<left>", ""},
             Case{player_details + "<right>", ""},
             Case{player_details + "x", ""},
             Case{player_details + "<esc>", ""},
             Case{"<left><down>", ""},
             Case{"<left><right>", ""},
             Case{"<left><esc>", ""},
             Case{speed + "<enter>", "773 "},  // 744 + 29
             Case{speed + "+", "773 "},
             Case{speed + "-", "773 "},
             Case{speed + "-+", "773 "},  // written twice, back where it was: see below
             Case{"<left><down><down><enter>", "29 "},
             Case{"<left><down><down>-", "29 "},
             Case{player_details + "<enter><enter>", ""},  // the name accepted as it was
             Case{player_details + "<enter><esc>", ""},    // text entry cancelled
             Case{player_details + "-+", ""},              // a text field does not step
             Case{"<left><enter><enter>", ""},
             Case{player_details + "<enter><bs>z<enter>", "754 "},  // "Aiden Ashbz"
         }) {
        write_sample();
        bytes before = read_bytes(dir.file("stat.qvd"));
        run_editor(dir.path(), keys(c.keys));
        std::string expected = c.changed;
        if (c.keys == speed + "-+") expected = "";
        EXPECT_EQ(changed_bytes(before, read_bytes(dir.file("stat.qvd"))), expected) << c.keys;
    }
}

TEST_F(SaveStep, BrowsingAShortCustomFileNeverGrowsIt) {
    // Five players: slot 10 lies beyond the end, and its read fails.
    bytes file =
        custom_file(make_team("Gullhaven"), std::vector<PLAYER_STRUCT>(5, make_player("P")));
    write_bytes(dir.file("team/team1.tm"), file);
    write_league(make_player("Someone"), make_team("Northbridge"));
    run_editor(dir.path(), keys(down(8) + "<right>" + down(10) + "<right><down><up><right><left>"));
    EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), file);
}

TEST_F(SaveStep, AFileCutInsideTheRecordIsNeverWritten) {
    // stat.qvd ends 20 bytes into the last player of team 7: browsing it writes nothing, and an
    // edit is refused rather than zero the 17 bytes there.
    bytes file = league_file({make_team("Northbridge")});
    for (int k = 0; k < 8; ++k) std::memcpy(file.data() + 31 * k, "Team", 5);
    file.resize(5460, 0x5A);
    write_bytes(dir.file("stat.qvd"), file);
    key_script script = keys(down(7) + "<right><up><right><down><up>" + down(6) + "<enter>");
    run_editor_and_check(dir.path(), script, [&] {
        EXPECT_EQ(status_text(), "Not saved: stat.qvd ends inside this record");
    });
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), file);
}

TEST_F(SaveStep, AnotherProgramsChangeIsNeverOverwritten) {
    // While the editor waits, another program changes the player that it shows.
    write_sample();
    std::string path = dir.file("stat.qvd");
    key_script script = keys("<right><right>" + down(6) + "<up><down><enter>");
    int changed_at = static_cast<int>(script.size()) - 3;  // before the Up
    int checked_at = static_cast<int>(script.size());
    std::string status;
    std::string shown_speed;
    run_editor(dir.path(), script, [&](int delivered) {
        if (delivered == changed_at) {
            poke_file(path, PLAYER_0 + 29, 8);
        } else if (delivered == checked_at - 1) {
            // The Up and Down wrote nothing: the other program's byte stands. Just before the
            // Enter, another change comes.
            EXPECT_EQ(read_bytes(path)[PLAYER_0 + 29], 8);
            poke_file(path, PLAYER_0 + 30, 2);
        } else if (delivered == checked_at) {
            status = status_text();
            shown_speed = screen_text(9, 48, 64);
        }
    });
    EXPECT_EQ(status, "Not saved: stat.qvd was changed by another program");
    EXPECT_EQ(shown_speed, " Speed:         8") << "the next pass shows what the file holds";
    bytes after = read_bytes(path);
    EXPECT_EQ(after[PLAYER_0 + 29], 8);
    EXPECT_EQ(after[PLAYER_0 + 30], 2);
}

TEST_F(SaveStep, AnEditToATeamWithoutANameIsToldAndNotWritten) {
    write_league(make_player("Someone"), make_team(""));
    bytes before = read_bytes(dir.file("stat.qvd"));
    key_script script = keys("<right><right>" + down(6) + "<enter>");
    run_editor_and_check(dir.path(), script, [&] {
        EXPECT_EQ(status_text(), "Not saved: the team has no name");
        EXPECT_EQ(screen_text(9, 48, 64), " Speed:         0") << "gone at the next pass";
    });
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), before);
    // Custom slot 9 has no file: its players cannot be saved either, and nothing is created.
    run_editor_and_check(dir.path(), keys(down(9) + "<right><right>" + down(6) + "<enter>"),
                         [&] { EXPECT_EQ(status_text(), "Not saved: the team has no name"); });
    EXPECT_FALSE(fs_exists(dir.file("team/team2.tm")));
}

TEST_F(SaveStep, NoMainFileAndATeamOtherThanTheFirstCreatesNothing) {
    run_editor_and_check(dir.path(), keys("<down><left><enter>Anyone<enter>"), [&] {
        EXPECT_EQ(status_text(), "Could not save Anyone: there is no stat.qvd to hold this team");
    });
    EXPECT_FALSE(fs_exists(dir.file("stat.qvd")));
}

TEST_F(SaveStep, ANameTypedForAnEmptyCustomSlotCreatesItsHeaderAlone) {
    // Slot 8 has no file: team list Down 8 times, then Left into the team details. Keys in the
    // player details afterwards, and Enter in the player list, add no player.
    key_script script =
        keys(down(8) + "<left><enter>Newtown<enter><right><right><down><enter><right><down>");
    run_editor(dir.path(), script);
    bytes file = read_bytes(dir.file("team/team1.tm"));
    ASSERT_EQ(file.size(), 26u) << "the header alone";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 8),
              std::string("Newtown\0", 8));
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

// "Saved NAME" replaces a failure only while the failure is still on the status line and is
// about the same team.
TEST_F(SaveStep, ASaveThatWorksAfterAFailureSaysSoOnlyWhileTheFailureShows) {
    // Team 1 has no name, so a step of its emblem is refused; then another program names it.
    std::string path = dir.file("stat.qvd");
    struct Case {
        std::string after_failure;  // keys after the refused step, the file named meanwhile
        std::string status;
        size_t saved_at;  // the byte that the last key's save changes
    };
    for (const Case& c : {
             // Up and Down write nothing on the status line, and let the name be read.
             Case{"<up><down><enter>", "Saved Anyone", 31 + 29},
             // The focus prompt of a later pass stays.
             Case{"<right><left><enter>", "Select which aspect of Anyone to modify", 31 + 29},
             // So does a text entry's line: the abbreviation is typed and saved.
             Case{"<up><enter>Z<enter>", "Enter a new team abbreviation: Z", 31 + 25},
         }) {
        write_bytes(path, league_file({make_team("Northbridge"), make_team("")}));
        key_script script = keys("<down><left><down><down><enter>" + c.after_failure);
        const int failed_at = 5;
        const int last = static_cast<int>(script.size());
        std::string failure;
        std::string status;
        run_editor(dir.path(), script, [&](int delivered) {
            if (delivered == failed_at) {
                failure = status_text();
                write_bytes(path, league_file({make_team("Northbridge"), make_team("Anyone")}));
            }
            if (delivered == last) status = status_text();
        });
        EXPECT_EQ(failure, "Not saved: the team has no name");
        EXPECT_EQ(status, c.status) << c.after_failure;
        EXPECT_NE(read_bytes(path)[c.saved_at], 0) << "the last key's edit was saved";
    }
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
