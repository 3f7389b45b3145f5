// A pass's reads against real files changed by another program between two passes, inside a
// pass and after a write: the second pass sees each change, whatever the first one read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/layout.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The sixteen players of a team, each named by its team's letter and number.
std::vector<PLAYER_STRUCT> squad(const std::string& prefix) {
    std::vector<PLAYER_STRUCT> players;
    for (int p = 0; p < 16; ++p) players.push_back(make_player(prefix + std::to_string(p + 1)));
    return players;
}

bytes main_league(const std::string& prefix) {
    std::vector<TEAM_STRUCT> teams;
    std::vector<std::vector<PLAYER_STRUCT>> players;
    for (int k = 0; k < 8; ++k) {
        teams.push_back(make_team(prefix + " side " + std::to_string(k + 1)));
        players.push_back(squad(prefix + std::to_string(k) + "-"));
    }
    return league_file(teams, players);
}

std::string name_of(const char* name, size_t size) {
    return std::string(name, strnlen(name, size));
}

// One pass's look at a slot, as the painters take it: the team record and one player.
struct seen {
    slot_state team_state;
    std::string team;
    slot_state player_state;
    std::string player;
    long length;
};

seen look(uint8_t team, uint8_t player) {
    seen s{};
    s.team = read_team(team) ? name_of(Team.name, sizeof Team.name) : "";
    s.team_state = last_team_read.state;
    s.player = read_player(team, player) ? name_of(Player.name, sizeof Player.name) : "";
    s.player_state = last_player_read.state;
    s.length = last_player_read.length;
    return s;
}

class PassRead : public testing::Test {
   protected:
    temp_dir dir;
    in_dir here{dir.path()};
    path_buffers buffers;
    void TearDown() override { end_pass(); }
};

// What another program does between two passes, and what the second pass must show of the
// slot that the first one showed whole.
struct between_case {
    const char* what;
    uint8_t team;
    uint8_t player;
    std::function<void()> change;
    seen after;
};

TEST_F(PassRead, AnotherProgramsChangeBetweenTwoPassesShowsInTheSecond) {
    const std::string main_path = MAIN_FILE;
    const std::string custom_path = "team/team3.tm";
    // Player 3 of a single-team file lies at 26 + 37 * 2 = 100 to 137.
    const long inside_player_3 = 120;
    const between_case cases[] = {
        {"the main file rewritten",
         5,
         9,
         [&] { write_bytes(main_path, main_league("New")); },
         {slot_state::held, "New side 6", slot_state::held, "New5-10", 5480}},
        {"the main file cut inside a player",
         5,
         9,
         [&] { ASSERT_EQ(truncate(main_path.c_str(), 744 + 592 * 5 + 37 * 9 + 10), 0); },
         {slot_state::held, "Old side 6", slot_state::cut, "", 744 + 592 * 5 + 37 * 9 + 10}},
        {"the main file cut before the player",
         5,
         9,
         [&] { ASSERT_EQ(truncate(main_path.c_str(), 744 + 592 * 5), 0); },
         {slot_state::held, "Old side 6", slot_state::beyond_end, "", 744 + 592 * 5}},
        {"the main file grown to 1 MiB",
         7,
         15,
         [&] { ASSERT_EQ(truncate(main_path.c_str(), 1 << 20), 0); },
         {slot_state::held, "Old side 8", slot_state::held, "Old7-16", 1 << 20}},
        {"the main file removed",
         0,
         0,
         [&] { fs::remove(main_path); },
         {slot_state::absent, "", slot_state::absent, "", -1}},
        {"a directory in the main file's place",
         0,
         0,
         [&] {
             fs::remove(main_path);
             fs::create_directory(main_path);
         },
         {slot_state::not_regular, "", slot_state::not_regular, "", -1}},
        {"a FIFO in the custom file's place",
         10,
         0,
         [&] {
             fs::remove(custom_path);
             ASSERT_EQ(mkfifo(custom_path.c_str(), 0600), 0);
         },
         {slot_state::not_regular, "", slot_state::not_regular, "", -1}},
        {"the custom file rewritten",
         10,
         2,
         [&] { write_bytes(custom_path, custom_file(make_team("Fresh"), squad("F"))); },
         {slot_state::held, "Fresh", slot_state::held, "F3", 618}},
        {"the custom file cut inside a player",
         10,
         2,
         [&] { ASSERT_EQ(truncate(custom_path.c_str(), inside_player_3), 0); },
         {slot_state::held, "Custom", slot_state::cut, "", inside_player_3}},
        // Past 1000 bytes the file is in the league layout, where its player 3 lies at 818.
        {"the custom file grown into the league layout",
         10,
         2,
         [&] {
             bytes longer = read_bytes(custom_path);
             longer.resize(1336);
             const PLAYER_STRUCT p = make_player("Moved");
             std::memcpy(longer.data() + 744 + 37 * 2, &p, sizeof p);
             write_bytes(custom_path, longer);
         },
         {slot_state::held, "Custom", slot_state::held, "Moved", 1336}},
    };
    for (const between_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ended or not, an earlier pass's reads never reach the next one.
        for (bool ended : {true, false}) {
            SCOPED_TRACE(ended ? "the first pass ended" : "the next pass begun on the first");
            fs::remove_all(main_path);
            fs::remove_all("team");
            fs::create_directory("team");
            write_bytes(main_path, main_league("Old"));
            write_bytes(custom_path, custom_file(make_team("Custom"), squad("C")));
            begin_pass();
            seen before = look(c.team, c.player);
            ASSERT_EQ(before.player_state, slot_state::held);
            ASSERT_EQ(before.team_state, slot_state::held);
            if (ended) end_pass();
            c.change();
            begin_pass();
            seen after = look(c.team, c.player);
            end_pass();
            EXPECT_EQ(after.team_state, c.after.team_state);
            EXPECT_EQ(after.team, c.after.team);
            EXPECT_EQ(after.player_state, c.after.player_state);
            EXPECT_EQ(after.player, c.after.player);
            EXPECT_EQ(after.length, c.after.length);
        }
    }
}

// Within a pass the records come from its one read of each file, so a change in the middle of
// the pass shows only in the next. Outside a pass every read reads the file.
TEST_F(PassRead, APassShowsOneReadOfEachFileAndAReadOutsideAPassReadsAgain) {
    write_bytes(MAIN_FILE, main_league("Old"));
    begin_pass();
    ASSERT_EQ(read_player(2, 4), 1);
    write_bytes(MAIN_FILE, main_league("New"));
    ASSERT_EQ(read_player(2, 5), 1);
    EXPECT_EQ(name_of(Player.name, sizeof Player.name), "Old2-6");
    end_pass();
    ASSERT_EQ(read_player(2, 5), 1);
    EXPECT_EQ(name_of(Player.name, sizeof Player.name), "New2-6");
    write_bytes(MAIN_FILE, main_league("Third"));
    ASSERT_EQ(read_player(2, 5), 1);
    EXPECT_EQ(name_of(Player.name, sizeof Player.name), "Third2-6");
}

// A write in the middle of a pass drops the pass's reads: the records read after it show it,
// and the save step's next check compares with the bytes that are there now.
TEST_F(PassRead, AWriteInsideAPassShowsInTheReadsAfterIt) {
    fs::create_directory("team");
    write_bytes(MAIN_FILE, main_league("Old"));
    write_bytes("team/team1.tm", custom_file(make_team("Custom"), squad("C")));
    for (uint8_t team : {uint8_t{3}, uint8_t{8}}) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        begin_pass();
        ASSERT_EQ(read_player(team, 1), 1);
        const PLAYER_STRUCT read_record = Player;
        record_change change;
        ASSERT_EQ(save_player(team, 1, make_player("Written"), read_record, last_player_read,
                              nullptr, change)
                      .fault,
                  write_fault::none);
        std::memset(&Player, 0, sizeof Player);
        ASSERT_EQ(read_player(team, 1), 1);
        EXPECT_EQ(name_of(Player.name, sizeof Player.name), "Written");
        end_pass();
    }
}

}  // namespace
