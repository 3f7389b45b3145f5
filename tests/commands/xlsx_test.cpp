// The workbook export and its reader: the export read back against the CSV, the choice of
// format and its refusals, cells of every type in hand-made workbooks, damaged workbooks, and a
// workbook edited and saved by openpyxl planned as an import.
#include "commands/xlsx.h"

#include <gtest/gtest.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "commands/csv.h"
#include "commands/game.h"
#include "commands/league.h"
#include "commands/run_program.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Built from the two ends of the bytes, not from a C string, so the zero bytes that a zip holds do
// not cut it short.
std::string read_text(const std::string& path) {
    bytes b = read_bytes(path);
    return {b.begin(), b.end()};
}

// The sample league in dir/NAME, with three names and a team's abbreviation that spreadsheets
// retype (007, 1/2, =SUM(A1:A3), 07) and one that they read as an escape (_x0041_), put there
// by a CSV import.
std::string retyped_sample(const temp_dir& dir, const std::string& name) {
    // The names go in by export, edit and import, so the game's files are written by the program
    // itself and hold the names as a user's import would leave them.
    std::string game = dir.file(name);
    make_sample(game);
    csv_table table = csv_table::parse(crease({"export", game}).out);
    table.cell(1, 1, "name") = "007";
    table.cell(1, 2, "name") = "1/2";
    table.cell(1, 3, "name") = "=SUM(A1:A3)";
    table.cell(1, 4, "name") = "_x0041_";
    // Each player's row repeats its team's abbreviation, so all 16 rows of team 1 are changed to
    // agree with each other.
    for (int player = 1; player <= 16; ++player) table.cell(1, player, "team_abbr") = "07";
    program_result r = crease({"import", "-", game}, with_input(table.write()));
    EXPECT_EQ(r.status, 0) << r.err;
    return game;
}

// A game whose files are random bytes of awkward lengths: names hold every character of code
// page 437, codes are out of range, and some files end inside a record.
std::string random_game(const temp_dir& dir, unsigned seed) {
    // The seed in the name lets several such games stand in one temporary directory.
    std::string game = dir.file("random" + std::to_string(seed));
    // The standard fixes this generator's sequence, so a seed gives the same game again and a
    // failure can be repeated.
    std::mt19937 rng(seed);
    auto noise = [&](size_t size) {
        bytes b(size);
        for (auto& byte : b) byte = static_cast<unsigned char>(rng());
        return b;
    };
    put_file(game + "/stat.qvd", noise(5480 + seed % 40));
    // The seed turns the list round: with seed 1 team1.tm gets 211 bytes, team3.tm 20, and the
    // last, team15.tm, wraps to 618. The files have the odd numbers from 1 to 15.
    const size_t lengths[] = {618, 211, 20, 1336, 999, 26, 63, 1200};
    for (int i = 0; i < 8; ++i)
        put_file(game + "/team/team" + std::to_string(i * 2 + 1) + ".tm",
                 noise(lengths[(i + seed) % 8]));
    return game;
}

// What a parse gave, a line each: "2: name: what" for an error, "row 2: team_slot=1 ..." for a
// row with its given cells.
std::vector<std::string> summary(const std::vector<input_row>& rows,
                                 const std::vector<input_error>& errors) {
    // Errors come before rows, so one comparison of the list checks both, and a row that should
    // have been kept out shows as an extra line.
    std::vector<std::string> out;
    for (const input_error& e : errors)
        out.push_back(std::to_string(e.line) + ": " + (e.column.empty() ? "" : e.column + ": ") +
                      e.what);
    for (const input_row& row : rows) {
        std::string line = "row " + std::to_string(row.line) + ":";
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            const input_cell& cell = row.cells[column];
            // A cell that is given but empty still shows, as "name=", which sets it apart from a
            // column that the file does not have.
            if (!cell.given) continue;
            line += std::string(" ") + COLUMN_NAMES[column] + "=" + cell.text;
            // A cell normally lies on its row's line and adds nothing; one that carries another
            // line number is marked, as "name=Al@3", and so fails a comparison that does not
            // expect it.
            if (cell.line != row.line) line += "@" + std::to_string(cell.line);
        }
        out.push_back(line);
    }
    return out;
}

// The rows and errors as summary gives them, then each column left out.
std::vector<std::string> parse_summary(const std::string& workbook) {
    // Wants a workbook's bytes, not its path. The lines stand in a fixed order: errors, rows,
    // columns left out.
    std::vector<input_error> errors;
    std::vector<std::string> left_out;
    std::vector<input_row> rows = parse_league_xlsx(workbook, errors, &left_out);
    std::vector<std::string> lines = summary(rows, errors);
    for (const std::string& column : left_out) lines.push_back("left out: " + column);
    return lines;
}

// --- Workbooks made by hand ------------------------------------------------------------------

struct entry {
    std::string name;
    std::string data;
    // Z_DEFLATED, or 0 to store the data as it is. Stored data can be found again in the zip's
    // bytes, which the checksum case needs to damage it.
    int method = Z_DEFLATED;
    // When set, the entry is encrypted with it; null leaves the entry plain.
    const char* password = nullptr;
};

// The zip library writes to a path, so the archive is made in a temporary directory and read back
// into memory. Entries keep the order given, and an empty list gives a valid zip that holds
// nothing.
std::string zip_of(const std::vector<entry>& entries) {
    temp_dir dir;
    std::string path = dir.file("made.zip");
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const entry& e : entries) {
        zip_fileinfo info{};
        // The library wants the checksum before the data, as its encryption uses it in the entry's
        // header; an entry without a password does not depend on it.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                          static_cast<uInt>(e.data.size()));
        // Level 0 goes with stored entries and 6 with deflated ones. The negative window size asks
        // for bare deflate data without zlib's own header, as the zip format has it. The last
        // argument turns on the zip64 form for an entry above 0xFFFFFFF bytes.
        EXPECT_EQ(
            zipOpenNewFileInZip3_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    e.method, e.method == 0 ? 0 : 6, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, e.password, crc, e.data.size() > 0xFFFFFFF),
            ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())),
                  ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the archive's directory at its end, so the file must not be read before this.
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    return read_text(path);
}

const std::string MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used twice over: as the namespace of the r:id by which a sheet names its relationship, and as
// the front part of each relationship's type.
const std::string REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The type is only the last word, such as worksheet, which is put after REL_NS. The target is read
// from the folder xl, so worksheets/sheet1.xml is xl/worksheets/sheet1.xml; one that starts with a
// slash is read from the top of the package.
std::string relationship(const std::string& id, const std::string& type,
                         const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + REL_NS + "/" + type + "\" Target=\"" +
           target + "\"/>";
}

// The parts of a workbook of one sheet; empty shared strings or styles leave that part out.
struct workbook_parts {
    // The row elements alone; entries_of puts the worksheet around them.
    std::string sheet_data;
    // The si elements alone. Cells refer to them by position, counted from 0.
    std::string shared;
    // What goes inside styleSheet. A cell's s attribute counts the formats in its cellXfs from 0.
    std::string styles;
};

// The order of the result is relied on below: the workbook part is at 1, the sheet is last, and
// when there are no shared strings and no styles the relationships are at 2. A part added in
// another place would make those tests edit the wrong one.
std::vector<entry> entries_of(const workbook_parts& p) {
    std::vector<entry> entries = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "content-types\"/>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + MAIN_NS + "\" xmlns:r=\"" + REL_NS +
                                "\"><sheets><sheet name=\"League\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></sheets></workbook>"},
    };
    // Gathers a relationship for each part as it is added, so the relationships name the optional
    // parts only when they are there. They can be written only after both optional parts have been
    // dealt with.
    std::string links = relationship("rId1", "worksheet", "worksheets/sheet1.xml");
    if (!p.shared.empty()) {
        links += relationship("rId2", "sharedStrings", "sharedStrings.xml");
        entries.push_back(
            {"xl/sharedStrings.xml", "<sst xmlns=\"" + MAIN_NS + "\">" + p.shared + "</sst>"});
    }
    if (!p.styles.empty()) {
        links += relationship("rId3", "styles", "styles.xml");
        entries.push_back({"xl/styles.xml",
                           "<styleSheet xmlns=\"" + MAIN_NS + "\">" + p.styles + "</styleSheet>"});
    }
    entries.push_back({"xl/_rels/workbook.xml.rels",
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "relationships\">" +
                           links + "</Relationships>"});
    entries.push_back({"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + MAIN_NS +
                                                       "\"><sheetData>" + p.sheet_data +
                                                       "</sheetData></worksheet>"});
    return entries;
}

std::string workbook(const workbook_parts& p) {
    return zip_of(entries_of(p));
}

// The text goes in as it is, so a caller has to write &, < and > as XML entities. The cell is text
// to a spreadsheet whatever it looks like: 007 keeps its zeros.
std::string inline_cell(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// Without a type attribute a cell is a number. The style is what makes a day of it: 44563 with
// style 1 of STYLES is 2022-01-02, and without a style just 44563.
std::string number_cell(const std::string& ref, const std::string& value,
                        const std::string& style = "") {
    return "<c r=\"" + ref + "\"" + (style.empty() ? "" : " s=\"" + style + "\"") + "><v>" + value +
           "</v></c>";
}

std::string row(int number, const std::string& cells) {
    return "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
}

// A column named here shows in every row read below it, filled or not. That is why a case that
// sets only the name still expects "batting=" at the end of its line.
const std::string HEADER =
    row(1, inline_cell("A1", "team_slot") + inline_cell("B1", "player_slot") +
               inline_cell("C1", "name") + inline_cell("D1", "batting"));

// Cell styles 0-3: General; the built-in day format 14; a custom day format; a custom number
// format whose "d" is quoted text. The cell style formats before them must not count.
const std::string STYLES =
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;d&quot;\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/></cellXfs>";

// Shared strings 0-3: an accented name; rich text in runs; a name with its reading aid (which is
// not its text); an underscore escaped. The counts are absurd, and nothing relies on them.
const std::string SHARED =
    "<si><t>Zoé</t></si><si><r><t>Ab</t></r><r><t xml:space=\"preserve\">c d</t></r></si>"
    "<si><t>X</t><rPh sb=\"0\" eb=\"1\"><t>Y</t></rPh></si><si><t>_x005F_x0041_</t></si>";

// --- The export --------------------------------------------------------------------------------

TEST(XlsxExport, ReadsBackAsTheSameRowsAsTheCsvExport) {
    temp_dir dir;
    struct game_case {
        std::string game;
        std::vector<std::string> options;
    };
    // The second game is exported in part, with -t 5, so that the two formats are also compared
    // when an option narrows the export.
    std::vector<game_case> cases = {{retyped_sample(dir, "a"), {}},
                                    {retyped_sample(dir, "b"), {"-t", "5"}}};
    for (unsigned seed = 1; seed <= 3; ++seed) cases.push_back({random_game(dir, seed), {}});
    for (const game_case& c : cases) {
        // The trace shows the value after the option's name, so options must be empty or hold at
        // least two texts.
        SCOPED_TRACE(c.game + (c.options.empty() ? "" : " " + c.options[1]));
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.game);
        program_result csv = crease(args);
        ASSERT_EQ(csv.status, 0) << csv.err;
        std::string path = dir.file("league.xlsx");
        // The output option goes in before the last argument, the game, so both exports run with
        // the same options otherwise.
        args.insert(args.end() - 1, {"-o", path});
        program_result xlsx = crease(args);
        ASSERT_EQ(xlsx.status, 0) << xlsx.err;

        std::vector<input_error> csv_errors;
        std::vector<input_row> csv_rows = parse_league_csv(csv.out, csv_errors);
        ASSERT_TRUE(csv_errors.empty());
        // The CSV export, read back, is the measure. A column that the workbook's reader left out
        // would add a line to its own summary and fail the comparison of sizes.
        std::vector<std::string> expected = summary(csv_rows, csv_errors);
        std::vector<std::string> got = parse_summary(read_text(path));
        // Stops at unequal lengths, which would take the loop below out of range. Line by line, a
        // failure then shows the one row that differs instead of the whole league.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
    }
}

// Goes to the shared runner directly, since program_options has no way to put standard output on a
// terminal or to set the environment. The status that comes back is the raw wait status, so
// callers take the exit code out with WEXITSTATUS.
e2e::run_result run_export(const std::vector<std::string>& args, const std::string& dir,
                           e2e::stream out = e2e::stream::pipe,
                           const std::map<std::string, std::string>& env = {}) {
    e2e::run_options run;
    run.program = CREASE_BINARY;
    run.args = {"export"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.directory = dir;
    run.out = out;
    run.env = env;
    return e2e::run_program(run);
}

TEST(XlsxExport, TakesTheFormatFromTheOptionOrTheName) {
    temp_dir dir;
    make_sample(dir.file("game"));
    // The option wins over the name, so d.xlsx with --format csv holds CSV. Without the option the
    // last extension decides, in upper or lower case: e.xlsx.csv is CSV, and so is .xlsx, a name
    // that has no extension because it starts with its only dot.
    struct format_case {
        std::vector<std::string> args;
        std::string file;  // "" for standard output
        bool workbook;
    } cases[] = {
        {{"-o", "a.xlsx"}, "a.xlsx", true},
        {{"-o", "b.XLSX"}, "b.XLSX", true},
        {{"--output=c.Xlsx"}, "c.Xlsx", true},
        {{"-o", "d.xlsx", "--format", "csv"}, "d.xlsx", false},
        {{"-o", "e.xlsx.csv"}, "e.xlsx.csv", false},
        {{"-o", ".xlsx"}, ".xlsx", false},
        {{"-f", "xlsx", "-o", "f.dat"}, "f.dat", true},
        {{"--format=xlsx"}, "", true},
        {{"-f", "xlsx", "-o", "-"}, "", true},
        {{}, "", false},
    };
    for (const format_case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.args;
        // A relative name works because the export runs in the temporary directory, where the -o
        // files land too.
        args.push_back("game");
        e2e::run_result r = run_export(args, dir.path());
        // The raw wait status is 0 only for a normal exit with code 0.
        ASSERT_EQ(r.status, 0) << r.err;
        std::string out = c.file.empty() ? r.out : read_text(dir.file(c.file));
        EXPECT_EQ(looks_like_xlsx(out), c.workbook);
        if (c.workbook) {
            std::vector<input_error> errors;
            // 384 rows are the whole sample league, so the workbook is complete and not merely a
            // zip.
            EXPECT_EQ(parse_league_xlsx(out, errors).size(), 384u);
            EXPECT_TRUE(errors.empty());
        } else {
            // CSV starts with its byte order mark and first column name, even in the file that is
            // called d.xlsx.
            EXPECT_EQ(out.rfind("\xEF\xBB\xBFteam_slot,", 0), 0u);
        }
    }
}

TEST(XlsxExport, RefusesATerminalAndTheGameFiles) {
    temp_dir dir;
    make_sample(dir.file("game"));
    // Kept from before the refusals, to show at the end that none of them touched the file.
    bytes main_file = read_bytes(dir.file("game/stat.qvd"));

    e2e::run_result r = run_export({"--format", "xlsx", "game"}, dir.path(), e2e::stream::pty);
    EXPECT_EQ(WEXITSTATUS(r.status), 2);
    EXPECT_EQ(r.err,
              "crease export: a workbook is not text: give -o FILE.xlsx, or send "
              "standard output to a file\n");
    // A zip starts with PK, so this shows that no part of the workbook reached the terminal ahead
    // of the refusal.
    EXPECT_EQ(r.out.find("PK"), std::string::npos);
    // CSV is still text for a terminal.
    r = run_export({"-t", "1", "game"}, dir.path(), e2e::stream::pty);
    EXPECT_EQ(WEXITSTATUS(r.status), 0);

    // The second spelling names the same file by another path, so comparing the two names as text
    // would not be enough to protect it.
    for (const char* name : {"game/stat.qvd", "game/./stat.qvd"}) {
        r = run_export({"--format", "xlsx", "-o", name, "game"}, dir.path());
        EXPECT_EQ(WEXITSTATUS(r.status), 2);
        EXPECT_NE(r.err.find("will not write the export over the game file"), std::string::npos);
    }
    EXPECT_EQ(read_bytes(dir.file("game/stat.qvd")), main_file);
}

TEST(XlsxExport, LeavesNoTemporaryFileAndTellsAFailure) {
    temp_dir dir;
    make_sample(dir.file("game"));
    // An empty directory of the test's own as TMPDIR: whatever the export leaves behind is the
    // only thing that could be in it.
    std::string tmp = dir.file("tmp");
    std::filesystem::create_directory(tmp);
    e2e::run_result r =
        run_export({"-o", "league.xlsx", "game"}, dir.path(), e2e::stream::pipe, {{"TMPDIR", tmp}});
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    // The whole good file, to compare with after the failing export to the same name.
    std::string good = read_text(dir.file("league.xlsx"));
    EXPECT_TRUE(looks_like_xlsx(good));

    // Without a place for the temporary file, nothing is written and the old file stays whole.
    r = run_export({"-o", "league.xlsx", "game"}, dir.path(), e2e::stream::pipe,
                   {{"TMPDIR", dir.file("missing")}});
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_NE(r.err.find("crease export: cannot make a temporary file in " + dir.file("missing")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_text(dir.file("league.xlsx")), good);

    // Here the place for the temporary file is in order and the destination is not, so the message
    // must name the output.
    r = run_export({"-o", "no/such/dir/league.xlsx", "game"}, dir.path());
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_NE(r.err.find("cannot write no/such/dir/league.xlsx"), std::string::npos) << r.err;
}

// --- Reading -----------------------------------------------------------------------------------

TEST(XlsxRead, LooksAtTheZipSignature) {
    temp_dir dir;
    make_sample(dir.file("game"));
    ASSERT_EQ(crease({"export", "-o", dir.file("l.xlsx"), dir.file("game")}).status, 0);
    EXPECT_TRUE(looks_like_xlsx(read_text(dir.file("l.xlsx"))));
    // A zip without entries starts with another signature than one with entries, PK 5 6 instead of
    // PK 3 4, and counts as a zip as well.
    EXPECT_TRUE(looks_like_xlsx(zip_of({})));
    // The letters PK are not enough: the two of them alone are too short for a signature, and a
    // CSV file whose first column is called PK must still be read as CSV.
    for (const char* text :
         {"", "PK", "team_slot,name\r\n", "\xEF\xBB\xBFteam_slot", "{\"a\":1}", "PK,name\r\n"})
        EXPECT_FALSE(looks_like_xlsx(text)) << text;
}

TEST(XlsxRead, TakesEachTypeOfCellAsItsColumnNeeds) {
    // Days count from 1900-01-01 as 1, and spreadsheets count a 29 February 1900 that never was as
    // 60. So 59 is 1900-02-28 and 61 is 1900-03-01, and a day past that gap is one less than the
    // count suggests. Numbers are written in a short form that gives the same double: 7.0 is 7,
    // 1E1 is 10, 0.1 stays 0.1 and 0.00001 becomes 1e-05.
    struct cell_case {
        const char* what;
        std::string cell;  // in row 2, after team_slot 2 and player_slot 1
        // Either the row without its two slots, which the loop puts in, or the one error that the
        // cell must give.
        std::string expected;
    } cases[] = {
        {"inline text", inline_cell("C2", "Zoé Brindle"), "row 2: name=Zoé Brindle batting="},
        {"shared text", "<c r=\"C2\" t=\"s\"><v>0</v></c>", "row 2: name=Zoé batting="},
        {"rich text runs", "<c r=\"C2\" t=\"s\"><v>1</v></c>", "row 2: name=Abc d batting="},
        {"reading aid left out", "<c r=\"C2\" t=\"s\"><v>2</v></c>", "row 2: name=X batting="},
        {"escaped underscore", "<c r=\"C2\" t=\"s\"><v>3</v></c>", "row 2: name=_x0041_ batting="},
        {"inline reading aid left out, and the next cell read whole",
         "<c r=\"C2\" t=\"inlineStr\"><is><t>X</t><rPh sb=\"0\" eb=\"1\"><t>Y</t></rPh></is></c>" +
             inline_cell("D2", "007"),
         "row 2: name=X batting=007"},
        {"escaped character", inline_cell("C2", "_x0041_b"), "row 2: name=Ab batting="},
        {"escape of a lone surrogate kept", inline_cell("C2", "_xD800_"),
         "row 2: name=_xD800_ batting="},
        {"formula's text", "<c r=\"C2\" t=\"str\"><f>A1</f><v>007</v></c>",
         "row 2: name=007 batting="},
        {"text kept with its blanks", inline_cell("C2", " 1/2 "), "row 2: name= 1/2  batting="},
        {"number in a number column", number_cell("D2", "7"), "row 2: name= batting=7"},
        {"fraction of zeros", number_cell("D2", "7.0"), "row 2: name= batting=7"},
        {"exponent", number_cell("D2", "1E1"), "row 2: name= batting=10"},
        {"fraction", number_cell("D2", "7.25"), "row 2: name= batting=7.25"},
        {"negative zero", number_cell("D2", "-0"), "row 2: name= batting=0"},
        {"custom format with a quoted d", number_cell("D2", "4", "3"), "row 2: name= batting=4"},
        {"text in a number column", inline_cell("D2", "007"), "row 2: name= batting=007"},
        {"type n spelt out", "<c r=\"D2\" t=\"n\"><v>5</v></c>", "row 2: name= batting=5"},
        {"empty cell", "<c r=\"C2\" s=\"1\"/>", "row 2: name= batting="},
        {"number in a text column", number_cell("C2", "7"),
         "2: name: a number cell (7); set the column to Text"},
        {"whole number written with a fraction", number_cell("C2", "7.0"),
         "2: name: a number cell (7); set the column to Text"},
        {"day in a text column", number_cell("C2", "44563", "1"),
         "2: name: a date cell (2022-01-02); set the column to Text"},
        {"custom day format", number_cell("C2", "61", "2"),
         "2: name: a date cell (1900-03-01); set the column to Text"},
        {"day before the leap day that never was", number_cell("C2", "59", "2"),
         "2: name: a date cell (1900-02-28); set the column to Text"},
        {"ISO day cell", "<c r=\"C2\" t=\"d\"><v>2022-01-02T00:00:00</v></c>",
         "2: name: a date cell (2022-01-02T00:00:00); set the column to Text"},
        {"day in a number column", number_cell("D2", "3", "1"),
         "2: batting: a date cell (1900-01-03), not a number"},
        {"true/false in a text column", "<c r=\"C2\" t=\"b\"><v>1</v></c>",
         "2: name: a true/false cell (TRUE); set the column to Text"},
        {"true/false in a number column", "<c r=\"D2\" t=\"b\"><v>0</v></c>",
         "2: batting: a true/false cell (FALSE), not a number"},
        {"error value", "<c r=\"D2\" t=\"e\"><v>#DIV/0!</v></c>",
         "2: batting: an error value (#DIV/0!)"},
        {"formula without its value", "<c r=\"D2\"><f>1+1</f></c>",
         "2: batting: a formula that the workbook keeps no value of: recalculate and save it in "
         "a spreadsheet, or type the value itself"},
        {"shared string beyond the table", "<c r=\"C2\" t=\"s\"><v>4</v></c>",
         "2: name: a shared string that the workbook does not hold (4)"},
        {"shared string that is no index", "<c r=\"C2\" t=\"s\"><v>-1</v></c>",
         "2: name: a shared string that the workbook does not hold (-1)"},
        {"number that is none", number_cell("D2", "7x"),
         "2: batting: a number cell that holds '7x'"},
        {"number beyond a double", number_cell("D2", "1e999"),
         "2: batting: a number cell that holds '1e999'"},
        {"one tenth", number_cell("D2", "0.1"), "row 2: name= batting=0.1"},
        {"point first, signed exponent", number_cell("D2", "-.25e+1"), "row 2: name= batting=-2.5"},
        {"sum that a double cannot hold exactly", number_cell("D2", "0.30000000000000004"),
         "row 2: name= batting=0.30000000000000004"},
        {"tiny fraction", number_cell("D2", "0.00001"), "row 2: name= batting=1e-05"},
        {"plus sign", number_cell("D2", "+7"), "2: batting: a number cell that holds '+7'"},
        {"blank before", number_cell("D2", " 7"), "2: batting: a number cell that holds ' 7'"},
        {"hexadecimal", number_cell("D2", "0x1A"), "2: batting: a number cell that holds '0x1A'"},
        {"infinity spelt out", number_cell("D2", "inf"),
         "2: batting: a number cell that holds 'inf'"},
        {"exponent without digits", number_cell("D2", "7e"),
         "2: batting: a number cell that holds '7e'"},
        {"unknown type", "<c r=\"D2\" t=\"q\"><v>1</v></c>",
         "2: batting: a cell of a type that a sheet does not have (q)"},
    };
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cell under test follows two good ones in the same row, so only that cell can be the
        // cause of an error.
        std::string data =
            HEADER + row(2, number_cell("A2", "2") + number_cell("B2", "1") + c.cell);
        std::vector<std::string> got = parse_summary(workbook({data, SHARED, STYLES}));
        std::string expected = c.expected;
        // The slots are the same in each case and go in after the first colon: "row 2: name=X
        // batting=" becomes "row 2: team_slot=2 player_slot=1 name=X batting=". An error starts
        // with its line number instead and is left as it is.
        if (expected.rfind("row ", 0) == 0)
            expected.insert(expected.find(':') + 1, " team_slot=2 player_slot=1");
        // The list must hold this one line and no other, so a cell with an error must also keep
        // its row from being returned.
        EXPECT_EQ(got, std::vector<std::string>{expected});
    }
}

TEST(XlsxRead, FindsTheHeaderAndTheRowsAsCsvDoes) {
    // These cells have no reference, so the reader has to place each one in the column after the
    // cell before it, from A on.
    auto cells = [](const std::vector<std::string>& texts) {
        std::string out;
        for (const std::string& text : texts)
            out += "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
        return out;
    };
    // The header is the first row with a cell that is not blank: in the first case row 3 holds
    // only blanks, so row 4 is the header. The row without a number that follows row 6 is row 7. A
    // nameless column counts as left out only when something stands below it: the blank in B2
    // passes silently, the note in AB3 is reported.
    struct sheet_case {
        const char* what;
        std::string data;
        // Lines as parse_summary gives them. Where the header itself is at fault, the data rows
        // below it give no line.
        std::vector<std::string> expected;
    } cases[] = {
        {"header below empty rows, cells placed by position, rows numbered by the sheet",
         row(3, "<c r=\"A3\"/>" + inline_cell("B3", " ")) + row(4, cells({"team_slot", " name "})) +
             row(5, cells({"1", "Ann"})) + row(6, "<c r=\"A6\" s=\"1\"/>") + "<row>" +
             cells({"2", "Bo"}) + "</row>",
         {"row 5: team_slot=1 name=Ann", "row 7: team_slot=2 name=Bo"}},
        {"rows out of order, cells by reference",
         row(1, inline_cell("B1", "name") + inline_cell("A1", "team_slot")) +
             row(9, inline_cell("B9", "Cy") + number_cell("A9", "3")) +
             row(2, number_cell("A2", "1")),
         {"row 2: team_slot=1 name=", "row 9: team_slot=3 name=Cy"}},
        {"cell names in lower case",
         row(1, inline_cell("a1", "team_slot")) + row(2, number_cell("a2", "4")),
         {"row 2: team_slot=4"}},
        {"a gap in the header with nothing below it",
         row(1, inline_cell("A1", "team_slot") + inline_cell("C1", "name")) +
             row(2, number_cell("A2", "1") + inline_cell("B2", " ") + inline_cell("C2", "Di")),
         {"row 2: team_slot=1 name=Di"}},
        {"a cell beyond the header: a column without a name, left out as in CSV",
         row(1, inline_cell("A1", "team_slot")) + row(2, number_cell("A2", "1")) +
             row(3, number_cell("A3", "2") + inline_cell("AB3", "note")),
         {"row 2: team_slot=1", "row 3: team_slot=2", "left out: (no name)"}},
        {"unknown and doubled columns",
         row(1, cells({"team_slot", "nmae", "name", "name"})),
         {"1: name: the column is there twice", "left out: nmae"}},
        {"headers in another case and with blanks, and an added column",
         row(1, cells({" Team_Slot", "NAME ", "total"})) + row(2, cells({"1", "Ed", "12"})),
         {"row 2: team_slot=1 name=Ed", "left out: total"}},
        {"no team_slot",
         row(1, cells({"name"})) + row(2, cells({"Ed"})),
         {"1: team_slot: the column is missing"}},
        {"a number as a header",
         row(1, inline_cell("A1", "team_slot") + number_cell("B1", "5")),
         {"left out: 5"}},
        {"a fault in the header",
         row(1, inline_cell("A1", "team_slot") + "<c r=\"B1\" t=\"s\"><v>9</v></c>"),
         {"1: B1: a shared string that the workbook does not hold (9)"}},
        {"empty sheet", row(1, "<c r=\"A1\"/>"), {"1: the first sheet is empty: no header row"}},
        {"a cell there twice",
         row(1, inline_cell("A1", "team_slot")) +
             row(2, number_cell("A2", "1") + number_cell("A2", "2")),
         {"2: the cell A2 is there twice"}},
        {"a fault keeps its row out, not the others",
         row(1, cells({"team_slot", "name"})) +
             row(2, number_cell("A2", "1") + number_cell("B2", "3")) + row(3, cells({"2", "Flo"})),
         {"2: name: a number cell (3); set the column to Text", "row 3: team_slot=2 name=Flo"}},
    };
    for (const sheet_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The styles are there because two cases have empty cells that point at style 1 or numbers
        // that need a style table to be told from days.
        EXPECT_EQ(parse_summary(workbook({c.data, "", STYLES})), c.expected);
    }
}

TEST(XlsxRead, ReadsTheFirstSheetWhereTheWorkbookSaysItIs) {
    // With no shared strings and no styles, 1 is the workbook part and 2 its relationships, which
    // are both replaced below.
    std::vector<entry> entries = entries_of({HEADER + row(2, number_cell("A2", "1")), "", ""});
    // The first sheet listed, whatever its relationship is called, at a path from the top.
    entries[1].data = "<workbook xmlns=\"" + MAIN_NS + "\" xmlns:r=\"" + REL_NS +
                      "\"><sheets><sheet name=\"Mine\" sheetId=\"2\" r:id=\"rId7\"/><sheet "
                      "name=\"Other\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // From the top of the package, with the step back worked out, the second target is
    // xl/mine.xml. The usual rId1 still leads to a sheet that exists, so a reader that goes by
    // that name finds the wrong one.
    entries[2].data =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\">" +
        relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
        relationship("rId7", "worksheet", "/xl/worksheets/../mine.xml") + "</Relationships>";
    // Slot 9 in row 5, against slot 1 in row 2 of the other sheet, so the result tells which of
    // the two was read.
    entries.push_back({"xl/mine.xml", "<worksheet xmlns=\"" + MAIN_NS + "\"><sheetData>" + HEADER +
                                          row(5, number_cell("A5", "9")) +
                                          "</sheetData></worksheet>"});
    EXPECT_EQ(parse_summary(zip_of(entries)),
              std::vector<std::string>{"row 5: team_slot=9 player_slot= name= batting="});
}

// One error on line 0 and no rows, with the words of what is wrong.
void expect_refused(const std::string& workbook_bytes, const std::string& words) {
    std::vector<input_error> errors;
    std::vector<input_row> rows = parse_league_xlsx(workbook_bytes, errors);
    EXPECT_TRUE(rows.empty());
    // Must stop here when there is no error, since errors[0] is read below. An assertion that
    // stops needs a function that returns nothing, and it leaves only this function, not the test
    // that called it.
    ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors[0].what);
    EXPECT_EQ(errors[0].line, 0);
    EXPECT_EQ(errors[0].column, "");
    // Only part of the message is looked for, so the cases can leave out the words that come
    // before and after.
    EXPECT_NE(errors[0].what.find(words), std::string::npos) << errors[0].what;
}

TEST(XlsxRead, RefusesADamagedWorkbookInWords) {
    std::string sheet_start = "<worksheet xmlns=\"" + MAIN_NS + "\"><sheetData>";
    std::string sheet_end = "</sheetData></worksheet>";
    // Replaces the last entry, the sheet, by any text at all, with the rest of the workbook in
    // order.
    auto with_sheet = [&](const std::string& xml) {
        std::vector<entry> entries = entries_of({"", "", ""});
        entries.back().data = xml;
        return zip_of(entries);
    };
    // The shared strings are given here, if only as "x", so that their part is there to be
    // replaced. A name that matches no entry changes nothing, and the case would then test an
    // undamaged workbook.
    auto with_part = [&](const std::string& name, const std::string& data) {
        std::vector<entry> entries = entries_of({HEADER, "x", ""});
        for (entry& e : entries)
            if (e.name == name) e.data = data;
        return zip_of(entries);
    };
    // Takes out the part but leaves the relationship that points to it, so the reader is sent to
    // something that is not there.
    auto without = [&](const std::string& name) {
        std::vector<entry> entries = entries_of({HEADER, "<si><t>a</t></si>", ""});
        std::erase_if(entries, [&](const entry& e) { return e.name == name; });
        return zip_of(entries);
    };
    std::string many_strings = "<sst>";
    // The loop includes its limit, so this makes 1000001 strings, one more than is allowed.
    for (int i = 0; i <= 1000000; ++i) many_strings += "<si/>";
    many_strings += "</sst>";
    std::string many_cells = sheet_start;
    // 10001 rows of 10 cells are 100010, just over the limit of 100000 cells.
    for (int i = 0; i <= 10000; ++i)
        many_cells += "<row><c/><c/><c/><c/><c/><c/><c/><c/><c/><c/></row>";
    many_cells += sheet_end;
    std::string deep = sheet_start + std::string(1000, ' ');
    // The rows are never closed, so a reader that went on to the end would call the sheet not
    // well-formed. The expected words show that the depth is refused first.
    for (int i = 0; i < 100; ++i) deep += "<row>";

    // Several cases stand right at a limit. A sheet has 1048576 rows, so row 1048577 is the first
    // beyond it; its last column is XFD, so XFE is the first beyond, and a cell without a
    // reference after XFD falls outside too. The sheet with 65 MiB of blanks is 1 MiB over what
    // the parts may unpack to, though it packs small.
    struct damage_case {
        const char* what;
        std::string bytes;
        std::string words;
    } cases[] = {
        {"not a zip at all", std::string("PK\x03\x04") + std::string(200, 'x'),
         "it cannot be read as one (it is damaged or cut short)"},
        {"no bytes", "", "cannot be read as one"},
        {"a zip of something else", zip_of({{"notes.txt", "hello"}}),
         "a zip archive, but not a workbook: it holds no xl/workbook.xml"},
        {"no sheet", with_part("xl/workbook.xml", "<workbook><sheets/></workbook>"),
         "the workbook has no sheet"},
        {"a sheet without its relationship",
         with_part("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>"),
         "xl/workbook.xml in the workbook cannot be read: its first sheet names no part"},
        {"no relationships", without("xl/_rels/workbook.xml.rels"),
         "it holds no xl/_rels/workbook.xml.rels"},
        {"the first sheet's part missing", without("xl/worksheets/sheet1.xml"),
         "it holds no xl/worksheets/sheet1.xml, its first sheet 'League'"},
        {"the shared strings missing", without("xl/sharedStrings.xml"),
         "it holds no xl/sharedStrings.xml"},
        {"a sheet out of the package",
         with_part("xl/_rels/workbook.xml.rels",
                   "<Relationships>" + relationship("rId1", "worksheet", "../../../etc/passwd") +
                       "</Relationships>"),
         "it does not say where its first sheet, 'League', is"},
        {"a sheet that is not well-formed", with_sheet(sheet_start + "<row r=\"1\">" + sheet_end),
         "xl/worksheets/sheet1.xml in the workbook cannot be read: it is not well-formed XML: "
         "mismatched tag (its line 1)"},
        {"a sheet cut short", with_sheet(sheet_start + "<row r=\"1\"><c r=\"A1\" t=\"inl"),
         "xl/worksheets/sheet1.xml in the workbook cannot be read: it is not well-formed XML"},
        {"shared strings that are not XML", with_part("xl/sharedStrings.xml", "\x01\x02"),
         "xl/sharedStrings.xml in the workbook cannot be read: it is not well-formed XML"},
        {"an entity of its own",
         with_sheet("<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
                    sheet_start + sheet_end),
         "xl/worksheets/sheet1.xml in the workbook cannot be read: it holds a document type "
         "declaration"},
        {"nested too deeply", with_sheet(deep), "its elements are nested too deeply"},
        {"a row numbered 0", with_sheet(sheet_start + "<row r=\"0\"/>" + sheet_end),
         "a row numbered '0'"},
        {"a row beyond the sheet", with_sheet(sheet_start + "<row r=\"1048577\"/>" + sheet_end),
         "a row numbered '1048577'"},
        {"a cell named wrongly",
         with_sheet(sheet_start + "<row r=\"1\"><c r=\"1A\"/></row>" + sheet_end),
         "a cell named '1A'"},
        {"a cell beyond the last column",
         with_sheet(sheet_start + "<row r=\"1\"><c r=\"XFE1\"/></row>" + sheet_end),
         "a cell named 'XFE1'"},
        {"a cell after the last column",
         with_sheet(sheet_start + "<row r=\"1\"><c r=\"XFD1\"/><c/></row>" + sheet_end),
         "a cell outside the sheet's rows and columns"},
        {"more cells than a league could need", with_sheet(many_cells),
         "its sheet has more than 100000 cells"},
        {"more shared strings than a league could need",
         with_part("xl/sharedStrings.xml", many_strings), "it has more than 1000000 strings"},
        {"a part that unpacks too large",
         with_sheet(sheet_start + std::string(65u << 20, ' ') + sheet_end),
         "the workbook is too large: its parts unpack to more than 64 MiB"},
        {"parts that unpack too large together",
         [&] {
             // 40 MiB here and 40 in the sheet: each is under the limit of 64 MiB, and only their
             // sum of 80 is over it. The limit therefore has to be counted across the parts.
             std::vector<entry> entries = entries_of({HEADER, std::string(40u << 20, ' '), ""});
             // The last 12 characters are the closing worksheet tag, so the blanks go in just
             // before it and the sheet stays well-formed.
             entries.back().data.insert(entries.back().data.size() - 12, 40u << 20, ' ');
             return zip_of(entries);
         }(),
         "the workbook is too large: its parts unpack to more than 64 MiB"},
        {"a part packed in a way that zip readers do not know",
         [&] {
             std::string z = zip_of({{"xl/workbook.xml", "<workbook/>"}});
             // The method stands at byte 8 of the header, after the signature's four bytes and two
             // each for version and flags. The archive's directory at the end still says deflate.
             z[8] = 99;  // the local header's method
             return z;
         }(),
         "xl/workbook.xml in the workbook cannot be unpacked"},
        {"an encrypted part", zip_of({{"xl/workbook.xml", "<workbook/>", Z_DEFLATED, "secret"}}),
         "xl/workbook.xml in the workbook is encrypted"},
        {"a part that fails its checksum",
         [&] {
             std::string z = zip_of({{"xl/workbook.xml", "<workbook/>", 0}});
             // The entry is stored, so its text can be found as it is. Changing one letter gives
             // <woXkbook/> while the recorded checksum stays that of the old text.
             z[z.find("<workbook/>") + 3] = 'X';
             return z;
         }(),
         "xl/workbook.xml in the workbook is damaged: it fails its checksum"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.bytes, c.words);
    }
}

TEST(XlsxRead, NeverCrashesOnACutOrFlippedExport) {
    temp_dir dir;
    make_sample(dir.file("game"));
    ASSERT_EQ(crease({"export", "-o", dir.file("l.xlsx"), dir.file("game")}).status, 0);
    std::string good = read_text(dir.file("l.xlsx"));
    // A cut file has lost the zip's directory, which is at its end.
    for (size_t cut = 0; cut < good.size(); cut += 509) {
        SCOPED_TRACE(cut);
        expect_refused(good.substr(0, cut), "cannot be read as one");
    }
    // A fixed seed, so the run number in a failure leads to the same damage the next time.
    std::mt19937 rng(7);
    for (int run = 0; run < 300; ++run) {
        std::string damaged = good;
        // From 1 to 8 places are hit. The value combined with the byte runs from 1 to 255, never
        // 0, so a single hit does change its byte.
        for (unsigned flips = 1 + rng() % 8; flips > 0; --flips)
            damaged[rng() % damaged.size()] ^= static_cast<char>(1 + rng() % 255);
        std::vector<input_error> errors;
        std::vector<input_row> rows = parse_league_xlsx(damaged, errors);
        bool refused = !errors.empty() && errors[0].line == 0;
        if (refused) {
            // A refusal of the whole workbook stands alone: no rows beside it and no second error.
            EXPECT_TRUE(rows.empty() && errors.size() == 1) << run;
        }
        if (errors.empty()) {
            // Without an error the league must be complete, so that lost rows do not go unnoticed.
            EXPECT_EQ(rows.size(), 384u) << run;
        }
    }
}

// The parts of a zip file, unpacked.
std::vector<entry> entries_in(const std::string& path) {
    std::vector<entry> entries;
    unzFile zip = unzOpen64(path.c_str());
    EXPECT_NE(zip, nullptr);
    // Going past the last entry gives a code other than UNZ_OK, which ends the loop; so does a zip
    // without entries.
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[256];
        unz_file_info64 info{};
        EXPECT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
                  UNZ_OK);
        // Takes its size from the archive's directory, so the one read below has room for the
        // whole part.
        std::string data(info.uncompressed_size, '\0');
        EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
        // The call returns the number of bytes read, or a negative error code, so comparing it
        // with the size finds a short read as well as a failure.
        EXPECT_EQ(unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size())),
                  static_cast<int>(data.size()));
        EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK);
        // The method and password keep their defaults, so zip_of packs the part again as plain
        // deflate.
        entries.push_back({name, data});
    }
    unzClose(zip);
    return entries;
}

// Damage inside the parts, where the zip's checksums do not see it: the XML readers meet it.
TEST(XlsxRead, NeverCrashesOnFlippedParts) {
    temp_dir dir;
    make_sample(dir.file("game"));
    ASSERT_EQ(crease({"export", "-o", dir.file("l.xlsx"), dir.file("game")}).status, 0);
    std::vector<entry> good = entries_in(dir.file("l.xlsx"));
    // Unpacking and packing alone must lose nothing: 384 lines are the rows, with no error and no
    // column left out. What goes wrong in the loop then comes from the damage.
    ASSERT_EQ(parse_summary(zip_of(good)).size(), 384u);
    std::mt19937 rng(11);
    // XML's own characters, digits, a blank, UTF-8 cut short, a byte that is never UTF-8, zero.
    const std::string_view put("<>/\"&;=:01 \xC3\xFF\0", 14);
    for (int run = 0; run < 200; ++run) {
        std::vector<entry> damaged = good;
        // The parts are damaged before zip_of computes their checksums, so the archive itself is
        // in order and the damage gets through to the XML readers.
        for (entry& e : damaged) e.method = 0;  // stored: quicker to make
        for (unsigned flips = 1 + rng() % 4; flips > 0; --flips) {
            std::string& data = damaged[rng() % damaged.size()].data;
            // An empty part has no byte to change, and the remainder by its size below would
            // divide by zero.
            if (data.empty()) continue;
            char& byte = data[rng() % data.size()];
            // About half of the bytes come from the list, which is likely to break or bend the
            // markup, and the others are random. The new byte may happen to equal the old one.
            byte = rng() % 2 == 0 ? put[rng() % put.size()] : static_cast<char>(rng());
        }
        std::vector<input_error> errors;
        std::vector<input_row> rows = parse_league_xlsx(zip_of(damaged), errors);
        if (!errors.empty() && errors[0].line == 0) {
            EXPECT_TRUE(rows.empty() && errors.size() == 1) << run << ": " << errors[0].what;
        }
        // Only an upper bound here: a changed byte can turn a row's markup into something else
        // that is still well-formed, so rows may be missing without an error, but none may be
        // added.
        EXPECT_LE(rows.size(), 384u) << run;
    }
}

// --- A workbook edited elsewhere, as an import plans it -------------------------------------

std::vector<std::string> run_python(const std::vector<std::string>& args) {
    // The interpreter comes first, then the script, then the script's own arguments.
    std::vector<std::string> all = {OPENPYXL_PYTHON, XLSX_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    program_result r = run_program(all);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines;
    size_t at = 0;
    // Each line is taken without its newline. Text after the last newline is not returned, so the
    // script has to end each line that counts.
    for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    return lines;
}

std::vector<std::string> planned_changes(const game& g, const std::vector<input_row>& rows) {
    // A list of its own, so that errors of the planning are not mixed with those of the parse that
    // made the rows.
    std::vector<input_error> errors;
    import_plan plan = plan_import(g, rows, import_mode::merge, errors);
    // Compared as text, so that a failure prints the errors themselves and not just their number.
    EXPECT_EQ(summary({}, errors), std::vector<std::string>{});
    return plan.changes;
}

TEST(XlsxImport, AWorkbookSavedByOpenpyxlChangesExactlyItsEdits) {
    // Skipped, not failed, where the build names no Python to run.
    if (std::string(OPENPYXL_PYTHON).empty()) GTEST_SKIP() << "no Python with openpyxl";
    temp_dir dir;
    std::string game_dir = dir.file("game");
    make_sample(game_dir);
    std::string exported = dir.file("league.xlsx");
    ASSERT_EQ(crease({"export", "-o", exported, game_dir}).status, 0);
    // The script writes two workbooks from the export, one with proper edits and one with cells
    // typed as a number and a day, and prints three lines. The second and third are the row
    // numbers of the typed cells, used in the errors expected at the end.
    std::vector<std::string> lines =
        run_python({"edit", exported, dir.file("edited.xlsx"), dir.file("typed.xlsx")});
    // Stops here otherwise, since lines[1] and lines[2] are read below.
    ASSERT_EQ(lines.size(), 3u);

    game g;
    std::string error;
    ASSERT_TRUE(load_game(game_dir, g, error)) << error;
    // The same edits made in the CSV export.
    csv_table table = csv_table::parse(crease({"export", game_dir}).out);
    std::string& batting = table.cell(2, 1, "batting");
    // Picks a value that differs from the one there, so the edit is a real change whatever the
    // sample holds: 7 becomes 3, anything else 7. The script has to choose in the same way for the
    // two plans to agree.
    batting = batting == "7" ? "3" : "7";
    table.cell(2, 1, "name") = "Zoé Brindle";
    std::vector<input_error> errors;
    std::vector<input_row> csv_rows = parse_league_csv(table.write(), errors);
    ASSERT_TRUE(errors.empty());
    std::vector<std::string> expected = planned_changes(g, csv_rows);
    // One change for the batting and one for the name. Without this check two empty plans would
    // also count as equal.
    ASSERT_EQ(expected.size(), 2u);

    std::vector<input_row> rows = parse_league_xlsx(read_text(dir.file("edited.xlsx")), errors);
    ASSERT_EQ(summary({}, errors), std::vector<std::string>{});
    EXPECT_EQ(rows.size(), 384u);
    // The rows of the workbook and of the CSV text go through the same planning against the same
    // game, so equal lists mean that saving by openpyxl altered nothing else.
    EXPECT_EQ(planned_changes(g, rows), expected);
    // The workbook as exported changes nothing.
    rows = parse_league_xlsx(read_text(exported), errors);
    ASSERT_TRUE(errors.empty());
    // This shows that the two changes above come from the edits and not from the workbook format
    // itself.
    EXPECT_EQ(planned_changes(g, rows), std::vector<std::string>{});

    rows = parse_league_xlsx(read_text(dir.file("typed.xlsx")), errors);
    EXPECT_EQ(summary({}, errors),
              (std::vector<std::string>{
                  lines[1] + ": name: a number cell (7); set the column to Text",
                  lines[2] + ": name: a date cell (2022-01-02); set the column to Text"}));
    // The two rows with a wrongly typed cell are kept out: 384 - 2 = 382.
    EXPECT_EQ(rows.size(), 382u);
}

}  // namespace
