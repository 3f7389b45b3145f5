// The byte changes of pastes and swaps between slots and layouts, their reversal, and the
// search through the names, on game images built byte by byte.
#include "data/moves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fixtures.h"

namespace {

// A league of two inbuilt teams, a full single-team file in slot 8, a five-player one in slot 9
// and a league-layout custom file in slot 12.
game_images sample_images() {
    game_images files;
    std::vector<PLAYER_STRUCT> north, kestrel, full, five, long_layout;
    for (int p = 0; p < 16; ++p) {
        north.push_back(make_player("North " + std::to_string(p + 1)));
        kestrel.push_back(make_player("Kestrel " + std::to_string(p + 1)));
        full.push_back(make_player("Full " + std::to_string(p + 1)));
        long_layout.push_back(make_player("Long " + std::to_string(p + 1)));
    }
    for (int p = 0; p < 5; ++p) five.push_back(make_player("Five " + std::to_string(p + 1)));
    files[0] = {true, league_file({make_team("Northbridge", "NB", 3),
                                   make_team("A Team Of Twenty Two!!", "TT", 4)},
                                  {north, kestrel})};
    files[1] = {true, custom_file(make_team("Lower Brackenholt CC", "LB", 5), full)};
    files[2] = {true, custom_file(make_team("Gullhaven", "GH", 6), five)};
    bytes league_custom = league_file({make_team("Marrowdale", "MA", 7)}, {long_layout});
    league_custom.resize(1336);
    files[5] = {true, league_custom};
    return files;
}

// The images after the changes, as a transaction would leave them.
game_images applied(game_images files, const std::vector<file_change>& changes) {
    for (const file_change& change : changes) {
        for (int f = 0; f < GAME_FILES; ++f) {
            if (game_file_name(f) != change.name) continue;
            EXPECT_EQ(files[static_cast<size_t>(f)].exists, change.existed) << change.name;
            if (change.existed) {
                EXPECT_EQ(files[static_cast<size_t>(f)].bytes, change.before);
            }
            files[static_cast<size_t>(f)] = {change.remains,
                                             change.remains ? change.after : bytes{}};
        }
    }
    return files;
}

slot_records taken(const game_images& files, slot_ref where) {
    slot_records out;
    EXPECT_EQ(take_slot(files, where, out), move_fault::none);
    return out;
}

std::string name_at(const bytes& file, size_t at, size_t size) {
    std::string name(reinterpret_cast<const char*>(file.data() + at), size);
    return name.substr(0, name.find('\0'));
}

TEST(Moves, ATeamIntoAnAbsentCustomSlotMakesItsFileInTheSingleTeamLayout) {
    const game_images files = sample_images();
    move_plan plan = plan_paste(files, taken(files, {true, 0, 0}), {true, 10, 0});
    ASSERT_EQ(plan.fault, move_fault::none);
    ASSERT_EQ(plan.changes.size(), 1u);
    const file_change& made = plan.changes[0];
    EXPECT_EQ(made.name, "team/team3.tm");
    EXPECT_FALSE(made.existed);
    ASSERT_EQ(made.after.size(), 26u + 16u * 37u);
    EXPECT_EQ(name_at(made.after, 0, 20), "Northbridge");
    EXPECT_EQ(name_at(made.after, 20, 3), "NB");
    EXPECT_EQ(made.after[24], 3) << "the emblem, byte 29 of the record, at 24 of the header";
    EXPECT_EQ(bytes(made.after.begin() + 26, made.after.end()),
              bytes(files[0].bytes.begin() + 744, files[0].bytes.begin() + 744 + 592));
    EXPECT_FALSE(plan.name_cut);
}

TEST(Moves, ASingleTeamFileKeepsTwentyBytesOfANameAndCutsALongerOneTo19) {
    const game_images files = sample_images();
    // Twenty-two characters from the league layout into a single-team file: cut to 19.
    move_plan cut = plan_paste(files, taken(files, {true, 1, 0}), {true, 8, 0});
    ASSERT_EQ(cut.fault, move_fault::none);
    EXPECT_TRUE(cut.name_cut);
    game_images after = applied(files, cut.changes);
    EXPECT_EQ(name_at(after[1].bytes, 0, 20), "A Team Of Twenty Tw");
    // Twenty from a single-team file into the league and back to another single-team file:
    // whole, no zero byte needed.
    move_plan into_league = plan_paste(files, taken(files, {true, 8, 0}), {true, 0, 0});
    after = applied(files, into_league.changes);
    EXPECT_FALSE(into_league.name_cut);
    EXPECT_EQ(name_at(after[0].bytes, 0, 25), "Lower Brackenholt CC");
    move_plan back = plan_paste(after, taken(after, {true, 0, 0}), {true, 9, 0});
    EXPECT_FALSE(back.name_cut);
    EXPECT_EQ(name_at(applied(after, back.changes)[2].bytes, 0, 20), "Lower Brackenholt CC");
}

TEST(Moves, AnEmptySourceClearsHeldRecordsAndLeavesThoseBeyondTheEnd) {
    const game_images files = sample_images();
    // Slot 9 holds five players: over Northbridge they clear players 6-16, the file keeps its
    // length.
    game_images after =
        applied(files, plan_paste(files, taken(files, {true, 9, 0}), {true, 0, 0}).changes);
    ASSERT_EQ(after[0].bytes.size(), files[0].bytes.size());
    EXPECT_EQ(name_at(after[0].bytes, 744 + 4 * 37, 25), "Five 5");
    EXPECT_EQ(bytes(after[0].bytes.begin() + 744 + 5 * 37, after[0].bytes.begin() + 744 + 592),
              bytes(11 * 37, 0));
    // Northbridge over slot 9 grows its file to the sixteenth player.
    after = applied(files, plan_paste(files, taken(files, {true, 0, 0}), {true, 9, 0}).changes);
    EXPECT_EQ(after[2].bytes.size(), 26u + 16u * 37u);
    // An absent slot pasted over another absent one changes nothing.
    EXPECT_TRUE(plan_paste(files, taken(files, {true, 20, 0}), {true, 21, 0}).changes.empty());
    // Over a held team it clears the header and every player, and makes no file of its own.
    after = applied(files, plan_paste(files, taken(files, {true, 20, 0}), {true, 8, 0}).changes);
    EXPECT_EQ(after[1].bytes, bytes(26 + 16 * 37, 0));
    EXPECT_FALSE(after[13].exists);
}

TEST(Moves, RefusesWhatTheRulesRefuse) {
    game_images files = sample_images();
    const slot_records player = taken(files, {false, 0, 2});
    const slot_records team = taken(files, {true, 0, 0});
    struct refusal {
        const char* what;
        move_plan plan;
        move_fault fault;
        int file;
    };
    game_images cut = files;
    cut[2].bytes.resize(26 + 2 * 37 + 10);  // Gullhaven's third player is cut
    game_images no_main = files;
    no_main[0] = {};
    game_images short_main = files;
    short_main[0].bytes.resize(900);
    const refusal cases[] = {
        {"a player into an absent slot's team", plan_paste(files, player, {false, 15, 0}),
         move_fault::no_name, 8},
        {"a player into a cut record", plan_paste(cut, player, {false, 9, 2}), move_fault::cut, 2},
        {"a team over a file with a cut player", plan_paste(cut, team, {true, 9, 0}),
         move_fault::cut, 2},
        {"a team into slot 4 without stat.qvd",
         plan_paste(no_main, taken(files, {true, 8, 0}), {true, 3, 0}), move_fault::no_slot, 0},
        {"a team into slot 4 of a single-team stat.qvd",
         plan_paste(short_main, taken(files, {true, 8, 0}), {true, 3, 0}), move_fault::no_slot, 0},
        {"a swap with a player of a team with no name",
         plan_swap(files, player, taken(files, {false, 15, 0})), move_fault::no_name, 8},
    };
    for (const refusal& c : cases) {
        EXPECT_EQ(c.plan.fault, c.fault) << c.what;
        EXPECT_EQ(c.plan.file, c.file) << c.what;
        EXPECT_TRUE(c.plan.changes.empty()) << c.what;
    }
    slot_records out;
    EXPECT_EQ(take_slot(cut, {false, 9, 2}, out), move_fault::cut);
    // A player beyond the end goes into a named team, the file growing with zeros to it.
    game_images after = applied(files, plan_paste(files, player, {false, 9, 9}).changes);
    ASSERT_EQ(after[2].bytes.size(), 26u + 10u * 37u);
    EXPECT_EQ(bytes(after[2].bytes.begin() + 26 + 5 * 37, after[2].bytes.begin() + 26 + 9 * 37),
              bytes(4 * 37, 0));
    EXPECT_EQ(name_at(after[2].bytes, 26 + 9 * 37, 25), "North 3");
}

TEST(Moves, ASwapAcrossTwoFilesExchangesTheRecordsAndItsReversalPutsThemBack) {
    const game_images files = sample_images();
    // Player 3 of Northbridge (league) and player 2 of Marrowdale (league custom file).
    move_plan plan = plan_swap(files, taken(files, {false, 0, 2}), taken(files, {false, 12, 1}));
    ASSERT_EQ(plan.fault, move_fault::none);
    ASSERT_EQ(plan.changes.size(), 2u);
    game_images after = applied(files, plan.changes);
    EXPECT_EQ(name_at(after[0].bytes, 744 + 2 * 37, 25), "Long 2");
    EXPECT_EQ(name_at(after[5].bytes, 744 + 1 * 37, 25), "North 3");
    for (size_t f = 0; f < files.size(); ++f) {
        if (f != 0 && f != 5) {
            EXPECT_EQ(after[f].bytes, files[f].bytes) << f;
        }
    }
    game_images back = applied(after, reversed(plan.changes));
    for (size_t f = 0; f < files.size(); ++f) EXPECT_EQ(back[f].bytes, files[f].bytes) << f;
    // A made file goes again.
    move_plan made = plan_swap(files, taken(files, {true, 8, 0}), taken(files, {true, 22, 0}));
    back = applied(applied(files, made.changes), reversed(made.changes));
    EXPECT_FALSE(back[15].exists);
    EXPECT_EQ(back[1].bytes, files[1].bytes);
    // Swapping a slot with itself changes nothing.
    const slot_records same = taken(files, {true, 0, 0});
    EXPECT_TRUE(plan_swap(files, same, same).changes.empty());
}

TEST(Moves, FindsAPartOfANameInAnyCaseAfterTheStartAndRound) {
    game_images files = sample_images();
    // An É (0x90) in a player's name, found by é (0x82).
    std::memcpy(files[0].bytes.data() + 744 + 5 * 37, "Ren\x90 Roux", 9);
    struct search {
        std::string text;
        int start;
        int found;
    };
    const search cases[] = {
        {"north", 0, 1},                // Northbridge's first player, after its team
        {"NORTHBRIDGE", 0, 0},          // round to the start itself
        {"north 1", 1, 10},             // "North 10" comes before "North 1" round again
        {"ren\x82", 0, 6},              // code page 437's capitals fold too
        {"kestrel 1", 18, 17 + 1 + 9},  // after Kestrel's first player: its tenth
        {"gull", 0, 9 * 17},
        {"marrowdale", 300, 12 * 17},
        {"nobody", 0, -1},
        {"", 0, -1},
    };
    for (const search& c : cases) {
        EXPECT_EQ(find_next(files, c.text, c.start), c.found) << c.text << " from " << c.start;
    }
    // A record that its file holds only in part has no name to find.
    files[2].bytes.resize(10);
    EXPECT_EQ(find_next(files, "gull", 0), -1);
}

}  // namespace
