// The four windows on the sample league in a real terminal: what the lists and details show,
// in which colours, and where the highlight stands as the keys move it.
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/colours.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// The text of a name field in a file (up to its first zero byte or the end of the field) as
// the terminal shows it. The sample's names are ASCII but for one e acute.
std::string field_as_shown(const std::vector<unsigned char>& file, size_t at, size_t size) {
    std::string text;
    for (size_t i = at; i < at + size && i < file.size() && file[i] != 0; ++i) {
        if (file[i] == 0x82) {
            text += "\u00e9";
        } else {
            EXPECT_LT(file[i], 0x80) << "a byte the test does not know how to show";
            text += static_cast<char>(file[i]);
        }
    }
    return text;
}

// The colours of a window's columns on a row, as runs: "14/1 x20".
std::string colours_of(const terminal_session& t, window w, int row) {
    return t.colours_of(row, areas[w].first_col, areas[w].last_col);
}

// The same pair on every column of the window.
std::string all(window w, int fg, int bg) {
    return colour_run(fg, bg, areas[w].width());
}

// The editor on a fresh copy of the sample league, once its first screen is up.
class sample_league_test : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(make_sample_game(dir.path()));
        session = start_editor(dir.path());
        ASSERT_TRUE(session);
    }

    terminal_session& t() { return *session; }

    temp_dir dir;
    std::unique_ptr<terminal_session> session;
};

using E2EWindows = sample_league_test;

TEST_F(E2EWindows, HeadersAreYellowOnBrown) {
    struct header {
        window w;
        std::string text;
    };
    for (const header& h : std::initializer_list<header>{
             {team_list, "    Team List       "},
             {player_list, "  Player List            "},
             {player_details, padded("  Player Details ", 33)},
             {team_details, padded("  Team Details ", 37)},
         }) {
        SCOPED_TRACE(h.text);
        const int row = areas[h.w].first_row - 1;
        EXPECT_EQ(t().text(row, areas[h.w].first_col, areas[h.w].width()), h.text);
        EXPECT_EQ(colours_of(t(), h.w, row), all(h.w, 14, 6));
    }
}

TEST_F(E2EWindows, TeamListShowsInbuiltCustomAndEmptySlotsInTheirColours) {
    // Slots 0-20 in rows 3-23, with the focus on slot 0.
    struct slot_row {
        const char* text;
        int fg;
    };
    const slot_row rows[21] = {
        {"Northbridge", 14},
        {"Kestrel Bay", 14},
        {"Harrowgate Vale", 14},
        {"Port Selwyn", 14},
        {"Ashcombe", 14},
        {"Redmarsh United", 14},
        {"Tallow Cross", 14},
        {"Fenwick Downs", 14},
        {"Lower Brackenholt CC", 15},
        {"Gullhaven", 15},
        {"* Empty Slot (11) * ", 12},
        {"* Empty Slot (12) * ", 12},
        {"Marrowdale Athletic", 15},
        {"* Empty Slot (14) * ", 12},
        {"* Empty Slot (15) * ", 12},
        {"* Empty Slot (16) * ", 12},
        {"* Empty Slot (17) * ", 12},
        {"* Empty Slot (18) * ", 12},
        {"* Empty Slot (19) * ", 12},
        {"* Empty Slot (20) * ", 12},
        {"* Empty Slot (21) * ", 12},
    };
    for (int slot = 0; slot < 21; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        int row = slot + 3;
        EXPECT_EQ(t().text(row, 1, 20), padded(rows[slot].text, 20));
        // Only the selected slot of the focused list is highlighted, whatever its kind.
        EXPECT_EQ(colours_of(t(), team_list, row),
                  all(team_list, slot == 0 ? 14 : rows[slot].fg, slot == 0 ? 1 : 0));
    }
}

TEST_F(E2EWindows, PlayerListAndDetailsShowTheSelectedTeamsFirstPlayer) {
    std::vector<unsigned char> league = read_bytes(dir.file("stat.qvd"));
    for (int p = 0; p < 16; ++p) {
        SCOPED_TRACE("player " + std::to_string(p));
        std::string name = field_as_shown(league, 744 + 37 * static_cast<size_t>(p), 25);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(t().text(p + 3, 22, 25), padded(name, 25));
        EXPECT_EQ(colours_of(t(), player_list, p + 3), all(player_list, 15, 0));
    }
    // The first player is a left-handed batsman who keeps wicket and bowls fast (code 0x42).
    ASSERT_EQ(league[744 + 27], 0x42);
    ASSERT_EQ(league[744 + 28] & 0x0F, 0x0D);
    std::vector<std::string> details = {" Name: " + field_as_shown(league, 744, 25),
                                        " Player Type: Batsman",
                                        " Handedness: Left",
                                        " Fielding Pos: Keeper",
                                        " [X] Keeper",
                                        " Bowling Type: Speed"};
    const char* skills[8] = {"Speed:",    "Acceleration:", "Stamina:", "Precision:",
                             "Strength:", "Batting:",      "Bowling:", "Fielding:"};
    for (int k = 0; k < 8; ++k) {
        char row[40];
        std::snprintf(row, sizeof row, " %-14s%2d", skills[k], league[744 + 29 + k]);
        details.push_back(row);
    }
    for (int field = 0; field < 14; ++field) {
        SCOPED_TRACE("player field " + std::to_string(field));
        EXPECT_EQ(t().text(field + 3, 48, 33), padded(details[field], 33));
        EXPECT_EQ(colours_of(t(), player_details, field + 3), all(player_details, 15, 0));
    }

    const std::string team_rows[3] = {" Team name: Northbridge", " Team abbreviation: NB",
                                      " Team emblem: 0"};
    for (int field = 0; field < 3; ++field) {
        SCOPED_TRACE("team field " + std::to_string(field));
        EXPECT_EQ(t().text(field + 21, 22, 37), padded(team_rows[field], 37));
        EXPECT_EQ(colours_of(t(), team_details, field + 21), all(team_details, 15, 0));
    }
}

// Where the highlight of each window stands: its first row, in the highlight colours when the
// window has the focus and in the plain ones otherwise.
struct highlight {
    int fg, bg;         // with the focus
    int plain_fg = 15;  // without it
};

const highlight highlights[4] = {
    {14, 1, 14},  // Northbridge, an inbuilt team: yellow either way
    {14, 1},
    {15, 3},
    {15, 3},
};

TEST_F(E2EWindows, OnlyTheFocusedWindowShowsItsHighlight) {
    for (int focus = 0; focus < 4; ++focus) {
        SCOPED_TRACE("focus on window " + std::to_string(focus));
        if (focus > 0) {
            ASSERT_TRUE(move(t(), key::right));
        }
        for (window w : {team_list, player_list, player_details, team_details}) {
            SCOPED_TRACE("window " + std::to_string(w));
            const highlight& h = highlights[w];
            EXPECT_EQ(colours_of(t(), w, areas[w].first_row),
                      w == focus ? all(w, h.fg, h.bg) : all(w, h.plain_fg, 0));
        }
    }
}

TEST_F(E2EWindows, DownMovesTheHighlightOneRowInTheFocusedWindow) {
    for (window w : {team_list, player_list, player_details, team_details}) {
        SCOPED_TRACE("focus on window " + std::to_string(w));
        if (w != team_list) {
            ASSERT_TRUE(move(t(), key::right));
        }
        const highlight& h = highlights[w];
        const int row = areas[w].first_row;
        ASSERT_TRUE(move(t(), key::down));
        EXPECT_EQ(colours_of(t(), w, row + 1), all(w, h.fg, h.bg));
        EXPECT_EQ(colours_of(t(), w, row), all(w, h.plain_fg, 0));
    }
    // Down in the lists chose the second team and its second player.
    EXPECT_EQ(t().text(21, 22, 37), padded(" Team name: Kestrel Bay", 37));
    std::vector<unsigned char> league = read_bytes(dir.file("stat.qvd"));
    std::string second_player = field_as_shown(league, 744 + 592 + 37, 25);
    EXPECT_EQ(t().text(3, 48, 33), padded(" Name: " + second_player, 33));
}

// A custom team slot, and the file that holds it if any.
struct custom_slot {
    int slot;
    const char* file;  // under team/; nullptr when the slot has no file
    size_t player_base;
    int players;  // how many player records the file holds
    const char* team_name;
};

void PrintTo(const custom_slot& c, std::ostream* os) {
    *os << "slot " << c.slot << " (" << (c.file ? c.file : "no file") << ")";
}

std::string slot_name(const testing::TestParamInfo<custom_slot>& info) {
    return "Slot" + std::to_string(info.param.slot);
}

class E2ECustomTeam : public sample_league_test, public testing::WithParamInterface<custom_slot> {};

TEST_P(E2ECustomTeam, ChoosingItShowsItsPlayersOrEmptyRows) {
    const custom_slot& c = GetParam();
    ASSERT_TRUE(move(t(), key::down, c.slot));
    // The team list scrolls to keep the selected slot in its bottom row from slot 21 on.
    int row = c.slot < 21 ? c.slot + 3 : 23;
    bool missing = c.file == nullptr;
    std::string listed =
        missing ? "* Empty Slot (" + std::to_string(c.slot + 1) + ") * " : c.team_name;
    EXPECT_EQ(t().text(row, 1, 20), padded(listed, 20));
    EXPECT_EQ(colours_of(t(), team_list, row), all(team_list, missing ? 12 : 14, 1));
    if (c.slot == 23) {
        EXPECT_EQ(t().text(3, 1, 20), padded("Port Selwyn", 20));
    }

    std::vector<unsigned char> file;
    if (!missing) file = read_bytes(dir.file(std::string("team/") + c.file));
    for (int p = 0; p < 16; ++p) {
        SCOPED_TRACE("player " + std::to_string(p));
        char empty[32];
        std::snprintf(empty, sizeof empty, "*** Empty Player #%2d *** ", p + 1);
        std::string expected =
            p < c.players ? field_as_shown(file, c.player_base + 37 * static_cast<size_t>(p), 25)
                          : empty;
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(t().text(p + 3, 22, 25), padded(expected, 25));
        EXPECT_EQ(colours_of(t(), player_list, p + 3), all(player_list, 15, 0));
    }
    EXPECT_EQ(t().text(21, 22, 37), padded(std::string(" Team name: ") + c.team_name, 37));
    if (c.players == 0) {
        EXPECT_EQ(t().text(3, 48, 33), padded(" Name: ", 33));
    }
}

INSTANTIATE_TEST_SUITE_P(SampleLeague, E2ECustomTeam,
                         testing::Values(custom_slot{8, "team1.tm", 26, 16, "Lower Brackenholt CC"},
                                         custom_slot{9, "team2.tm", 26, 5, "Gullhaven"},
                                         custom_slot{10, nullptr, 0, 0, ""},
                                         custom_slot{12, "team5.tm", 744, 16,
                                                     "Marrowdale Athletic"},
                                         custom_slot{23, nullptr, 0, 0, ""}),
                         slot_name);

}  // namespace
}  // namespace e2e
