// The export's CSV cells for names that a spreadsheet would split, trim or misread, exactly as
// written: quoted where they hold a separator, a quote or a blank at either end, and only then.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/run_program.h"
#include "support/table_test.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t PLAYER_0 = 744;  // player slot 1 of team slot 1 in the sample's stat.qvd
constexpr size_t PLAYER_SIZE = 37;
constexpr size_t NAME_SIZE = 25;

// The name cell of a player of team slot 1 in an export, as its bytes stand in the file.
std::string name_cell(const std::string& csv, int player) {
    const std::string start = "\n1,Northbridge,NB,0," + std::to_string(player) + ",";
    size_t at = csv.find(start);
    if (at == std::string::npos) return "(no row)";
    at += start.size();
    size_t end = at;
    if (csv[at] == '"') {
        for (end = at + 1; end < csv.size(); ++end) {
            if (csv[end] != '"') continue;
            if (end + 1 < csv.size() && csv[end + 1] == '"') {
                ++end;
                continue;
            }
            break;
        }
        ++end;
    } else {
        end = csv.find(',', at);
    }
    return csv.substr(at, end - at);
}

TEST(CsvQuoting, NamesBecomeExactlyTheseCells) {
    using row = table_row<std::string, std::string>;
    const std::vector<row> rows = {
        {"Ash ", "\"Ash \""},
        {" Ash", "\" Ash\""},
        {"A;B", "\"A;B\""},
        {"A,B", "\"A,B\""},
        {"Ab \"Ace\" Cd", "\"Ab \"\"Ace\"\" Cd\""},
        {"Plain", "Plain"},
        {"Two Words", "Two Words"},
    };
    temp_dir dir;
    const std::string game = dir.file("game");
    make_sample(game);
    bytes main = read_bytes(game + "/stat.qvd");
    for (size_t i = 0; i < rows.size(); ++i) {
        unsigned char* name = main.data() + PLAYER_0 + i * PLAYER_SIZE;
        std::memset(name, 0, NAME_SIZE);
        std::memcpy(name, rows[i].input.data(), rows[i].input.size());
    }
    write_bytes(game + "/stat.qvd", main);
    program_result exported = crease({"export", game});
    ASSERT_EQ(exported.status, 0) << exported.err;

    std::vector<std::string> names;
    for (const row& r : rows) names.push_back(r.input);
    check_table(rows, [&](const std::string& name) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return name_cell(exported.out, static_cast<int>(i) + 1);
        }
        return std::string("(not in the table)");
    });
}

}  // namespace
