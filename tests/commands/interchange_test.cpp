// crease export and crease import on real game directories: the round trip, one-field edits,
// spreadsheet rewrites, dry runs and a table of bad inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "commands/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bytes random_bytes(std::mt19937& rng, size_t size) {
    bytes b(size);
    for (auto& byte : b) byte = static_cast<unsigned char>(rng());
    return b;
}

// A game whose files are random bytes of awkward lengths: every padding byte, every bit of byte
// 28 and every byte after a name's end is noise, names hold control bytes, and some files end
// inside a record.
void make_random_game(const std::string& dir, unsigned seed) {
    std::mt19937 rng(seed);
    put_file(dir + "/stat.qvd", random_bytes(rng, 5480 + seed % 40));
    const size_t lengths[] = {618, 211, 20, 1336, 999, 26, 63, 1200};
    for (int i = 0; i < 8; ++i)
        put_file(dir + "/team/team" + std::to_string(i * 2 + 1) + ".tm",
                 random_bytes(rng, lengths[(i + seed) % 8]));
}

// The bytes that differ between two states of a game: "FILE@OFFSET: OLD -> NEW" in hex.
std::vector<std::string> differences(const std::map<std::string, bytes>& before,
                                     const std::map<std::string, bytes>& after) {
    std::vector<std::string> out;
    std::map<std::string, bytes> all = before;
    all.insert(after.begin(), after.end());
    for (const auto& [name, ignored] : all) {
        if (!before.count(name) || !after.count(name)) {
            out.push_back(name + (before.count(name) ? ": removed" : ": new"));
            continue;
        }
        const bytes& a = before.at(name);
        const bytes& b = after.at(name);
        if (a.size() != b.size())
            out.push_back(name + ": " + std::to_string(a.size()) + " -> " +
                          std::to_string(b.size()) + " bytes");
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (a[i] == b[i]) continue;
            char line[96];
            std::snprintf(line, sizeof line, "%s@%zu: %02x -> %02x", name.c_str(), i, a[i], b[i]);
            out.push_back(line);
        }
    }
    return out;
}

TEST(RoundTrip, ExportThenImportChangesNoByte) {
    for (unsigned seed = 0; seed < 6; ++seed) {
        for (const char* format : {"csv", "json"}) {
            temp_dir dir;
            std::string game = dir.file("game");
            if (seed == 0)
                make_sample(game);
            else
                make_random_game(game, seed);
            auto before = game_files(game);
            program_result r = import_text(game, export_of(game, {"--format", format}));
            EXPECT_EQ(r.status, 0) << "seed " << seed << " " << format << ": " << r.err;
            EXPECT_EQ(r.err, "crease import: nothing to change\n")
                << "seed " << seed << " " << format;
            EXPECT_EQ(game_files(game), before) << "seed " << seed << " " << format;
            EXPECT_FALSE(fs::exists(game + "/.crease")) << "a backup of nothing";
        }
    }
}

// A file holding the players and team fields that the edits below aim at, with every padding
// byte set, so that an edit that touches a byte beyond its field shows.
void make_edit_game(const std::string& dir) {
    bytes main(5480, 0);
    const char team[] = "Northbridge\0XYZAB";
    std::memcpy(main.data(), team, sizeof team - 1);
    main[25] = 'N';
    main[26] = 'B';
    main[27] = 0;
    main[28] = 0xAA;  // padding1
    main[29] = 3;     // emblem
    main[30] = 0xBB;  // padding2
    const char name[] = "Aiden Ashby\0TAIL";
    bytes player(37, 0);
    std::memcpy(player.data(), name, sizeof name - 1);
    player[25] = 4;     // Mid Wicket
    player[26] = 0x5A;  // zero_pad1
    player[27] = 0x12;  // Fast, with a stray bit
    player[28] = 0xF6;  // not a keeper, All rounder, right-handed, high bits set
    for (int k = 0; k < 8; ++k) player[29 + k] = static_cast<unsigned char>(k + 2);
    std::memcpy(main.data() + 744, player.data(), 37);
    put_file(dir + "/stat.qvd", main);
    bytes custom(26 + 37, 0);
    std::memcpy(custom.data(), "Gullhaven", 9);
    custom[20] = 'G';
    custom[21] = 'H';
    custom[24] = 8;
    std::memcpy(custom.data() + 26, "Solo Player", 11);
    put_file(dir + "/team/team2.tm", custom);
}

struct edit_case {
    int team, player;
    std::string column, value;
    std::vector<std::string> changed;  // as differences() tells them
};

std::ostream& operator<<(std::ostream& os, const edit_case& c) {
    return os << "slot " << c.team << " player " << c.player << " " << c.column << " = " << c.value;
}

class OneFieldEdit : public ::testing::TestWithParam<edit_case> {};

TEST_P(OneFieldEdit, ChangesExactlyThatFieldsBits) {
    const edit_case& c = GetParam();
    temp_dir dir;
    std::string game = dir.file("game");
    make_edit_game(game);
    auto before = game_files(game);
    csv_table table = csv_table::parse(export_of(game));
    // A team's fields are on each of its rows: changed on one, the others still hold what the
    // file holds, and give way.
    table.cell(c.team, c.player, c.column) = c.value;
    program_result r = import_text(game, table.write());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differences(before, game_files(game)), c.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneFieldEdit,
    ::testing::Values(
        edit_case{1, 1, "batting", "10", {"stat.qvd@778: 07 -> 0a"}},
        edit_case{1, 1, "speed", "0", {"stat.qvd@773: 02 -> 00"}},
        edit_case{1, 1, "handedness", "Left", {"stat.qvd@772: f6 -> fe"}},
        edit_case{1, 1, "keeper", "Yes", {"stat.qvd@772: f6 -> f7"}},
        // Numbers with leading zeros, as a spreadsheet column formatted with them saves them.
        edit_case{1, 1, "keeper", "01", {"stat.qvd@772: f6 -> f7"}},
        edit_case{1, 1, "handedness", "001", {"stat.qvd@772: f6 -> fe"}},
        edit_case{1, 1, "player_type", "02", {"stat.qvd@772: f6 -> f4"}},
        edit_case{1, 1, "batting", "0010", {"stat.qvd@778: 07 -> 0a"}},
        edit_case{1, 1, "batting", "10.00", {"stat.qvd@778: 07 -> 0a"}},
        edit_case{1, 1, "player_type", "Batsman", {"stat.qvd@772: f6 -> f4"}},
        // A leading + and the forms of JSON's numbers are taken in CSV too.
        edit_case{1, 1, "batting", "+5", {"stat.qvd@778: 07 -> 05"}},
        edit_case{1, 1, "batting", "1e1", {"stat.qvd@778: 07 -> 0a"}},
        edit_case{1, 1, "batting", "0.9E+1", {"stat.qvd@778: 07 -> 09"}},
        edit_case{1, 1, "player_type", "+2", {"stat.qvd@772: f6 -> f4"}},
        edit_case{1, 1, "fielding_pos", "third man", {"stat.qvd@769: 04 -> 0c"}},
        edit_case{1, 1, "fielding_pos", "0", {"stat.qvd@769: 04 -> 00"}},
        edit_case{1, 1, "bowling_type", "Off Spin", {"stat.qvd@771: 12 -> 20"}},
        // A shorter name: its text and a zero byte, the rest of the field as it was.
        edit_case{1, 1, "name", "Al", {"stat.qvd@745: 69 -> 6c", "stat.qvd@746: 64 -> 00"}},
        edit_case{
            1, 1, "name", "Aiden Ashbyé", {"stat.qvd@755: 00 -> 82", "stat.qvd@756: 54 -> 00"}},
        // An empty cell keeps the name, as it keeps every field.
        edit_case{1, 1, "name", "", {}},
        edit_case{1, 2, "team_emblem", "15", {"stat.qvd@29: 03 -> 0f"}},
        edit_case{1, 16, "team_abbr", "N", {"stat.qvd@26: 42 -> 00"}},
        // In the single-team layout the header holds abbr at byte 20 and emblem at 24.
        edit_case{10, 1, "team_abbr", "GX", {"team/team2.tm@21: 48 -> 58"}},
        edit_case{10, 5, "team_emblem", "9", {"team/team2.tm@24: 08 -> 09"}},
        edit_case{10,
                  1,
                  "team_name",
                  "Gullhaven Town",
                  {"team/team2.tm@9: 00 -> 20", "team/team2.tm@10: 00 -> 54",
                   "team/team2.tm@11: 00 -> 6f", "team/team2.tm@12: 00 -> 77",
                   "team/team2.tm@13: 00 -> 6e"}},
        // A player slot after the file's end is written where the editor writes it.
        edit_case{10, 2, "name", "New Player", {"team/team2.tm: 63 -> 100 bytes"}}));

// A value written back as export wrote it keeps its bytes, even one that the editor would
// never set: a skill of 200, a fielding position of 13, a stray bowling bit, player type 1.
TEST(RoundTrip, OddValuesKeepTheirBytesWithoutTheRawColumn) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_edit_game(game);
    bytes main = game_files(game)["stat.qvd"];
    main[744 + 29] = 200;
    main[744 + 25] = 13;
    main[744 + 28] = 0xF3;
    put_file(game + "/stat.qvd", main);
    auto before = game_files(game);
    csv_table table = csv_table::parse(export_of(game));
    std::vector<size_t> without_raw;
    for (size_t i = 0; i < table.header.size(); ++i)
        if (table.header[i] != "raw" && table.header[i] != "team_raw") without_raw.push_back(i);
    EXPECT_EQ(table.cell(1, 1, "speed"), "200");
    EXPECT_EQ(table.cell(1, 1, "fielding_pos"), "13");
    EXPECT_EQ(table.cell(1, 1, "player_type"), "Bowler");
    program_result r = import_text(game, table.reordered(without_raw).write());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(game_files(game), before);
}

struct rewrite_case {
    char separator;
    std::string line_end;
    bool bom;
    bool reorder;
    bool empty_rows = false;  // rows of separators alone after the table, and a blank line
};

std::ostream& operator<<(std::ostream& os, const rewrite_case& c) {
    return os << "'" << (c.separator == '\t' ? std::string("tab") : std::string(1, c.separator))
              << "' " << (c.line_end == "\n" ? "LF" : "CRLF") << (c.bom ? " BOM" : "")
              << (c.reorder ? " reordered" : "") << (c.empty_rows ? " empty rows" : "");
}

// The CSV of a table as a spreadsheet program saves it.
std::string saved(const csv_table& table, const rewrite_case& c) {
    std::string text = table.write(c.separator, c.line_end, c.bom);
    if (c.empty_rows) {
        std::string empty(table.header.size() - 1, c.separator);
        text += empty + c.line_end + " " + empty + c.line_end + c.line_end;
    }
    return text;
}

class SpreadsheetRewrite : public ::testing::TestWithParam<rewrite_case> {};

// Export, a rewrite as a spreadsheet saves it, and import: the same bytes as the plain CSV
// gives, with and without an edit on the way.
TEST_P(SpreadsheetRewrite, GivesTheSameBytes) {
    const rewrite_case& c = GetParam();
    temp_dir dir;
    std::string plain = dir.file("plain");
    std::string rewritten = dir.file("rewritten");
    make_sample(plain);
    make_sample(rewritten);
    auto before = game_files(plain);
    csv_table table = csv_table::parse(export_of(plain));
    std::vector<size_t> order;
    for (size_t i = table.header.size(); i-- > 0;) order.push_back(i);
    csv_table other = c.reorder ? table.reordered(order) : table;
    program_result unedited = import_text(rewritten, saved(other, c));
    EXPECT_EQ(unedited.status, 0) << unedited.err;
    EXPECT_EQ(game_files(rewritten), before);

    table.cell(2, 3, "name") = "O'Neill; \"Jr\", é";
    other.cell(2, 3, "name") = "O'Neill; \"Jr\", é";
    table.cell(13, 16, "stamina") = "1";
    other.cell(13, 16, "stamina") = "1";
    program_result p = import_text(plain, table.write());
    program_result q = import_text(rewritten, saved(other, c));
    ASSERT_EQ(p.status, 0) << p.err;
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(game_files(rewritten), game_files(plain));
    EXPECT_NE(game_files(plain), before);
}

// A line naming the separator before the header, as some spreadsheet programs write, is taken.
TEST(SpreadsheetRewrite, ASeparatorLineFirstIsTaken) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto before = game_files(game);
    csv_table table = csv_table::parse(export_of(game));
    EXPECT_EQ(import_text(game, "sep=;\r\n" + table.write(';', "\r\n", false)).status, 0);
    EXPECT_EQ(game_files(game), before);
    program_result bad =
        import_text(game, "sep=;\nteam_slot;player_slot;name;batting\n1;1;Aiden Ashby;11\n");
    EXPECT_EQ(bad.err,
              "(standard input):3: batting: 11 is out of range (0-10)\n"
              "crease import: nothing written\n");
}

INSTANTIATE_TEST_SUITE_P(Table, SpreadsheetRewrite,
                         ::testing::Values(rewrite_case{';', "\r\n", false, true},
                                           rewrite_case{';', "\n", false, false, true},
                                           rewrite_case{',', "\n", true, true},
                                           rewrite_case{',', "\r\n", false, false, true},
                                           rewrite_case{'\t', "\r\n", true, true},
                                           rewrite_case{'\t', "\n", false, false, true}));

TEST(ExportFormat, CsvQuotesNamesAndEndsLinesWithCrlf) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_edit_game(game);
    bytes main = game_files(game)["stat.qvd"];
    std::memcpy(main.data() + 744 + 37, "Smith, \"J\"\0", 11);
    put_file(game + "/stat.qvd", main);
    std::string csv = export_of(game, {"--team", "1"});
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBFteam_slot,team_name,", 0), 0u);
    EXPECT_NE(csv.find("\r\n1,Northbridge,NB,3,2,\"Smith, \"\"J\"\"\",Bowler,Right,Keeper,No,"),
              std::string::npos)
        << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 17);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), 17);
    std::string no_bom = export_of(game, {"--no-bom", "--team", "1"});
    EXPECT_EQ(no_bom, csv.substr(3));
}

TEST(ExportFormat, OutputFileAndAFailedWrite) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto before = game_files(game);
    program_result r = crease({"export", "-o", dir.file("out.json"), "--format", "json", game});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::ifstream in(dir.file("out.json"));
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "{");
    program_result full = crease({"export", game}, output_full());
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "crease export: cannot write the export: No space left on device\n");
    EXPECT_EQ(game_files(game), before);
}

// However the output names a game file, there or not, the export refuses it and the game keeps
// every byte.
TEST(ExportFormat, NeverWritesOverAGameFile) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    fs::create_symlink("team/team2.tm", game + "/link.tm");
    auto before = game_files(game);
    // Absent game files too: an export there would be read as a new custom team.
    for (const std::string& output :
         {std::string("stat.qvd"), std::string("./team/../stat.qvd"), std::string("link.tm"),
          game + "/team/team5.tm", std::string("team/team7.tm"), std::string("team//team16.tm")}) {
        program_options in_game = running_in(game);
        program_result r = crease({"export", "-o", output}, in_game);
        EXPECT_EQ(r.status, 2) << output;
        EXPECT_NE(r.err.find("crease export: will not write the export over the game file "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(game_files(game), before) << output;
    }
    EXPECT_EQ(crease({"export", "-o", "team/team7.tm"}, running_in(game)).err,
              "crease export: will not write the export over the game file team/team7.tm\n");
    // A file of another name beside them is written.
    EXPECT_EQ(crease({"export", "-o", "league.csv"}, running_in(game)).status, 0);
}

// Every command that writes data to standard output fails, with a message, when it cannot.
TEST(ExportFormat, EveryDataOutputThatCannotBeWrittenFails) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    csv_table table = csv_table::parse(export_of(game));
    table.cell(1, 1, "batting") = "10";
    // An import first, so that there is a backup run to list and to restore; then an edit for
    // the dry run.
    ASSERT_EQ(import_text(game, table.write()).status, 0);
    table = csv_table::parse(export_of(game));
    table.cell(1, 1, "batting") = "2";
    std::string edit = dir.file("edit.csv");
    std::ofstream(edit, std::ios::binary) << table.write();
    auto before = game_files(game);
    struct output_case {
        std::vector<std::string> args;
        int status;
    };
    for (const output_case& c :
         {output_case{{"export", game}, 1}, output_case{{"export", "--format", "json", game}, 1},
          output_case{{"import", "--dry-run", edit, game}, 1},
          output_case{{"check", "--verbose", game}, 2}, output_case{{"restore", "--list", game}, 1},
          output_case{{"restore", "--dry-run", game}, 1}}) {
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        program_result r = crease(c.args, output_full());
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << line << r.err;
        EXPECT_EQ(game_files(game), before) << line;
    }
}

TEST(Import, DryRunListsEachChangedFieldAndWritesNothing) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_edit_game(game);
    auto before = game_files(game);
    csv_table table = csv_table::parse(export_of(game));
    table.cell(1, 1, "batting") = "4";
    table.cell(1, 1, "name") = "Zoë";
    table.cell(1, 1, "keeper") = "yes";
    for (int p = 1; p <= 16; ++p) table.cell(12, p, "team_name") = "Newtown";
    table.cell(12, 3, "speed") = "9";
    program_result r = import_text(game, table.write(), {"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "slot 1 player 1 name: \"Aiden Ashby\" -> \"Zoë\"\n"
              "slot 1 player 1 keeper: No -> Yes\n"
              "slot 1 player 1 batting: 7 -> 4\n"
              "slot 12: new file team/team4.tm\n"
              "slot 12 team_name: \"\" -> \"Newtown\"\n"
              "slot 12 player 3 speed: 0 -> 9\n");
    EXPECT_EQ(r.err, "crease import: 6 changes in 2 files; a dry run, so nothing written\n");
    EXPECT_EQ(game_files(game), before);

    // And the import itself makes the new custom team as the editor would: the header, then
    // player slot 3 after two slots of zero bytes.
    r = import_text(game, table.write());
    EXPECT_EQ(r.status, 0) << r.err;
    bytes created = game_files(game)["team/team4.tm"];
    ASSERT_EQ(created.size(), 26u + 3 * 37);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(created.data())), "Newtown");
    EXPECT_EQ(created[26 + 2 * 37 + 29], 9);

    // Slots with leading zeros name the same slots.
    r = import_text(game, "team_slot,player_slot,batting\n0001,01,10\n", {"-n"});
    EXPECT_EQ(r.out, "slot 1 player 1 batting: 4 -> 10\n") << r.err;
    // And a JSON number is a number however it is written.
    r = import_text(game,
                    "{\"format\": \"crease-league\", \"version\": 1, \"teams\": [{\"team_slot\": "
                    "1.0, \"players\": [{\"player_slot\": 1e0, \"batting\": 0.9E1}]}]}",
                    {"-n"});
    EXPECT_EQ(r.out, "slot 1 player 1 batting: 4 -> 9\n") << r.err;
}

// Another program changes padding bytes and a skill after the export; the table changes
// bowling. Merged, the other program's bytes stay; overwriting, the export's bytes come back,
// with the edit on top.
TEST(Import, RawIsTheBaseOfTheMergeOrOfTheRecord) {
    struct raw_case {
        std::vector<std::string> options;
        std::vector<std::string> changed;  // from the file as the export saw it
    };
    for (const raw_case& c :
         {raw_case{{},
                   {"stat.qvd@770: 5a -> 00", "stat.qvd@774: 03 -> 09", "stat.qvd@779: 08 -> 00"}},
          raw_case{{"--overwrite"}, {"stat.qvd@779: 08 -> 00"}}}) {
        temp_dir dir;
        std::string game = dir.file("game");
        make_edit_game(game);
        auto before = game_files(game);
        std::string csv = export_of(game);
        bytes changed = before["stat.qvd"];
        changed[744 + 26] = 0x00;
        changed[744 + 30] = 0x09;
        put_file(game + "/stat.qvd", changed);
        csv_table table = csv_table::parse(csv);
        table.cell(1, 1, "bowling") = "0";
        program_result r = import_text(game, table.write(), c.options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(differences(before, game_files(game)), c.changed) << r.err;
    }
}

struct bad_input {
    std::string input;   // CSV, or JSON
    std::string errors;  // standard error, all of it
};

// The input, with its bytes outside printable ASCII as \xNN, so that every case's name is text.
std::ostream& operator<<(std::ostream& os, const bad_input& c) {
    for (char ch : c.input) {
        auto byte = static_cast<unsigned char>(ch);
        if (ch == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            os << ch;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            os << code;
        }
    }
    return os;
}

const std::string H = "team_slot,player_slot,name,batting\n";
const std::string NOTHING = "crease import: nothing written\n";
const std::string IN = "(standard input):";

class BadInputs : public ::testing::TestWithParam<bad_input> {};

TEST_P(BadInputs, AreToldLineByLineAndChangeNothing) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_edit_game(game);
    auto before = game_files(game);
    program_result r = import_text(game, GetParam().input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().errors);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(game_files(game), before);
    EXPECT_FALSE(fs::exists(game + "/.crease"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputs,
    ::testing::Values(
        bad_input{"", IN + "1: no header line\n" + NOTHING},
        bad_input{"name,batting\n", IN + "1: team_slot: the column is missing\n" + NOTHING},
        // A column that no league has is left out, and named.
        bad_input{"team_slot,batting,bating\n1,2,3\n",
                  "crease import: left out columns: bating\n" + IN +
                      "2: player_slot: missing, on a row with player fields\n" + NOTHING},
        bad_input{H + "25,1,A,1\n0,1,A,1\nx,1,A,1\n1,17,A,1\n",
                  IN + "2: team_slot: '25' is not a team slot (1-24)\n" + IN +
                      "3: team_slot: '0' is not a team slot (1-24)\n" + IN +
                      "4: team_slot: 'x' is not a team slot (1-24)\n" + IN +
                      "5: player_slot: '17' is not a player slot (1-16)\n" + NOTHING},
        bad_input{H + "1,1,,7\n1,1,,7\n",
                  IN + "3: player_slot: slot 1 player 1 is on line 2 already\n" + NOTHING},
        bad_input{H + "1,1,Aiden Ashby,11\n1,1\n",
                  IN + "2: batting: 11 is out of range (0-10)\n" + IN +
                      "3: the line has 2 fields, the header 4\n" + NOTHING},
        bad_input{
            H + "1,1,Aiden Ashby,seven\n1,2,,7.5\n1,3,,-1\n1,4,,1e3\n1,5,,+\n1,6,,0x10\n"
                "1,7,,15e-1\n1,8,,--1\n1,9,,5.\n1,10,,1e99999999999\n",
            IN + "2: batting: 'seven' is not a number\n" + IN +
                "3: batting: '7.5' is not a whole number\n" + IN +
                "4: batting: -1 is out of range (0-10)\n" + IN +
                "5: batting: 1e3 is out of range (0-10)\n" + IN +
                "6: batting: '+' is not a number\n" + IN + "7: batting: '0x10' is not a number\n" +
                IN + "8: batting: '15e-1' is not a whole number\n" + IN +
                "9: batting: '--1' is not a number\n" + IN + "10: batting: '5.' is not a number\n" +
                IN + "11: batting: 1e99999999999 is out of range (0-10)\n" + NOTHING},
        // Player type 1 is a code that the editor never stores.
        bad_input{"team_slot,player_slot,player_type\n1,1,1\n1,2,1.0\n",
                  IN +
                      "2: player_type: '1' is not a player type (Bowler, Batsman, All rounder, or "
                      "the codes 0, 2, 3)\n" +
                      IN +
                      "3: player_type: '1.0' is not a player type (Bowler, Batsman, All rounder, "
                      "or the codes 0, 2, 3)\n" +
                      NOTHING},
        bad_input{H + "1,1,Twenty Characters Ab,7\n",
                  IN +
                      "2: name: 'Twenty Characters Ab' has 20 characters; the editor takes at "
                      "most 19\n" +
                      NOTHING},
        bad_input{H + "1,1,Price €5,7\n",
                  IN + "2: name: the character € (U+20AC) is not in code page 437\n" + NOTHING},
        bad_input{H + "1,1,Tab\there,7\n",
                  IN + "2: name: the character U+0009 is not in code page 437\n" + NOTHING},
        bad_input{H + "1,1,Bad \xe9 byte,7\n",
                  IN + "2: name: not UTF-8 text (save the file as UTF-8 CSV)\n" + NOTHING},
        bad_input{std::string("\xff\xfet\0e\0a\0m\0_\0s\0l\0o\0t\0\n\0", 20),
                  IN + "1: the file is UTF-16 text: save it as UTF-8 CSV\n" + NOTHING},
        bad_input{"team_slot,player_slot,fielding_pos,bowling_type,keeper,handedness,player_type\n"
                  "1,1,Deep,7,maybe,Both,Keeper\n",
                  IN +
                      "2: player_type: 'Keeper' is not a player type (Bowler, Batsman, All "
                      "rounder, or the codes 0, 2, 3)\n" +
                      IN + "2: handedness: 'Both' is not a handedness (Right, Left, 0 or 1)\n" +
                      IN +
                      "2: fielding_pos: 'Deep' is not a fielding position (Keeper, Slip, "
                      "Cover, Short Leg, Mid Wicket, Gully, Square Leg, Fine Leg, Point, Mid "
                      "Off, Mid On, Silly Mid Off or Third Man, or 0-12)\n" +
                      IN +
                      "2: keeper: 'maybe' is not a keeper flag (Yes, No, Y, N, True, False, 1 "
                      "or 0)\n" +
                      IN +
                      "2: bowling_type: '7' is not a bowling type (Speed, Fast, Leg Spin, Off "
                      "Spin, Medium, All Round Spin, or the codes 66, 2, 16, 32, 1, 0)\n" +
                      NOTHING},
        bad_input{
            "team_slot,player_slot,raw\n1,1,00 11\n1,2,zz\n",
            IN + "2: raw: holds 2 bytes, not 37\n" + IN + "3: raw: not hex digits\n" + NOTHING},
        bad_input{H + "1,1,\"open\n", IN + "2: a quoted field is not closed\n" + NOTHING},
        bad_input{H + "1,1,Mc\"Ray,7\n1,2,\"A\"B,7\n",
                  IN + "2: a quote inside a field that is not quoted\n" + IN +
                      "3: text after the closing quote of a field\n" + NOTHING},
        bad_input{"team_slot,team_name,team_emblem,player_slot\n1,Eastbridge,3,1\n"
                  "1,Northbridge,03,2\n1,Southbridge,4,3\n1,Eastbridge,5,4\n",
                  IN +
                      "4: team_name: 'Southbridge' differs from 'Eastbridge' on line 2 for the "
                      "same team\n" +
                      IN + "5: team_emblem: '5' differs from '4' on line 4 for the same team\n" +
                      NOTHING},
        bad_input{"team_slot,player_slot,name\n1,,Nobody\n",
                  IN + "2: player_slot: missing, on a row with player fields\n" + NOTHING},
        bad_input{
            H + "16,1,Lonely,5\n",
            IN + "2: team_name: slot 16 holds no team: give it a name to make one\n" + NOTHING},
        bad_input{
            "{\"format\": \"crease-league\", \"version\": 1,\n \"teams\": [\n {\"team_slot\": 1,\n"
            "  \"players\": [{\"player_slot\": 1, \"batting\": 12}]},\n"
            " {\"team_slot\": 1, \"team_emblem\": \"x\", \"colour\": 1}]}",
            IN + "4: batting: 12 is out of range (0-10)\n" + IN +
                "5: colour: not a member of a team\n" + IN +
                "5: team_emblem: 'x' is not a number\n" + NOTHING},
        bad_input{"{\"format\": \"crease-league\",\n \"version\": 2, \"teams\": []}",
                  IN + "2: version: version 2 is not known: this crease reads 1\n" + NOTHING},
        bad_input{"{\"format\": \"other\", \"teams\": {}}",
                  IN + "1: format: should be \"crease-league\"\n" + IN +
                      "1: teams: should be an array, not an object\n" + IN +
                      "1: version: the member is missing\n" + NOTHING},
        bad_input{"{\"format\": \"crease-league\", \"version\": 1, \"teams\": [\n{\"team_slot\": 1,"
                  " \"players\": [{\"player_slot\": 1, \"name\": [\"A\"]}]}]}",
                  IN + "2: name: should be a string or a number, not an array\n" + NOTHING},
        bad_input{"{\"format\": \"crease-league\",\n\n \"version\": 1 \"teams\": []}",
                  IN + "3: a ',' or '}' should come here\n" + NOTHING},
        bad_input{"{\"a\": \"\\ud800\"}", IN + "1: a lone surrogate\n" + NOTHING},
        bad_input{"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
                  IN + "1: nested too deeply\n" + NOTHING}));

}  // namespace
