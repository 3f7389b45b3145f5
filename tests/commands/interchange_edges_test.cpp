// Edges of the interchange formats through the real program: JSON after a byte order mark is
// read as JSON, semicolons in the data rows never outvote the header's commas, and the last
// team slot exports.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::string BOM = "\xEF\xBB\xBF";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class InterchangeEdges : public testing::Test {
   protected:
    void SetUp() override { make_sample(game); }
    program_result dry_run(const std::string& text) {
        return crease({"import", "--dry-run", "-", game}, with_input(text));
    }
    temp_dir dir;
    std::string game = dir.file("game");
};

TEST_F(InterchangeEdges, JsonAfterAByteOrderMarkIsReadAsJson) {
    program_result exported = crease({"export", "--format", "json", game});
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::string json = exported.out;
    const std::string batting = "\"batting\": 3,";  // the first player's, Aiden Ashby's
    size_t at = json.find(batting);
    ASSERT_NE(at, std::string::npos) << "the sample's first player bats 3";
    json.replace(at, batting.size(), "\"batting\": 7,");
    program_result r = dry_run(BOM + json);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("slot 1 player 1 batting: 3 -> 7\n"), 0u) << r.out;
}

TEST_F(InterchangeEdges, SemicolonsInTheRowsNeverOutvoteTheHeadersCommas) {
    program_result exported = crease({"export", "--no-bom", "--team", "1", game});
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_EQ(exported.out.find('"'), std::string::npos) << "cells that need quotes";
    // The team's name and each player's, unquoted, as valid with commas as separators: far
    // more semicolons in the rows than the commas of all the lines together.
    const std::string semicolons(19, ';');
    std::string csv;
    std::vector<std::string> lines = lines_of(exported.out);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        std::vector<std::string> cells;
        std::istringstream in(lines[i]);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        if (i > 0) {
            ASSERT_GT(cells.size(), 5u) << lines[i];
            cells[1] = semicolons;
            cells[5] = semicolons;
        }
        for (size_t c = 0; c < cells.size(); ++c) csv += (c ? "," : "") + cells[c];
        csv += "\r\n";
    }
    program_result r = dry_run(csv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("slot 1 player 1 name: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(semicolons), std::string::npos) << r.out;
}

TEST_F(InterchangeEdges, TheLastTeamSlotExports) {
    program_result r = crease({"export", "--team", "24", game});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 17u) << r.out;
    for (int player = 1; player <= 16; ++player) {
        EXPECT_EQ(
            lines[static_cast<size_t>(player)].rfind("24,,,," + std::to_string(player) + ",", 0),
            0u)
            << lines[static_cast<size_t>(player)];
    }
}

}  // namespace
