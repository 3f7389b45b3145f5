// crease import against files that changed since the export: the three-way merge on raw,
// conflicts, --overwrite, records that a file holds only in part, and the dry run telling
// exactly what the import does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "commands/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string NOTHING = "crease import: nothing written\n";
const std::string CONFLICTED =
    "crease import: nothing written: 1 field was changed both in the table and in the game's "
    "files since the export (--overwrite writes the table's values)\n";
const std::string IN = "(standard input):";

// In the sample: team slot 2 is Kestrel Bay, record 1 of stat.qvd; its player 1, Quentin
// Brindle, a Medium bowler with a batting skill of 10, is on line 18 of an export.
constexpr size_t KESTREL = 31;
constexpr size_t BRINDLE = 744 + 592;
constexpr size_t ROHAN = BRINDLE + 37;
constexpr size_t BATTING = 34;
constexpr size_t BOWLING_TYPE = 27;

// Puts a name into a field of a file's bytes as another program would: its text and a zero.
void put_name(bytes& file, size_t at, const char* name) {
    std::memcpy(file.data() + at, name, std::strlen(name) + 1);
}

// Another program, after the export: renames Kestrel Bay and its player 2.
void rename_by_other_means(const std::string& game) {
    bytes main = game_files(game)["stat.qvd"];
    put_name(main, KESTREL, "Kestrel Harbour");
    put_name(main, ROHAN, "Ro Dunmore");
    put_file(game + "/stat.qvd", main);
}

// The JSON text with the first "member": value after the anchor given another value.
std::string json_with(std::string text, const std::string& anchor, const std::string& member,
                      const std::string& value) {
    size_t at = text.find("\"" + member + "\": ", text.find(anchor));
    EXPECT_NE(at, std::string::npos) << member;
    at += member.size() + 4;
    size_t end = text.find_first_of(",\n", at);
    return text.replace(at, end - at, value);
}

// The CSV without the raw and team_raw columns.
csv_table without_raw(const csv_table& table) {
    std::vector<size_t> keep;
    for (size_t i = 0; i < table.header.size(); ++i)
        if (table.header[i] != "raw" && table.header[i] != "team_raw") keep.push_back(i);
    return table.reordered(keep);
}

struct stale_case {
    const char* what;
    std::vector<std::string> options;
    bool json;
    bool raw;
    bool kept;  // whether the other program's names outlast the import
};

std::ostream& operator<<(std::ostream& os, const stale_case& c) {
    return os << c.what;
}

class StaleExport : public ::testing::TestWithParam<stale_case> {};

// Export; another program renames a team and a player; the table changes one batting cell.
// Merged on raw, the renames stay and only the batting byte changes; overwriting, or without
// raw, the table's names are what the files hold.
TEST_P(StaleExport, KeepsOrRevertsWhatAnotherProgramChanged) {
    const stale_case& c = GetParam();
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    std::string exported = export_of(game, {"--format", c.json ? "json" : "csv"});
    rename_by_other_means(game);
    auto renamed = game_files(game);
    std::string edited;
    if (c.json) {
        edited = json_with(exported, "\"team_slot\": 2,", "batting", "7");
    } else {
        csv_table table = csv_table::parse(exported);
        table.cell(2, 1, "batting") = "7";
        edited = (c.raw ? table : without_raw(table)).write();
    }
    program_result r = import_text(game, edited, c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = game_files(game);
    EXPECT_EQ(after["stat.qvd"][BRINDLE + BATTING], 7);
    csv_table now = csv_table::parse(export_of(game));
    EXPECT_EQ(now.cell(2, 1, "team_name"), c.kept ? "Kestrel Harbour" : "Kestrel Bay");
    EXPECT_EQ(now.cell(2, 2, "name"), c.kept ? "Ro Dunmore" : "Rohan Dunmore");
    if (c.kept) {
        // Nothing but the batting byte: the bytes after the shorter names' zero bytes too.
        bytes expected = renamed["stat.qvd"];
        expected[BRINDLE + BATTING] = 7;
        EXPECT_EQ(after["stat.qvd"], expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StaleExport,
    ::testing::Values(stale_case{"csv_merged", {}, false, true, true},
                      stale_case{"json_merged", {}, true, true, true},
                      stale_case{"csv_overwritten", {"--overwrite"}, false, true, false},
                      stale_case{"json_overwritten", {"--overwrite"}, true, true, false},
                      stale_case{"csv_without_raw", {}, false, false, false},
                      stale_case{
                          "csv_without_raw_overwritten", {"--overwrite"}, false, false, false}),
    [](const ::testing::TestParamInfo<stale_case>& param) { return param.param.what; });

struct conflict_case {
    const char* what;
    size_t offset;       // the byte of stat.qvd that the other program changes
    std::string theirs;  // its new bytes there
    std::string column;  // the table's cell, in team slot 2, on every row or player 1's
    std::string ours;    // the table's value
    bool every_row;      // a team field, changed on all 16 rows as a spreadsheet fills it
    std::string error;   // the line told, "" for no conflict
};

std::ostream& operator<<(std::ostream& os, const conflict_case& c) {
    return os << c.what;
}

class Conflicts : public ::testing::TestWithParam<conflict_case> {};

// Both the table and another program changed a field since the export: to different values it
// is a conflict, told with the three values, and nothing is written, in the dry run as in the
// import; to the same value, or another field of the same record, it is no conflict.
// --overwrite writes the table's values.
TEST_P(Conflicts, AreToldWithTheThreeValuesAndWriteNothing) {
    const conflict_case& c = GetParam();
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    csv_table table = csv_table::parse(export_of(game));
    bytes main = game_files(game)["stat.qvd"];
    std::memcpy(main.data() + c.offset, c.theirs.data(), c.theirs.size());
    put_file(game + "/stat.qvd", main);
    auto theirs = game_files(game);
    for (int p = 1; p <= (c.every_row ? 16 : 1); ++p) table.cell(2, p, c.column) = c.ours;

    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{}}) {
        program_result r = import_text(game, table.write(), options);
        if (c.error.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("conflict"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, IN + c.error + "\n" + CONFLICTED);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(game_files(game), theirs);
        EXPECT_FALSE(fs::exists(game + "/.crease"));
    }
    if (c.error.empty()) return;
    program_result over = import_text(game, table.write(), {"--overwrite"});
    ASSERT_EQ(over.status, 0) << over.err;
    EXPECT_EQ(csv_table::parse(export_of(game)).cell(2, 1, c.column), c.ours);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Conflicts,
    ::testing::Values(
        conflict_case{"skill", BRINDLE + BATTING, "\x03", "batting", "7", false,
                      "18: batting: the file now holds 3, the table 7, the export 10"},
        conflict_case{
            "name", BRINDLE, std::string("Q Brindle\0", 10), "name", "Quentin B", false,
            "18: name: the file now holds \"Q Brindle\", the table \"Quentin B\", the export "
            "\"Quentin Brindle\""},
        // Told once, though all 16 rows say it.
        conflict_case{"team_name", KESTREL, std::string("Kestrel Harbour\0", 16), "team_name",
                      "Kestrel Town", true,
                      "18: team_name: the file now holds \"Kestrel Harbour\", the table \"Kestrel "
                      "Town\", the export \"Kestrel Bay\""},
        // Two codes with one word show their codes.
        conflict_case{"bowling_codes", BRINDLE + BOWLING_TYPE, "\x12", "bowling_type", "Fast",
                      false,
                      "18: bowling_type: the file now holds Fast (code 18), the table Fast (code "
                      "2), the export Medium (code 1)"},
        conflict_case{"same_value", BRINDLE + BATTING, "\x07", "batting", "7", false, ""},
        conflict_case{"other_field", BRINDLE + BATTING, "\x03", "bowling", "1", false, ""}),
    [](const ::testing::TestParamInfo<conflict_case>& param) { return param.param.what; });

// Where both sides changed other fields of one record, each change is kept.
TEST(Conflicts, ChangesToOtherFieldsOfARecordAreBothKept) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    csv_table table = csv_table::parse(export_of(game));
    bytes main = game_files(game)["stat.qvd"];
    main[BRINDLE + BATTING] = 3;
    put_file(game + "/stat.qvd", main);
    table.cell(2, 1, "bowling") = "1";
    ASSERT_EQ(import_text(game, table.write()).status, 0);
    csv_table now = csv_table::parse(export_of(game));
    EXPECT_EQ(now.cell(2, 1, "batting"), "3");
    EXPECT_EQ(now.cell(2, 1, "bowling"), "1");
}

struct cut_case {
    const char* what;
    size_t length;       // team/team2.tm (211 bytes in the sample, slot 10) cut to this
    std::string input;   // CSV or JSON
    std::string errors;  // all of standard error; "" when the import is made
};

std::ostream& operator<<(std::ostream& os, const cut_case& c) {
    return os << c.what;
}

const std::string JSON_START = "{\"format\": \"crease-league\", \"version\": 1, \"teams\": [\n";

class CutRecords : public ::testing::TestWithParam<cut_case> {};

// A record that its file holds only in part is never written, in the dry run as in the import;
// a record wholly past the end is, and the file grows.
TEST_P(CutRecords, AreRefusedWhereAChangeWouldWriteThem) {
    const cut_case& c = GetParam();
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    bytes custom = game_files(game)["team/team2.tm"];
    custom.resize(c.length);
    put_file(game + "/team/team2.tm", custom);
    auto before = game_files(game);
    program_result dry = import_text(game, c.input, {"--dry-run"});
    program_result real = import_text(game, c.input);
    if (c.errors.empty()) {
        EXPECT_EQ(dry.status, 0) << dry.err;
        ASSERT_EQ(real.status, 0) << real.err;
        bytes after = game_files(game)["team/team2.tm"];
        ASSERT_GT(after.size(), c.length);
        EXPECT_EQ(bytes(after.begin(), after.begin() + static_cast<long>(c.length)), custom);
        return;
    }
    for (const program_result* r : {&dry, &real}) {
        EXPECT_EQ(r->status, 1);
        EXPECT_EQ(r->err, c.errors);
        EXPECT_EQ(r->out, "");
    }
    EXPECT_EQ(game_files(game), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutRecords,
    ::testing::Values(
        // Player 5 lies at 174-210.
        cut_case{"player", 200, "team_slot,player_slot,batting\n10,5,9\n",
                 IN + "2: batting: team/team2.tm ends inside this record\n" + NOTHING},
        // Told at the row's first changed column; a cell's own fault is told in the same round.
        // The speed byte (203) is beyond the end, and reads as 0.
        cut_case{"first_changed_column", 200,
                 "team_slot,player_slot,name,speed,batting\n10,5,Kieran Vee,0,11\n",
                 IN + "2: batting: 11 is out of range (0-10)\n" + IN +
                     "2: name: team/team2.tm ends inside this record\n" + NOTHING},
        cut_case{"json_line_of_the_member", 200,
                 JSON_START + "{\"team_slot\": 10, \"players\": [\n{\"player_slot\": 5,\n"
                              "\"name\": \"Kieran Varley\",\n\"fielding\": 1}]}]}",
                 IN + "5: fielding: team/team2.tm ends inside this record\n" + NOTHING},
        // The team's header, bytes 0-25.
        cut_case{"team_header", 20, "team_slot,player_slot,team_name\n10,1,Gulls\n",
                 IN + "2: team_name: team/team2.tm ends inside this record\n" + NOTHING},
        // Player 7 lies wholly beyond the end: written, the file grows, and the part of player 5
        // that the file held keeps its bytes.
        cut_case{"wholly_beyond", 200, "team_slot,player_slot,name\n10,7,New Player\n", ""}),
    [](const ::testing::TestParamInfo<cut_case>& param) { return param.param.what; });

TEST(CutRecords, ACutRecordLeftAsItIsIsNoChange) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    bytes custom = game_files(game)["team/team2.tm"];
    custom.resize(200);
    put_file(game + "/team/team2.tm", custom);
    // The name and the fielding position are in the file, the batting byte (208) beyond its end.
    program_result r = import_text(
        game, "team_slot,player_slot,name,fielding_pos,batting\n10,5,Kieran Varley,Mid Wicket,0\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "crease import: nothing to change\n");
}

// The dry run says what the import then does: the same errors and status, and for a change,
// change lines for exactly the fields that the import then changes.
TEST(DryRun, TellsExactlyWhatTheImportDoes) {
    struct dry_case {
        std::string table_edit;  // column to set on slot 2 player 1
        std::string value;
        std::vector<std::string> options;
        bool theirs;  // another program sets batting to 3 after the export
        std::string changes;
    };
    for (const dry_case& c :
         {dry_case{"batting", "7", {}, true, ""},
          dry_case{"batting", "7", {"--overwrite"}, true, "slot 2 player 1 batting: 3 -> 7\n"},
          dry_case{
              "name", "Q B", {}, true, "slot 2 player 1 name: \"Quentin Brindle\" -> \"Q B\"\n"},
          dry_case{"player_type", "1", {}, false, ""},
          dry_case{"keeper", "No", {}, false, "slot 2 player 1 keeper: Yes -> No\n"}}) {
        temp_dir dir;
        std::string game = dir.file("game");
        make_sample(game);
        csv_table table = csv_table::parse(export_of(game));
        if (c.theirs) {
            bytes main = game_files(game)["stat.qvd"];
            main[BRINDLE + BATTING] = 3;
            put_file(game + "/stat.qvd", main);
        }
        auto before = game_files(game);
        table.cell(2, 1, c.table_edit) = c.value;
        std::vector<std::string> dry_options = c.options;
        dry_options.push_back("--dry-run");
        program_result dry = import_text(game, table.write(), dry_options);
        EXPECT_EQ(game_files(game), before);
        program_result real = import_text(game, table.write(), c.options);
        std::string what = c.table_edit + " = " + c.value;
        EXPECT_EQ(dry.status, real.status) << what;
        EXPECT_EQ(dry.out, c.changes) << what;
        if (c.changes.empty()) {
            EXPECT_EQ(dry.status, 1) << what;
            EXPECT_EQ(dry.err, real.err) << what;
            EXPECT_EQ(game_files(game), before) << what;
            continue;
        }
        // One change line, and the import changed one field: the one it names.
        csv_table now = csv_table::parse(export_of(game));
        EXPECT_EQ(now.cell(2, 1, c.table_edit), c.value) << what;
        EXPECT_NE(game_files(game), before) << what;
        EXPECT_EQ(dry.err, "crease import: 1 change in 1 file; a dry run, so nothing written\n");
        EXPECT_EQ(real.err.rfind("crease import: 1 change in 1 file written", 0), 0u) << real.err;
    }
}

}  // namespace
