// The league written as a workbook with libxlsxwriter.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/codes.h"
#include "commands/file_io.h"
#include "commands/text.h"
#include "commands/xlsx.h"
#include "commands/xlsx_load.h"

namespace {

// The workbook library's calls, loaded only when a workbook is written. The library brings a
// cryptography library with it, which, linked into the program, would be loaded and relocated
// at every start of the editor: twice its memory and start-up, for a command few runs use.
struct workbook_calls {
    // decltype takes only the type from the header's declaration, so these pointers match the
    // library's signatures without making the program link to it. A new member needs its own take
    // line in load_workbook_calls: without one it stays null, and the check there does not notice.
    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::format_set_font_color) format_set_font_color = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_set_properties) workbook_set_properties = nullptr;
    decltype(&::worksheet_autofilter) worksheet_autofilter = nullptr;
    decltype(&::worksheet_data_validation_range) worksheet_data_validation_range = nullptr;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes = nullptr;
    decltype(&::worksheet_ignore_errors) worksheet_ignore_errors = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::worksheet_write_comment) worksheet_write_comment = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
};
// Null until load_workbook_calls has succeeded. The functions below call through it unchecked, so
// league_xlsx loads it before anything else.
workbook_calls lxw;

// Loads the library and its calls, once; false, with the reason, when it cannot be had.
bool load_workbook_calls(std::string& error) {
    // Set only after every call has been found, so a non-null value also means that lxw is filled.
    // After a failure it stays null and the next export tries again.
    static void* library = nullptr;
    if (library != nullptr) return true;
    void* handle = open_workbook_library(CREASE_XLSXWRITER_LIBRARY, error);
    if (handle == nullptr) return false;
    // Collected in a local table first, so that a library with a missing call never leaves lxw
    // half filled.
    workbook_calls calls;
    bool all = true;
    // The cast takes its target type from the member passed in. Once one name is missing, all
    // stays false whatever the later lookups find.
    auto take = [&](auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(handle, name));
        all = all && call != nullptr;
    };
    take(calls.format_set_bold, "format_set_bold");
    take(calls.format_set_font_color, "format_set_font_color");
    take(calls.format_set_num_format, "format_set_num_format");
    take(calls.lxw_strerror, "lxw_strerror");
    take(calls.workbook_add_format, "workbook_add_format");
    take(calls.workbook_add_worksheet, "workbook_add_worksheet");
    take(calls.workbook_close, "workbook_close");
    take(calls.workbook_new_opt, "workbook_new_opt");
    take(calls.workbook_set_properties, "workbook_set_properties");
    take(calls.worksheet_autofilter, "worksheet_autofilter");
    take(calls.worksheet_data_validation_range, "worksheet_data_validation_range");
    take(calls.worksheet_freeze_panes, "worksheet_freeze_panes");
    take(calls.worksheet_ignore_errors, "worksheet_ignore_errors");
    take(calls.worksheet_set_column, "worksheet_set_column");
    take(calls.worksheet_write_comment, "worksheet_write_comment");
    take(calls.worksheet_write_number, "worksheet_write_number");
    take(calls.worksheet_write_string, "worksheet_write_string");
    if (!all) {
        // The pointers found so far die with the library; they are only in the local table, which
        // goes out of scope here.
        dlclose(handle);
        error = std::string("the workbook library ") + CREASE_XLSXWRITER_LIBRARY +
                " lacks a call that crease needs";
        return false;
    }
    lxw = calls;
    // The handle is kept and not closed: the pointers in lxw are good only while the library stays
    // loaded.
    library = handle;
    return true;
}

// Counted from 0, as the library counts rows. An .xlsx sheet has 1048576 rows, and set_columns
// adds the 1 back for its "A1" ranges.
constexpr lxw_row_t LAST_ROW = 1048575;
constexpr double MOST_WIDTH = 120;

// Picks the columns that get a drop-down list. It must agree with the first switch in code_words:
// a column named here but not there would get an empty list.
bool is_code_column(int column) {
    return column == COL_PLAYER_TYPE || column == COL_HANDEDNESS || column == COL_FIELDING_POS ||
           column == COL_KEEPER || column == COL_BOWLING_TYPE;
}

bool is_raw_column(int column) {
    return column == COL_RAW || column == COL_TEAM_RAW;
}

// The words of a code column, in code order, each once: what the details window shows for
// each code that the editor can set.
std::vector<std::string> code_words(int column) {
    std::vector<int> codes;
    switch (column) {
        case COL_PLAYER_TYPE: codes = {0, 1, 2, 3}; break;
        case COL_HANDEDNESS:
        case COL_KEEPER: codes = {0, 1}; break;
        case COL_FIELDING_POS:
            for (int pos = 0; pos < FIELDING_POS_COUNT; ++pos) codes.push_back(pos);
            break;
        case COL_BOWLING_TYPE:
            for (uint8_t code : BOWLING_CODES) codes.push_back(code);
            break;
        default: break;
    }
    std::vector<std::string> words;
    for (int code : codes) {
        // The word is found by setting the one field in an otherwise zero record and asking
        // player_cell for that column, so there is no second table of words here to keep in step.
        PLAYER_STRUCT player{};
        auto value = static_cast<unsigned>(code);
        switch (column) {
            case COL_PLAYER_TYPE: player.player_type = value & 3u; break;
            case COL_HANDEDNESS: player.handedness = value & 1u; break;
            case COL_KEEPER: player.keeper = value & 1u; break;
            case COL_FIELDING_POS: player.fielding_pos = static_cast<uint8_t>(value); break;
            // Stands for the bowling type alone: a column that is not a code column has no codes,
            // so the loop does not run for it.
            default: player.bowler_type = static_cast<uint8_t>(value); break;
        }
        std::string word = player_cell(player, column);
        // Two codes may have the same word; the list keeps the first and so stays in code order.
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    }
    return words;
}

// The column's letter: the league has fewer than 27 columns.
std::string letter(int column) {
    // 0 gives "A" and 25 gives "Z"; 26 would give "[", which no range accepts.
    return std::string(1, static_cast<char>('A' + column));
}

// The text as a workbook's string holds it: a spreadsheet reads "_x0041_" as the character
// U+0041, so a name that has such a run gets its underscore written as "_x005F_".
std::string workbook_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A run is seven characters: "_x", four hex digits and "_". The test i + 6 < size comes
        // before the last underscore and the digits are looked at, so neither reads past the end;
        // compare itself stops at the end of the text.
        bool escape = text.compare(i, 2, "_x") == 0 && i + 6 < text.size() && text[i + 6] == '_' &&
                      std::all_of(text.begin() + static_cast<long>(i) + 2,
                                  text.begin() + static_cast<long>(i) + 6, [](char c) {
                                      // A byte of a UTF-8 name may be negative as a char, and
                                      // isxdigit is defined only for unsigned char values and EOF.
                                      return std::isxdigit(static_cast<unsigned char>(c));
                                  });
        // Only the underscore is replaced and the loop goes on at the "x": "_x0041_" becomes
        // "_x005F_x0041_", which reads back as "_x0041_". The closing underscore is tested in its
        // turn, since it may open another run.
        out += escape ? "_x005F_" : std::string(1, text[i]);
    }
    return out;
}

// Keeps the first fault of a run of calls.
void keep(lxw_error result, lxw_error& first) {
    // The library call in the argument has already run by now, so an earlier fault does not stop
    // later calls; it only keeps their results from replacing it.
    if (first == LXW_NO_ERROR) first = result;
}

char* text_of(const char* text) {
    // The library's structs hold plain char pointers. The result may point to a literal, so it is
    // only for fields that the library reads.
    return const_cast<char*>(text);
}

struct formats {
    // The formats belong to the workbook: workbook_close frees them, and they must not be used
    // after it.
    lxw_format* header = nullptr;
    lxw_format* text = nullptr;
    lxw_format* raw = nullptr;
    lxw_format* bold = nullptr;
};

void add_validations(lxw_worksheet* sheet, lxw_row_t last, lxw_error& first) {
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        auto col = static_cast<lxw_col_t>(column);
        lxw_data_validation rule{};
        rule.error_title = text_of("Crease");
        // words, list and message are declared outside the branches because rule points into them
        // until the library call at the end of the pass.
        std::vector<std::string> words;
        std::vector<char*> list;
        std::string message;
        if (is_code_column(column)) {
            words = code_words(column);
            for (std::string& word : words) list.push_back(word.data());
            // The library finds the end of the list by this null pointer.
            list.push_back(nullptr);
            message = "Choose one of the list's words:";
            // The library refuses a message of more than 255 characters, and a list whose joined
            // words are longer than that. Such an error would reach first and fail the whole
            // export, so more or longer words need checking against it.
            for (size_t i = 0; i < words.size(); ++i) message += (i == 0 ? " " : ", ") + words[i];
            rule.validate = LXW_VALIDATION_TYPE_LIST;
            rule.value_list = list.data();
        } else if (column >= FIRST_SKILL && column < END_SKILLS) {
            message = "A skill is a whole number from 0 to " + std::to_string(MAX_SKILL);
            rule.validate = LXW_VALIDATION_TYPE_INTEGER;
            rule.criteria = LXW_VALIDATION_CRITERIA_BETWEEN;
            // The lower bound is minimum_number, which the empty initializer of rule left at 0.
            rule.maximum_number = MAX_SKILL;
        } else if (column == COL_TEAM_EMBLEM) {
            message = "An emblem is a whole number from 0 to " + std::to_string(MAX_EMBLEM);
            rule.validate = LXW_VALIDATION_TYPE_INTEGER;
            rule.criteria = LXW_VALIDATION_CRITERIA_BETWEEN;
            rule.maximum_number = MAX_EMBLEM;
        } else {
            continue;
        }
        rule.error_message = message.data();
        // Starts at row 1, so the header in row 0 has no rule.
        keep(lxw.worksheet_data_validation_range(sheet, 1, col, last, col, &rule), first);
    }
}

// The header and every row's cells; widths gets each column's widest text, in characters.
void write_cells(lxw_worksheet* sheet, const formats& f, const std::vector<output_row>& rows,
                 std::vector<size_t>& widths, lxw_error& first) {
    widths.assign(COLUMN_COUNT, 0);
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        // Starting from the header's length keeps the header readable over a column whose cells
        // are short or empty.
        widths[column] = std::strlen(COLUMN_NAMES[column]);
        keep(lxw.worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(column),
                                        COLUMN_NAMES[column], f.header),
             first);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        auto row = static_cast<lxw_row_t>(r + 1);
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            const std::string& cell = rows[r][column];
            // An empty cell is not written at all, so what is typed there later takes the column's
            // format from set_columns.
            if (cell.empty()) continue;
            auto col = static_cast<lxw_col_t>(column);
            widths[column] = std::max(widths[column], utf8_length(cell));
            // Export writes a number column's cells as whole numbers of a byte's range.
            int number = is_number_column(column) ? whole_number(cell) : NOT_A_NUMBER;
            // Relies on NOT_A_NUMBER being negative: that sends the text columns, and a number
            // column's cell that does not parse, to the string branch.
            if (number >= 0)
                keep(lxw.worksheet_write_number(sheet, row, col, number, nullptr), first);
            else
                keep(lxw.worksheet_write_string(sheet, row, col, workbook_text(cell).c_str(),
                                                is_raw_column(column) ? f.raw : f.text),
                     first);
        }
    }
}

// Each column's width and format. The column's format is what a cell typed later takes: Text
// keeps "007" as it is typed. Returns the ranges of the text columns ("A1:A1048576 B1:...").
std::string set_columns(lxw_worksheet* sheet, const formats& f, const std::vector<size_t>& widths,
                        lxw_error& first) {
    std::string text_ranges;
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        auto col = static_cast<lxw_col_t>(column);
        // Two characters of room beside the widest text, up to the cap: 10 gives 12, while 300
        // gives 120.
        double width = std::min(MOST_WIDTH, static_cast<double>(widths[column]) + 2);
        lxw_format* format = nullptr;
        if (!is_number_column(column)) {
            // The same choice as in write_cells, so that a cell filled in later looks and behaves
            // like the exported ones. Number columns keep a null format, the library's default.
            format = is_raw_column(column) ? f.raw : f.text;
            // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal
            // plus a temporary.
            if (!text_ranges.empty()) text_ranges += ' ';
            text_ranges += letter(column);
            text_ranges += "1:";
            text_ranges += letter(column);
            text_ranges += std::to_string(LAST_ROW + 1);
        }
        keep(lxw.worksheet_set_column(sheet, col, col, width, format), first);
    }
    return text_ranges;
}

// The League sheet: the cells, the columns, and what a spreadsheet program shows beside them
// (the raw columns' comments, the frozen header, the filter and the checks of typed values).
void write_league(lxw_workbook* book, const formats& f, const std::vector<output_row>& rows,
                  lxw_error& first) {
    // Added before the About sheet, which makes it the first in the workbook, where the About text
    // tells the user to keep it.
    lxw_worksheet* sheet = lxw.workbook_add_worksheet(book, "League");
    if (sheet == nullptr) {
        keep(LXW_ERROR_MEMORY_MALLOC_FAILED, first);
        return;
    }
    std::vector<size_t> widths;
    // Must run before set_columns, which indexes the widths that this call sizes and fills.
    write_cells(sheet, f, rows, widths, first);
    std::string text_ranges = set_columns(sheet, f, widths, first);
    // A code that has digits alone, such as an abbreviation "07", is text on purpose.
    keep(lxw.worksheet_ignore_errors(sheet, LXW_IGNORE_NUMBER_STORED_AS_TEXT, text_ranges.c_str()),
         first);
    keep(lxw.worksheet_write_comment(sheet, 0, COL_TEAM_RAW,
                                     "The team record's 31 bytes in hex, as the file holds them: "
                                     "import starts from them and puts the other columns on top."),
         first);
    keep(lxw.worksheet_write_comment(sheet, 0, COL_RAW,
                                     "The player record's 37 bytes in hex, as the file holds them: "
                                     "import starts from them and puts the other columns on top."),
         first);
    // Freezes one row and no columns. The call returns nothing, so there is no result to keep.
    lxw.worksheet_freeze_panes(sheet, 1, 0);
    // The header is row 0, so the last data row equals the number of rows: 300 rows end at row
    // 300. With no rows it is still 1, as the checks run from row 1 and would otherwise end above
    // their start.
    auto last = static_cast<lxw_row_t>(std::max<size_t>(rows.size(), 1));
    keep(lxw.worksheet_autofilter(sheet, 0, 0, last, COLUMN_COUNT - 1), first);
    add_validations(sheet, last, first);
}

void write_about(lxw_workbook* book, const formats& f, lxw_error& first) {
    lxw_worksheet* sheet = lxw.workbook_add_worksheet(book, "About");
    if (sheet == nullptr) {
        keep(LXW_ERROR_MEMORY_MALLOC_FAILED, first);
        return;
    }
    static const char* const LINES[] = {
        "A league exported by crease export.",
        "",
        "The sheet League has one row for each player slot of each team slot, with the team's "
        "fields repeated on each of its rows.",
        "Change names, codes and skills there. Names, abbreviations and codes are Text cells, "
        "so that 007 or 1/2 stays as it is typed.",
        "The codes have drop-down lists of their words; a skill is a whole number from 0 to 10, "
        "an emblem one from 0 to 15.",
        "raw and team_raw hold each record's bytes as the file holds them: leave them as they "
        "are.",
        "",
        "To put the changes into the game, keep League the first sheet, save the workbook as "
        "a workbook (.xlsx), and in the game's directory run:",
        "    crease import league.xlsx",
        "crease import --dry-run league.xlsx shows first what would change; crease restore "
        "puts the files back as they were before the import.",
    };
    lxw_row_t row = 0;
    for (const char* line : LINES) {
        // An empty line writes nothing but still counts as a row, which leaves a blank row between
        // the paragraphs.
        if (*line != '\0')
            keep(lxw.worksheet_write_string(sheet, row, 0, line, row == 0 ? f.bold : nullptr),
                 first);
        ++row;
    }
    keep(lxw.worksheet_set_column(sheet, 0, 0, 110, nullptr), first);
}

}  // namespace

// The library writes to a named file, so the workbook is made in a temporary file and read back.
// Once that file exists, each way out removes it. On failure error has the reason and bytes is
// left as it was.
bool league_xlsx(const std::vector<output_row>& rows, std::string& bytes, std::string& error) {
    if (!load_workbook_calls(error)) return false;
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set.
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string path = dir + "/crease-export-XXXXXX";
    // Creates the file and writes its real name over the X's in path, so the later uses of path
    // all mean that file.
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
        return false;
    }
    // The library opens the file by name itself; the empty file stays to hold the name.
    close(fd);

    lxw_workbook_options options{};
    // The library makes temporary files of its own while it assembles the workbook; this puts them
    // in the same directory.
    options.tmpdir = dir.data();
    lxw_workbook* book = lxw.workbook_new_opt(path.c_str(), &options);
    if (book == nullptr) {
        unlink(path.c_str());
        error = "cannot start the workbook: out of memory";
        return false;
    }
    lxw_error first = LXW_NO_ERROR;
    formats f;
    f.header = lxw.workbook_add_format(book);
    lxw.format_set_bold(f.header);
    // The same format under a second name: the About sheet's title uses it.
    f.bold = f.header;
    f.text = lxw.workbook_add_format(book);
    // "@" is the spreadsheet code for Text, which keeps "1/2" from turning into a date.
    lxw.format_set_num_format(f.text, "@");
    f.raw = lxw.workbook_add_format(book);
    lxw.format_set_num_format(f.raw, "@");
    lxw.format_set_font_color(f.raw, LXW_COLOR_GRAY);

    lxw_doc_properties properties{};
    properties.title = text_of("Crease league");
    keep(lxw.workbook_set_properties(book, &properties), first);
    write_league(book, f, rows, first);
    write_about(book, f, first);
    // Called even after a fault, because it frees the workbook as well as writing the file.
    // Neither book nor the formats may be used from here on.
    lxw_error closed = lxw.workbook_close(book);
    if (first == LXW_NO_ERROR) first = closed;
    if (first != LXW_NO_ERROR) {
        unlink(path.c_str());
        error = std::string("cannot make the workbook: ") + lxw.lxw_strerror(first);
        return false;
    }
    std::vector<unsigned char> data;
    read_result result = read_whole_file(path, data, error);
    // Removed before the result is looked at, so that a failed read leaves no file behind either.
    unlink(path.c_str());
    if (result != read_result::done) {
        // The reason is set here because the next line puts error at the end of its own message.
        if (result == read_result::absent) error = "No such file or directory";
        error = "cannot read the workbook back from " + path + ": " + error;
        return false;
    }
    bytes.assign(data.begin(), data.end());
    return true;
}
