// The cells' numbers and codes in process: the number forms that CSV and JSON cells take, and
// the player types that a cell may set.
#include <gtest/gtest.h>

#include <string>

#include "commands/codes.h"
#include "commands/csv.h"
#include "commands/json.h"

namespace {

struct number_case {
    std::string text;
    int value;  // or NOT_A_NUMBER, OUT_OF_RANGE, NOT_WHOLE
};

TEST(WholeNumber, TakesJsonFormsAPlusAndLeadingZeros) {
    const number_case cases[] = {
        {"7", 7},
        {"+7", 7},
        {"007", 7},
        {" 7\t", 7},
        {"7.00", 7},
        {"0.7e1", 7},
        {"70E-1", 7},
        {"7e+0", 7},
        {"+0.07E+2", 7},
        {"0", 0},
        {"-0", 0},
        {"-0.0", 0},
        {"0e999999999999", 0},
        {"255", 255},
        {"2.55e2", 255},
        {"0000000000000255", 255},
        {"256", OUT_OF_RANGE},
        {"1e3", OUT_OF_RANGE},
        {"1000", OUT_OF_RANGE},
        {"-1", OUT_OF_RANGE},
        {"-1e1", OUT_OF_RANGE},
        {"1e99999999999", OUT_OF_RANGE},
        {"99999999999999999999999", OUT_OF_RANGE},
        {"7.5", NOT_WHOLE},
        {"-7.5", NOT_WHOLE},
        {"15e-1", NOT_WHOLE},
        {"1e-99999999999", NOT_WHOLE},
        {"", NOT_A_NUMBER},
        {" ", NOT_A_NUMBER},
        {"+", NOT_A_NUMBER},
        {"-", NOT_A_NUMBER},
        {"++1", NOT_A_NUMBER},
        {"+-1", NOT_A_NUMBER},
        {".5", NOT_A_NUMBER},
        {"5.", NOT_A_NUMBER},
        {"1e", NOT_A_NUMBER},
        {"1e+", NOT_A_NUMBER},
        {"1.e1", NOT_A_NUMBER},
        {"0x10", NOT_A_NUMBER},
        {"1 0", NOT_A_NUMBER},
        {"1,0", NOT_A_NUMBER},
        {"inf", NOT_A_NUMBER},
        {"nan", NOT_A_NUMBER},
        {"\xd9\xa1", NOT_A_NUMBER},  // an Arabic-Indic one
    };
    for (const number_case& c : cases) EXPECT_EQ(whole_number(c.text), c.value) << c.text;
}

// Every number that JSON writes reaches its cell as CSV gives it, so both take the same forms.
TEST(WholeNumber, CsvAndJsonCellsGiveTheSameNumbers) {
    for (const char* number : {"7", "-0", "1e1", "0.9E1", "70E-1", "1.0", "1e3", "7.5", "256"}) {
        std::vector<input_error> errors;
        std::vector<input_row> csv = parse_league_csv("team_slot\n" + std::string(number), errors);
        std::vector<input_row> json = parse_league_json(
            "{\"format\": \"crease-league\", \"version\": 1, \"teams\": [{\"team_slot\": " +
                std::string(number) + "}]}",
            errors);
        EXPECT_TRUE(errors.empty()) << number;
        ASSERT_EQ(csv.size(), 1u);
        ASSERT_EQ(json.size(), 1u);
        EXPECT_EQ(whole_number(csv[0].cells[COL_TEAM_SLOT].text),
                  whole_number(json[0].cells[COL_TEAM_SLOT].text))
            << number;
    }
}

struct type_case {
    unsigned stored;   // the record's player type
    std::string text;  // the cell
    int result;        // the type after, or -1 for a refusal
};

// The editor stores the player types 0, 2 and 3. A cell sets one of those, by word or number;
// it keeps whatever the record holds, a 1 too, when it means that.
TEST(PlayerType, SetsOnlyTheCodesThatTheEditorStores) {
    const type_case cases[] = {
        {0, "Batsman", 2}, {0, "all ROUNDER", 3}, {2, "bowler", 0}, {0, "2", 2},
        {0, "+3", 3},      {3, "0.0", 0},         {0, "1", -1},     {0, "1e0", -1},
        {2, "4", -1},      {0, "Keeper", -1},     {1, "1", 1},      {1, "Bowler", 1},
        {1, "0", 0},       {1, "Batsman", 2},
    };
    for (const type_case& c : cases) {
        PLAYER_STRUCT player{};
        player.player_type = c.stored & 3u;
        player.keeper = 1;
        std::string error;
        bool ok = apply_player_cell(player, COL_PLAYER_TYPE, c.text, error);
        std::string what = std::to_string(c.stored) + " <- '" + c.text + "'";
        EXPECT_EQ(ok, c.result >= 0) << what;
        if (ok) {
            EXPECT_EQ(player.player_type, c.result) << what;
        } else {
            EXPECT_EQ(error, "'" + c.text +
                                 "' is not a player type (Bowler, Batsman, All rounder, or the "
                                 "codes 0, 2, 3)")
                << what;
        }
        EXPECT_EQ(player.keeper, 1u) << what;
    }
}

}  // namespace
