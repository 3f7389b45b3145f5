// The CSV reader and writer in process: headers as spreadsheet users retype them, columns left
// out, the separators, the formula guard both ways, a mangled byte order mark; and the keeper
// flag's words.
#include <gtest/gtest.h>

#include <string>

#include "commands/codes.h"
#include "commands/csv.h"

namespace {

// The given cells of the rows, as "line column=text" each.
std::string cells_of(const std::vector<input_row>& rows) {
    std::string out;
    // Cells come out in the order of the column numbers, not of the file's header: the first case
    // has the header Team_Slot, Batting, NAME and still expects team_slot, name, batting. A cell
    // that is not given writes nothing, so the text also shows which columns the reader took.
    for (const input_row& row : rows)
        for (int column = 0; column < COLUMN_COUNT; ++column)
            if (row.cells[column].given)
                out += std::to_string(row.line) + " " + COLUMN_NAMES[column] + "=" +
                       row.cells[column].text + "\n";
    return out;
}

// An error that belongs to no column leaves that part out: "2: the line has 1 fields, the header
// 2" against "1: name: the column is there twice".
std::string errors_of(const std::vector<input_error>& errors) {
    std::string out;
    for (const input_error& e : errors)
        out += std::to_string(e.line) + ": " + (e.column.empty() ? "" : e.column + ": ") + e.what +
               "\n";
    return out;
}

struct read_case {
    const char* what;
    std::string csv;
    std::string cells;     // cells_of the rows
    std::string left_out;  // the names left out, each followed by '|'
    std::string errors = "";
};

std::ostream& operator<<(std::ostream& os, const read_case& c) {
    return os << c.what;
}

TEST(CsvReader, ReadsWhatSpreadsheetsSave) {
    const std::string MOJIBAKE =
        "1: this file's UTF-8 was read as Latin-1 and saved again by another program; export "
        "again, or open it as UTF-8\n";
    // In the guard's case one apostrophe goes when =, +, -, @ or a tab follows it, even past
    // further apostrophes: '=SUM(A1:A3) gives =SUM(A1:A3) and ''=x gives '=x, but 'quoted and ''
    // stay. In the semicolon case the header line holds two semicolons and one tab, so the tab is
    // part of a field.
    const read_case cases[] = {
        {"a header in another case, with blanks", "Team_Slot, Batting ,NAME\n1,7,Al\n",
         "2 team_slot=1\n2 name=Al\n2 batting=7\n", ""},
        {"pandas' index column and an added total", ",team_slot,total,Unnamed: 0\n0,1,9,x\n",
         "2 team_slot=1\n", "(no name)|total|Unnamed: 0|"},
        {"a column left out twice is named once", "team_slot,x,x\n1,2,3\n", "2 team_slot=1\n",
         "x|"},
        {"a known column twice is still an error", "team_slot,Name,name\n1,a,b\n", "", "",
         "1: name: the column is there twice\n"},
        {"the line's fields are counted with the columns left out", "team_slot,total\n1\n", "",
         "total|", "2: the line has 1 fields, the header 2\n"},
        {"a long cell in a column left out is no error",
         "team_slot,note\n1," + std::string(2000, 'x') + "\n", "2 team_slot=1\n", "note|"},
        {"a long cell in a column kept is",
         "team_slot,note,name\n1,x," + std::string(2000, 'x') + "\n", "", "note|",
         "2: name: the cell holds 2000 bytes; no cell of a league holds more than 1024\n"},
        {"tabs, from the header line", "team_slot\tname\tbatting\n1\tO'Neill, J; Jr\t5\n",
         "2 team_slot=1\n2 name=O'Neill, J; Jr\n2 batting=5\n", ""},
        {"more semicolons than tabs", "team_slot;name;x\tbatting\n1;A\tB;C\n",
         "2 team_slot=1\n2 name=A\tB\n", "x\tbatting|"},
        {"the guard taken off where a formula's character follows",
         "team_slot,name,team_name,team_abbr\n1,'=SUM(A1:A3),''=x,'-\n"
         "1,'quoted,'@,''\n1,',\"'\t\",'+\n",
         "2 team_slot=1\n2 team_name='=x\n2 team_abbr=-\n2 name==SUM(A1:A3)\n"
         "3 team_slot=1\n3 team_name=@\n3 team_abbr=''\n3 name='quoted\n"
         "4 team_slot=1\n4 team_name=\t\n4 team_abbr=+\n4 name='\n",
         ""},
        {"UTF-8 read as Latin-1 and saved again",
         "\xC3\xAF\xC2\xBB\xC2\xBFteam_slot,name\n1,Zo\xC3\x83\xC2\xAB\n", "", "", MOJIBAKE},
        {"the same after a byte order mark",
         "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBFteam_slot,name\n1,x\n", "", "", MOJIBAKE},
    };
    for (const read_case& c : cases) {
        std::vector<input_error> errors;
        std::vector<std::string> left_out;
        std::vector<input_row> rows = parse_league_csv(c.csv, errors, &left_out);
        EXPECT_EQ(cells_of(rows), c.cells) << c;
        std::string names;
        for (const std::string& name : left_out) names += name + "|";
        EXPECT_EQ(names, c.left_out) << c;
        EXPECT_EQ(errors_of(errors), c.errors) << c;
    }
}

// Export's guard and import's taking it off give back every text, the apostrophes of one that
// has them too; and the cells that a spreadsheet could take for a formula are guarded.
TEST(CsvWriter, GuardsFormulasAndTheReaderGivesBackEveryText) {
    // The second text is the field as the file must hold it. One apostrophe is put in front when
    // the text, past any apostrophes of its own, starts with =, +, -, @, a tab or a carriage
    // return: ''-x becomes '''-x, so that taking one off gives ''-x again. Other apostrophes need
    // no guard, as the reader leaves them alone.
    const std::pair<std::string, std::string> texts[] = {
        {"=SUM(A1:A3)", "'=SUM(A1:A3)"},
        {"+44", "'+44"},
        {"-", "'-"},
        {"@home", "'@home"},
        {"'=x", "''=x"},
        {"''-x", "'''-x"},
        {"'quoted", "'quoted"},
        {"'", "'"},
        {"''", "''"},
        {"O'Neill", "O'Neill"},
        {"a=b", "a=b"},
        {"=a,b", "\"'=a,b\""},
        {"\tTab", "\"'\tTab\""},
        {"\rCR", "\"'\rCR\""},
    };
    for (const auto& [text, written] : texts) {
        output_row row;
        row[COL_TEAM_SLOT] = "1";
        row[COL_PLAYER_SLOT] = "1";
        row[COL_NAME] = text;
        row[COL_TEAM_NAME] = text;
        std::string csv = league_csv({row}, false);
        // The line break ties the match to the start of the data row: slot 1, the text, two empty
        // fields, slot 1, the text again. For =a,b that is 1,"'=a,b",,,1,"'=a,b", with the guard
        // inside the quotes.
        EXPECT_NE(csv.find("\r\n1," + written + ",,,1," + written + ","), std::string::npos)
            << text << ": " << csv;
        std::vector<input_error> errors;
        std::vector<input_row> rows = parse_league_csv(csv, errors);
        ASSERT_EQ(rows.size(), 1u) << text;
        EXPECT_TRUE(errors.empty()) << text;
        EXPECT_EQ(rows[0].cells[COL_NAME].text, text);
        EXPECT_EQ(rows[0].cells[COL_TEAM_NAME].text, text);
    }
}

// The keeper flag as spreadsheets and pandas write yes and no.
TEST(KeeperFlag, TakesYesAndNoInTheirUsualWords) {
    // -1 stands for a word that must be refused.
    const std::pair<std::string, int> cases[] = {
        {"Yes", 1},  {"no", 0}, {"Y", 1},      {"n", 0},  {"True", 1},  {"FALSE", 0},
        {"true", 1}, {"1", 1},  {"0", 0},      {"01", 1}, {" y ", 1},   {"1.0", 1},
        {"T", -1},   {"F", -1}, {"maybe", -1}, {"2", -1}, {"Yess", -1}, {"", -1},
    };
    for (const auto& [text, flag] : cases) {
        // Both stored flags are tried: with one alone, a word that sets the value already there
        // would pass even if nothing were written, and a refusal has to leave either value as it
        // was.
        for (unsigned stored : {0u, 1u}) {
            PLAYER_STRUCT player{};
            player.keeper = stored & 1u;
            // Not zero, so that a write that strays out of the keeper flag shows.
            player.handedness = 1;
            std::string error;
            bool ok = apply_player_cell(player, COL_KEEPER, text, error);
            EXPECT_EQ(ok, flag >= 0) << "'" << text << "'";
            EXPECT_EQ(player.keeper, flag >= 0 ? static_cast<unsigned>(flag) : stored)
                << "'" << text << "'";
            EXPECT_EQ(player.handedness, 1u) << "'" << text << "'";
            if (!ok) {
                EXPECT_EQ(error, "'" + text +
                                     "' is not a keeper flag (Yes, No, Y, N, True, False, 1 or 0)");
            }
        }
    }
}

}  // namespace
