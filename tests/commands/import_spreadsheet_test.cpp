// crease import of what spreadsheets and pandas make of an export: names they retype refused,
// the formula guard, columns they add, headers typed again, their yes and no, tabs, a mangled
// byte order mark, empty cells, a workbook by its content; and check after a shorter name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string NOTHING = "crease import: nothing written\n";
const std::string IN = "(standard input):";
const std::string WAYS_OUT =
    "; set the column to Text, use the .xlsx export, or pass --accept-retyped\n";

// In the sample, team slot 1 is Northbridge, record 0 of stat.qvd, with its abbreviation at
// byte 25; its players start at byte 744, and player P is on line P + 1 of an export.
constexpr size_t ABBR = 25;
size_t player_at(int player) {
    return 744 + 37 * static_cast<size_t>(player - 1);
}

// Names a field as the editor stores a typed name: its text and a zero byte.
void put_name(bytes& file, size_t at, const char* name) {
    std::memcpy(file.data() + at, name, std::strlen(name) + 1);
}

// The sample with team slot 1's abbreviation and first players named as texts that
// spreadsheets retype.
const char* const RETYPABLE[] = {"007", "1/2", "=SUM(A1:A3)", "NA", "12:30", "123456789012345678"};
std::string make_retypable_game(temp_dir& dir) {
    std::string game = dir.file("game");
    make_sample(game);
    bytes main = game_files(game)["stat.qvd"];
    put_name(main, ABBR, "07");
    for (int p = 1; p <= 6; ++p) put_name(main, player_at(p), RETYPABLE[p - 1]);
    put_file(game + "/stat.qvd", main);
    return game;
}

// The export as the spreadsheets save it again: Gnumeric's numbers, dates, times and formulas,
// LibreOffice's long number, and pandas' empty cell for NA.
csv_table rewritten(const csv_table& exported, bool long_number) {
    csv_table table = exported;
    for (int p = 1; p <= 16; ++p) table.cell(1, p, "team_abbr") = "7";
    table.cell(1, 1, "name") = "7";
    table.cell(1, 2, "name") = "2026/01/02";
    table.cell(1, 3, "name") = "2";
    table.cell(1, 4, "name") = "";
    table.cell(1, 5, "name") = "12:30:00";
    if (long_number) table.cell(1, 6, "name") = "1.23456789012346E+017";
    return table;
}

TEST(RetypedNames, AreRefusedAndNothingIsWritten) {
    temp_dir dir;
    std::string game = make_retypable_game(dir);
    auto before = game_files(game);
    csv_table exported = csv_table::parse(export_of(game));
    ASSERT_EQ(exported.cell(1, 3, "name"), "'=SUM(A1:A3)");
    std::string input = rewritten(exported, true).write();
    const std::string told =
        IN + "2: team_abbr: \"07\" became \"7\", as a spreadsheet rewrites a number" + WAYS_OUT +
        IN + "2: name: \"007\" became \"7\", as a spreadsheet rewrites a number" + WAYS_OUT + IN +
        "3: name: \"1/2\" became \"2026/01/02\", as a spreadsheet rewrites a date" + WAYS_OUT + IN +
        "4: name: \"=SUM(A1:A3)\" became \"2\", as a spreadsheet rewrites a formula" + WAYS_OUT +
        IN + "6: name: \"12:30\" became \"12:30:00\", as a spreadsheet rewrites a time" + WAYS_OUT +
        IN +
        "7: name: \"123456789012345678\" became \"1.23456789012346E+017\", as a spreadsheet "
        "rewrites a number" +
        WAYS_OUT + NOTHING;
    program_result r = import_text(game, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, told);
    EXPECT_EQ(game_files(game), before);
    EXPECT_FALSE(fs::exists(game + "/.crease"));
    program_result dry = import_text(game, input, {"--dry-run"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.err, told);
    EXPECT_EQ(dry.out, "");

    // Without raw the file's names are the old ones, and the rule is the same.
    std::vector<size_t> without_raw;
    for (size_t i = 0; i < exported.header.size(); ++i)
        if (exported.header[i] != "raw" && exported.header[i] != "team_raw")
            without_raw.push_back(i);
    r = import_text(game, rewritten(exported, true).reordered(without_raw).write());
    EXPECT_EQ(r.err, told);
    EXPECT_EQ(game_files(game), before);
}

// --accept-retyped takes them as the user's, where the editor can store them; the empty cell
// that pandas made of NA keeps it.
TEST(RetypedNames, AreTakenWithAcceptRetyped) {
    temp_dir dir;
    std::string game = make_retypable_game(dir);
    csv_table exported = csv_table::parse(export_of(game));
    program_result r = import_text(game, rewritten(exported, true).write(), {"--accept-retyped"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, IN +
                         "7: name: '1.23456789012346E+017' has 21 characters; the editor takes "
                         "at most 19\n" +
                         NOTHING);
    r = import_text(game, rewritten(exported, false).write(), {"--accept-retyped"});
    ASSERT_EQ(r.status, 0) << r.err;
    csv_table after = csv_table::parse(export_of(game));
    EXPECT_EQ(after.cell(1, 16, "team_abbr"), "7");
    const char* const names[] = {"7", "2026/01/02", "2", "NA", "12:30:00", "123456789012345678"};
    for (int p = 1; p <= 6; ++p) EXPECT_EQ(after.cell(1, p, "name"), names[p - 1]) << p;
}

// A genuine rename of such a name is the user's, and so is a retyped value of a name that no
// spreadsheet retypes.
TEST(RetypedNames, ARenameIsTaken) {
    temp_dir dir;
    std::string game = make_retypable_game(dir);
    csv_table table = csv_table::parse(export_of(game));
    table.cell(1, 1, "name") = "Bond";
    table.cell(1, 7, "name") = "7";
    program_result r = import_text(game, table.write(), {"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "slot 1 player 1 name: \"007\" -> \"Bond\"\n"
              "slot 1 player 7 name: \"Gideon Northcott\" -> \"7\"\n");
}

// Texts that start as formulas do go out guarded and come back as they were; so do they when a
// spreadsheet took the guard off and saved the text bare, as the text that it showed.
TEST(FormulaGuard, RoundTripStaysExact) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    bytes main = game_files(game)["stat.qvd"];
    const char* const names[] = {"=SUM(A1:A3)", "'=x", "+44", "-", "@home", "'quoted"};
    for (int p = 1; p <= 6; ++p) put_name(main, player_at(p), names[p - 1]);
    put_name(main, ABBR, "=1");
    put_file(game + "/stat.qvd", main);
    auto before = game_files(game);
    std::string csv = export_of(game);
    csv_table table = csv_table::parse(csv);
    const char* const written[] = {"'=SUM(A1:A3)", "''=x", "'+44", "'-", "'@home", "'quoted"};
    for (int p = 1; p <= 6; ++p) EXPECT_EQ(table.cell(1, p, "name"), written[p - 1]);
    EXPECT_EQ(table.cell(1, 1, "team_abbr"), "'=1");
    program_result r = import_text(game, csv);
    EXPECT_EQ(r.err, "crease import: nothing to change\n");
    for (int p : {1, 3, 4, 5}) table.cell(1, p, "name") = names[p - 1];
    for (int p = 1; p <= 16; ++p) table.cell(1, p, "team_abbr") = "=1";
    r = import_text(game, table.write());
    EXPECT_EQ(r.err, "crease import: nothing to change\n");
    EXPECT_EQ(game_files(game), before);
    // JSON has no guard.
    EXPECT_NE(export_of(game, {"--format", "json"}).find("\"name\": \"=SUM(A1:A3)\""),
              std::string::npos);
}

struct column_case {
    const char* what;
    const char* index;  // the name of an index column put first, or none
    const char* total;  // the name of a column put last, or none
    bool other_case;    // the header's names typed in other cases, with blanks
    std::string told;   // what standard error starts with
};

std::ostream& operator<<(std::ostream& os, const column_case& c) {
    return os << c.what;
}

class AddedColumns : public ::testing::TestWithParam<column_case> {};

// The table as pandas or a user leaves it: an index column, a total, names typed in another
// case. The edit is taken, and the columns left out are named in one line.
TEST_P(AddedColumns, AreLeftOutAndNamed) {
    const column_case& c = GetParam();
    temp_dir dir;
    std::string plain = dir.file("plain");
    std::string other = dir.file("other");
    make_sample(plain);
    make_sample(other);
    csv_table table = csv_table::parse(export_of(plain));
    table.cell(2, 1, "batting") = "7";
    ASSERT_EQ(import_text(plain, table.write()).status, 0);
    csv_table changed = table;
    if (c.other_case)
        changed.header = {
            "Team_Slot",    "TEAM_NAME",  " team_abbr",   "team_emblem ", "Player_Slot",  "Name",
            "player_type",  "Handedness", "fielding_pos", "Keeper",       "bowling_type", "Speed",
            "acceleration", "stamina",    "precision",    "strength",     " Batting ",    "bowling",
            "fielding",     "team_raw",   "RAW"};
    if (c.index != nullptr) {
        changed.header.insert(changed.header.begin(), c.index);
        for (size_t r = 0; r < changed.rows.size(); ++r)
            changed.rows[r].insert(changed.rows[r].begin(), std::to_string(r));
    }
    if (c.total != nullptr) {
        changed.header.push_back(c.total);
        for (size_t r = 0; r < changed.rows.size(); ++r)
            changed.rows[r].push_back("=SUM(L" + std::to_string(r + 2) + ":S" +
                                      std::to_string(r + 2) + ")");
    }
    program_result r = import_text(other, changed.write());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(c.told, 0), 0u) << r.err;
    EXPECT_EQ(game_files(other), game_files(plain));
}

const std::string WRITTEN = "crease import: 1 change in 1 file written";

INSTANTIATE_TEST_SUITE_P(
    Table, AddedColumns,
    ::testing::Values(
        column_case{"a total", nullptr, "total", false,
                    "crease import: left out columns: total\n" + WRITTEN},
        column_case{"pandas' index", "", nullptr, false,
                    "crease import: left out columns: (no name)\n" + WRITTEN},
        column_case{"an index read and written again, and a total", "Unnamed: 0", "total", false,
                    "crease import: left out columns: Unnamed: 0, total\n" + WRITTEN},
        column_case{"headers in other cases, with blanks", nullptr, nullptr, true, WRITTEN},
        column_case{"all of them", "", " Total ", true,
                    "crease import: left out columns: (no name), Total\n" + WRITTEN}));

// Yes and no as pandas writes them, and a keeper made so.
TEST(KeeperFlag, TakesTrueAndFalse) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto before = game_files(game);
    csv_table table = csv_table::parse(export_of(game));
    size_t keeper = 0;
    while (table.header[keeper] != "keeper") ++keeper;
    for (auto& row : table.rows)
        if (!row[keeper].empty()) row[keeper] = row[keeper] == "Yes" ? "True" : "False";
    program_result r = import_text(game, table.write());
    EXPECT_EQ(r.err, "crease import: nothing to change\n");
    table.cell(1, 2, "keeper") = "TRUE";
    table.cell(1, 1, "keeper") = "n";
    r = import_text(game, table.write(), {"--dry-run"});
    EXPECT_EQ(r.out, "slot 1 player 1 keeper: Yes -> No\nslot 1 player 2 keeper: No -> Yes\n");
    EXPECT_EQ(game_files(game), before);
}

// A file whose UTF-8 another program read as Latin-1 and saved again: every accent would come
// back as two characters, so it is refused whole.
TEST(MangledText, AByteOrderMarkReadAsLatin1IsTold) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto before = game_files(game);
    std::string mangled;
    for (char c : export_of(game)) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            mangled += c;
        } else {
            mangled += static_cast<char>(0xC0 | (byte >> 6));
            mangled += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    ASSERT_EQ(mangled.rfind("\xC3\xAF\xC2\xBB\xC2\xBF", 0), 0u);
    program_result r = import_text(game, mangled);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, IN +
                         "1: this file's UTF-8 was read as Latin-1 and saved again by another "
                         "program; export again, or open it as UTF-8\n" +
                         NOTHING);
    EXPECT_EQ(game_files(game), before);
}

// An empty CSV cell keeps what the files hold, a name's too; JSON's "" empties a name, and its
// null keeps it.
TEST(EmptyCells, KeepInCsvAndEmptyANameInJson) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto before = game_files(game);
    csv_table table = csv_table::parse(export_of(game));
    for (const char* column : {"team_name", "team_abbr", "name", "batting", "keeper", "raw"})
        for (int p = 1; p <= 16; ++p) table.cell(1, p, column) = "";
    program_result r = import_text(game, table.write());
    EXPECT_EQ(r.err, "crease import: nothing to change\n");
    const std::string json =
        "{\"format\": \"crease-league\", \"version\": 1, \"teams\": [{\"team_slot\": 1, "
        "\"team_abbr\": null, \"players\": [{\"player_slot\": 1, \"name\": \"\"}, "
        "{\"player_slot\": 2, \"name\": null}]}]}";
    r = import_text(game, json, {"--dry-run"});
    EXPECT_EQ(r.out, "slot 1 player 1 name: \"Aiden Ashby\" -> \"\"\n") << r.err;
    EXPECT_EQ(game_files(game), before);
}

// The same error on many rows is told once, with the count and the first of the lines.
TEST(Errors, AlikeOnesAreToldWithTheirRows) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    csv_table table = csv_table::parse(export_of(game));
    for (int p = 1; p <= 16; ++p) {
        table.cell(1, p, "keeper") = "maybe";
        table.cell(2, p, "keeper") = "maybe";
        if (p % 2 == 1) table.cell(3, p, "batting") = "x";
    }
    program_result r = import_text(game, table.write());
    EXPECT_EQ(r.err, IN +
                         "2: keeper: 'maybe' is not a keeper flag (Yes, No, Y, N, True, False, "
                         "1 or 0), on 32 rows: lines 2-33\n" +
                         IN +
                         "34: batting: 'x' is not a number, on 8 rows: lines 34, 36, 38, 40, "
                         "42, ...\n" +
                         NOTHING);
}

// After an import makes a name shorter, the bytes of the longer one stay after its zero byte:
// no finding, and a note with --verbose.
TEST(Check, IsCleanAfterANameWasMadeShorter) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    csv_table table = csv_table::parse(export_of(game));
    table.cell(1, 1, "name") = "Al";
    ASSERT_EQ(import_text(game, table.write()).status, 0);
    program_result r = crease({"check"}, running_in(game));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    r = crease({"check", "--verbose"}, running_in(game));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("stat.qvd:747: note: slot 1 player 1: 8 bytes after the name's zero "
                         "byte are not zero, as a name made shorter leaves them; the game reads "
                         "none of them\n"),
              std::string::npos)
        << r.out;
}

// --- Workbooks ---------------------------------------------------------------------------------

uint32_t crc32_of(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(std::string& out, size_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, size_t value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

// A zip archive of stored entries, as small as the format allows.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    std::string central;
    for (const auto& [name, data] : entries) {
        size_t offset = out.size();
        uint32_t crc = crc32_of(data);
        put32(out, 0x04034b50);
        for (size_t v : {20, 0, 0, 0, 0}) put16(out, v);
        put32(out, crc);
        put32(out, data.size());
        put32(out, data.size());
        put16(out, name.size());
        put16(out, 0);
        out += name + data;
        put32(central, 0x02014b50);
        for (size_t v : {20, 20, 0, 0, 0, 0}) put16(central, v);
        put32(central, crc);
        put32(central, data.size());
        put32(central, data.size());
        put16(central, name.size());
        for (size_t v : {0, 0, 0, 0}) put16(central, v);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    size_t start = out.size();
    out += central;
    put32(out, 0x06054b50);
    for (size_t v : {size_t{0}, size_t{0}, entries.size(), entries.size()}) put16(out, v);
    put32(out, central.size());
    put32(out, start);
    put16(out, 0);
    return out;
}

// A workbook of one sheet with the rows given.
std::string workbook_of(const std::string& rows) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    return stored_zip({
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"League\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + "</sheetData></worksheet>"},
    });
}

std::string text_cell(const std::string& at, const std::string& text) {
    return "<c r=\"" + at + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string number_cell(const std::string& at, const std::string& number) {
    return "<c r=\"" + at + "\"><v>" + number + "</v></c>";
}

// A header of team_slot alone, and rows of team slot 1.
std::string rows_of_slot_1(int count) {
    std::string rows = "<row r=\"1\">" + text_cell("A1", "team_slot") + "</row>";
    for (int r = 2; r < count + 2; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\">" +
                number_cell("A" + std::to_string(r), "1") + "</row>";
    return rows;
}

// A workbook is read as one whatever its name, and on standard input too; its rows are bounded
// as CSV's are; and the retype rule is CSV's alone, as a workbook's text cells are exact.
TEST(Workbook, IsTakenByItsContent) {
    temp_dir dir;
    std::string game = make_retypable_game(dir);
    std::string workbook = dir.file("league.csv");
    ASSERT_EQ(crease({"export", "-o", dir.file("league.xlsx"), game}).status, 0);
    fs::rename(dir.file("league.xlsx"), workbook);
    bytes main = game_files(game)["stat.qvd"];
    main[player_at(1) + 34] = 9;  // batting, after the export
    put_name(main, player_at(2), "Hi");
    put_file(game + "/stat.qvd", main);
    auto before = game_files(game);
    const std::string changes =
        "slot 1 player 1 batting: 9 -> 3\nslot 1 player 2 name: \"Hi\" -> \"1/2\"\n";
    program_result r = crease({"import", "--overwrite", "--dry-run", workbook, game});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, changes);
    std::ifstream in(workbook, std::ios::binary);
    std::string bytes_of((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r = import_text(game, bytes_of, {"--overwrite", "--dry-run"});
    EXPECT_EQ(r.out, changes) << r.err;

    std::string typed = "<row r=\"1\">" + text_cell("A1", "team_slot") +
                        text_cell("B1", "player_slot") + text_cell("C1", "name") +
                        "</row><row r=\"2\">" + number_cell("A2", "1") + number_cell("B2", "1") +
                        text_cell("C2", "7") + "</row>";
    r = import_text(game, workbook_of(typed), {"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "slot 1 player 1 name: \"007\" -> \"7\"\n");
    EXPECT_EQ(game_files(game), before);

    r = import_text(game, workbook_of(rows_of_slot_1(1000)));
    EXPECT_EQ(r.err, "crease import: nothing to change\n");
    r = import_text(game, workbook_of(rows_of_slot_1(1001)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, IN +
                         "1002: more than 1000 rows: a league has at most 384 player rows (24 "
                         "teams of 16), and nothing after this line is read\n" +
                         NOTHING);
    r = import_text(game, "PK\x03\x04 no zip at all");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the file starts as a zip archive"), std::string::npos) << r.err;
    EXPECT_EQ(game_files(game), before);
}

}  // namespace
