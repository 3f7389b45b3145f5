// Editing on the sample league in a real terminal: names typed on the status line and skills
// stepped with Enter reach the game's files at their offsets, and nothing else in them changes.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// The bytes that differ between two versions of a file, as "offset: old -> new" lines.
std::string differences(const bytes& before, const bytes& after) {
    std::string out;
    if (before.size() != after.size()) {
        out +=
            "size " + std::to_string(before.size()) + " -> " + std::to_string(after.size()) + "\n";
    }
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i] == after[i]) continue;
        char line[64];
        std::snprintf(line, sizeof line, "%zu: %02x -> %02x\n", i, before[i], after[i]);
        out += line;
    }
    return out;
}

// A team of the sample league and where its records lie in its file.
struct team_place {
    const char* label;
    int slot;
    const char* file;
    size_t team_at;
    size_t name_size;  // the bytes of the team's name that the layout keeps
    size_t player_base;
};

void PrintTo(const team_place& t, std::ostream* os) {
    *os << "slot " << t.slot << " in " << t.file;
}

const team_place northbridge{"InbuiltTeam", 0, "stat.qvd", 0, 25, 744};
const team_place kestrel_bay{"SecondInbuiltTeam", 1, "stat.qvd", 31, 25, 744 + 592};
const team_place brackenholt{"FullCustomTeam", 8, "team/team1.tm", 0, 20, 26};
const team_place gullhaven{"ShortCustomTeam", 9, "team/team2.tm", 0, 20, 26};
const team_place marrowdale{"LeagueLayoutCustomTeam", 12, "team/team5.tm", 0, 25, 744};

class editing_test : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(make_sample_game(dir.path()));
        before = game_files(dir.path());
        session = start_editor(dir.path());
        ASSERT_TRUE(session);
    }

    terminal_session& t() { return *session; }

    // From the first screen to field `field` of player `player` of the team, in the player
    // details window.
    void go_to_player_field(const team_place& team, int player, int field) {
        ASSERT_TRUE(move(t(), key::down, team.slot));
        ASSERT_TRUE(move(t(), key::right));
        ASSERT_TRUE(move(t(), key::down, player));
        ASSERT_TRUE(move(t(), key::right));
        ASSERT_TRUE(t().wait_for_text(25, "Select which aspect of"));
        ASSERT_TRUE(move(t(), key::down, field));
    }

    // Enter on a text field: waits for the entry with the current value offered, erases it,
    // types `text` and accepts it; the caller waits for what that shows.
    void retype(const std::string& prompt, const std::string& current, const std::string& text) {
        t().send_key(key::enter);
        ASSERT_TRUE(t().wait_for_text(25, "  " + prompt + ": " + current));
        t().send(std::string(current.size(), '\x7f'));
        t().send(text);
        ASSERT_TRUE(t().wait_for_text(25, "  " + prompt + ": " + text));
        t().send_key(key::enter);
    }

    // Every file of the game as it was at the start, but for `changed`, which is checked by
    // the caller; the bytes of `changed` outside the ranges given are as they were.
    void expect_only_changed(const std::string& changed,
                             const std::vector<std::pair<size_t, size_t>>& ranges) {
        auto after = game_files(dir.path());
        ASSERT_EQ(after.size(), before.size()) << "files were added or removed";
        for (const auto& [path, old] : before) {
            SCOPED_TRACE(path);
            bytes now = after[path];
            if (path == changed) {
                ASSERT_EQ(now.size(), old.size());
                bytes masked = old;
                for (auto [at, size] : ranges) {
                    std::copy(now.begin() + static_cast<long>(at),
                              now.begin() + static_cast<long>(at + size),
                              masked.begin() + static_cast<long>(at));
                }
                EXPECT_EQ(differences(masked, now), "") << "bytes changed outside the edits";
            } else {
                EXPECT_EQ(differences(old, now), "") << "a file that was not edited changed";
            }
        }
    }

    temp_dir dir;
    std::map<std::string, bytes> before;
    std::unique_ptr<terminal_session> session;
};

class E2ERename : public editing_test, public testing::WithParamInterface<team_place> {};

TEST_P(E2ERename, PlayerAndTeamNamesReachTheirBytesAndNothingElseChanges) {
    const team_place& team = GetParam();
    const int player = 1;
    const size_t player_at = team.player_base + 37 * player;
    const bytes& original = before[team.file];
    const std::string old_player = field_text(original, player_at, 25);
    const std::string old_team = field_text(original, team.team_at, team.name_size);
    const std::string new_player = "Zora Quillfeather";
    const std::string new_team = "Saltmere Rovers";

    go_to_player_field(team, player, 0);
    ASSERT_EQ(old_player.find('\x82'), std::string::npos) << "pick a player with an ASCII name";
    retype("Enter a new player name", old_player, new_player);
    // The windows are drawn again once the name is saved, the player list below its details.
    ASSERT_TRUE(t().wait_for_text(player + 3, padded(new_player, 25)));
    EXPECT_EQ(t().text(3, 48, 33), padded(" Name: " + new_player, 33));
    EXPECT_EQ(field_text(read_bytes(dir.file(team.file)), player_at, 25), new_player);

    ASSERT_TRUE(move(t(), key::right));
    ASSERT_TRUE(t().wait_for_text(25, "Select which aspect of " + old_team + " to modify"));
    retype("Enter a new team name", old_team, new_team);
    ASSERT_TRUE(t().wait_for_text(21, padded(" Team name: " + new_team, 37)));
    EXPECT_EQ(t().text(team.slot + 3, 1, 20), padded(new_team, 20));

    bytes now = read_bytes(dir.file(team.file));
    EXPECT_EQ(field_text(now, team.team_at, team.name_size), new_team);
    EXPECT_EQ(field_text(now, player_at, 25), new_player);
    expect_only_changed(team.file, {{team.team_at, team.name_size}, {player_at, 25}});

    // The names stay after the editor has read everything again from the files.
    t().send_key(key::escape);
    ASSERT_TRUE(t().wait_exit());
    EXPECT_EQ(field_text(read_bytes(dir.file(team.file)), team.team_at, team.name_size), new_team);
}

INSTANTIATE_TEST_SUITE_P(SampleLeague, E2ERename,
                         testing::Values(kestrel_bay, brackenholt, gullhaven, marrowdale),
                         [](const testing::TestParamInfo<team_place>& param) {
                             return std::string(param.param.label);
                         });

// A skill, stepped with Enter all the way round its range 0-10 back to where it was.
struct skill_case {
    team_place team;
    int player;
    int field;  // 6 Speed ... 13 Fielding
    const char* label;
};

void PrintTo(const skill_case& c, std::ostream* os) {
    *os << "field " << c.field << " of player " << c.player << ", slot " << c.team.slot;
}

class E2EStepSkill : public editing_test, public testing::WithParamInterface<skill_case> {};

TEST_P(E2EStepSkill, EachEnterShowsAndStoresTheNextValueAndTenWrapsToZero) {
    const skill_case& c = GetParam();
    const size_t at =
        c.team.player_base + 37 * static_cast<size_t>(c.player) + 23 + static_cast<size_t>(c.field);
    const int start = before[c.team.file][at];
    ASSERT_LE(start, 10);
    go_to_player_field(c.team, c.player, c.field);

    int row = c.field + 3;
    int value = start;
    for (int step = 1; step <= 11; ++step) {
        SCOPED_TRACE("Enter number " + std::to_string(step) + ", from " + std::to_string(value));
        value = value == 10 ? 0 : value + 1;
        t().send_key(key::enter);
        char shown[16];
        std::snprintf(shown, sizeof shown, "%2d", value);
        ASSERT_TRUE(
            t().wait_for([&](const terminal_session& s) { return s.text(row, 63, 2) == shown; },
                         "the skill to show " + std::to_string(value)));
        EXPECT_EQ(t().text(row, 48, 15), std::string(" ") + c.label) << t().dump();
        EXPECT_EQ(read_bytes(dir.file(c.team.file))[at], value);
    }
    EXPECT_EQ(value, start);
    expect_only_changed(c.team.file, {});
}

INSTANTIATE_TEST_SUITE_P(SampleLeague, E2EStepSkill,
                         testing::Values(skill_case{northbridge, 0, 6, "Speed:        "},
                                         skill_case{brackenholt, 2, 13, "Fielding:     "}),
                         [](const testing::TestParamInfo<skill_case>& param) {
                             return std::string(param.param.team.label) + "Field" +
                                    std::to_string(param.param.field);
                         });

TEST(E2ESaveFailure, AFileSizeLimitFailsTheSaveInWordsAndTheEditorLivesOn) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    const bytes before = read_bytes(dir.file("stat.qvd"));
    // Under a limit of one block, writing the first player (byte 744 on) is refused.
    launch_options options;
    options.program = "/bin/sh";
    options.args = {"-c", std::string("ulimit -f 1 && exec '") + CREASE_BINARY + "' --no-backup"};
    auto session = start_editor(dir.path(), options);
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    ASSERT_TRUE(move(t, key::right, 2));
    t.send_key(key::enter);
    ASSERT_TRUE(t.wait_for_text(25, "Enter a new player name: "));
    t.send("X");
    t.send_key(key::enter);
    EXPECT_TRUE(t.wait_for_text(25, "Could not save Northbridge: File too large"));
    t.send_key(key::escape);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.dump();
    EXPECT_EQ(describe_status(*status), "exit status 0");
    // The failure is told once more after the exit, on the user's own screen.
    EXPECT_TRUE(t.wait_for_text("crease: Could not save Northbridge: File too large"));
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), before);
}

}  // namespace
}  // namespace e2e
