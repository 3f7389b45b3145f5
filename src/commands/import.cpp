// crease import: applies a CSV, JSON or workbook file made by export, all or nothing.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands/apply.h"
#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/csv.h"
#include "commands/file_io.h"
#include "commands/json.h"
#include "commands/league.h"
#include "commands/xlsx.h"
#include "console/translate.h"
#include "data/platform.h"

namespace {

constexpr const char* PROGRAM = "crease import";
// The largest input taken: a league's export is some 90 KB.
constexpr size_t MOST_INPUT = size_t{64} << 20;
// The errors told one by one; the rest are counted.
constexpr size_t MOST_TOLD = 50;

void print_help() {
    std::fputs(
        "Usage: crease import [OPTION]... FILE [GAME_DIR]\n"
        "Applies FILE, a league made by crease export (a workbook, CSV or JSON, told by\n"
        "its content) and perhaps edited in a spreadsheet, to the game in GAME_DIR or in\n"
        "the current directory. FILE - is standard input. CSV may use ';' or a tab in\n"
        "place of ',', columns may come in any order, and a column or a cell that is\n"
        "left out keeps what the game's files hold (in JSON, \"\" empties a name). A\n"
        "column that no league has is left out, and named. A team's field changes where\n"
        "one of its rows changes it.\n"
        "\n"
        "A spreadsheet reads a CSV cell as a value where it can: 007 becomes 7, 1/2 a\n"
        "date, =SUM(A1:A3) its sum. A name or abbreviation changed like that is an\n"
        "error, unless --accept-retyped; a workbook's text cells keep what was typed.\n"
        "\n"
        "On a row with raw (or team_raw), the export's bytes, a cell that still holds\n"
        "the export's value is no change, and keeps what the file holds now; a cell that\n"
        "differs is written. A field that both the table and the file changed since the\n"
        "export, to different values, is a conflict. Without raw, a cell that differs\n"
        "from the file is the change.\n"
        "\n"
        "The whole file is checked first: on any error or conflict, the errors are\n"
        "listed as FILE:LINE: column: what (the first 50, then a count), and nothing is\n"
        "written. Otherwise each file that changes is backed up into\n"
        "GAME_DIR/.crease/backups/ and written; only records that differ change.\n"
        "crease restore puts the files back. FILE may be at most 64 MiB.\n"
        "\n"
        "  -n, --dry-run    print what would change, one line per field, and write\n"
        "                   nothing; the errors and the exit status are the import's\n"
        "      --overwrite  make the records what the table says: raw and team_raw\n"
        "                   with the named cells on top, whatever the files hold now\n"
        "      --accept-retyped  take names that look rewritten by a spreadsheet\n"
        "                   (a number, date, time, formula's result...) as typed\n"
        "      --no-backup  take no backup first\n"
        "  -h, --help       print this help and exit\n"
        "\n"
        "Exit status: 0 when applied (or nothing to change), 1 for errors or conflicts\n"
        "in FILE, a FILE over 64 MiB, or a failed write (the game's files are then as\n"
        "they were), 2 for a bad option or files that cannot be read.\n",
        stdout);
}

// A JSON file starts with '{' (or '[', to be told that it is no league), after any byte order
// mark and blanks; anything else is CSV.
bool looks_like_json(const std::string& text) {
    size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    return at < text.size() && (text[at] == '{' || text[at] == '[');
}

std::string too_large(const std::string& shown, const std::string& size) {
    return shown + " " + size + "; an import takes at most 64 MiB (" + std::to_string(MOST_INPUT) +
           " bytes)";
}

// Opens a named input file for reading: only a regular one, and not a device or FIFO, whose
// opening could have effects of its own or hold the import up. -1, told, when it cannot be.
int open_input(const std::string& path, file_info& info) {
    if (fs_stat(path.c_str(), info) != 0) {
        int error = errno;
        bool dangling = error == ENOENT && fs_lstat(path.c_str(), info) == 0;
        complain(PROGRAM, "cannot read " + path + ": " +
                              (dangling ? "the file is a broken link" : std::strerror(error)));
        return -1;
    }
    if (info.kind != file_kind::regular) {
        complain(PROGRAM,
                 "cannot read " + path + ": " +
                     (info.kind == file_kind::directory ? "is a directory" : "not a regular file"));
        return -1;
    }
    int fd = -1;
    do {
        fd = fs_open(path.c_str(), OPEN_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) complain(PROGRAM, "cannot read " + path + ": " + std::strerror(errno));
    return fd;
}

// Reads fd to its end into text, up to MOST_INPUT bytes; 0, or the exit status of a failure it
// told. One byte past the bound is read, to know that there is more. The text grows by
// doubling, so that it is never copied more than a few times over.
int read_all(int fd, const std::string& shown, const file_info& opened, std::string& text) {
    bool regular = opened.kind == file_kind::regular;
    if (regular && static_cast<uint64_t>(opened.size) > MOST_INPUT) {
        complain(PROGRAM, too_large(shown, "is " + std::to_string(opened.size) + " bytes"));
        return 1;
    }
    size_t have = 0;
    text.assign(regular ? static_cast<size_t>(opened.size) + 1 : size_t{65536}, '\0');
    int status = 0;
    for (;;) {
        if (have == text.size()) text.resize(std::min(text.size() * 2, MOST_INPUT + 1));
        ssize_t got = fs_read(fd, text.data() + have, text.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            complain(PROGRAM, "cannot read " + shown + ": " + std::strerror(errno));
            status = EXIT_USAGE;
            break;
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
        if (have > MOST_INPUT) {
            complain(PROGRAM, too_large(shown, regular ? "has grown past it" : "holds more"));
            status = 1;
            break;
        }
    }
    text.resize(status == 0 ? have : 0);
    return status;
}

// Reads the input whole, but never more than MOST_INPUT bytes of it: a file (standard input
// too) is looked at first, and one that is larger is refused before it is read; a pipe is read
// until it ends or passes the bound. The exit status when it cannot be taken, told; else 0.
int read_input(const std::string& path, std::string& text) {
    bool standard = path == "-";
    std::string shown = standard ? "standard input" : path;
    int fd = STDIN_FILENO;
    file_info info;
    if (!standard && (fd = open_input(path, info)) < 0) return EXIT_USAGE;
    file_info opened;
    int status = 0;
    if (fs_fstat(fd, opened) != 0) {
        complain(PROGRAM, "cannot read " + shown + ": " + std::strerror(errno));
        status = EXIT_USAGE;
    } else if (!standard && (opened.kind != file_kind::regular || opened.node != info.node ||
                             opened.device != info.device)) {
        complain(PROGRAM, "cannot read " + path + ": it was replaced while it was read");
        status = EXIT_USAGE;
    } else {
        status = read_all(fd, shown, opened, text);
    }
    if (!standard) fs_close(fd);
    return status;
}

// The lines of an error that several rows share, as ranges: "lines 2-166, 170". The first
// MOST_RANGES ranges are told, then "...".
constexpr size_t MOST_RANGES = 5;
std::string line_ranges(const std::vector<int>& lines) {
    std::string out = "lines ";
    size_t ranges = 0;
    for (size_t i = 0; i < lines.size();) {
        size_t end = i + 1;
        while (end < lines.size() && lines[end] == lines[end - 1] + 1) ++end;
        if (ranges++ == MOST_RANGES) return out + ", ...";
        if (ranges > 1) out += ", ";
        out += std::to_string(lines[i]);
        if (end - i > 1) {
            out += '-';
            out += std::to_string(lines[end - 1]);
        }
        i = end;
    }
    return out;
}

// Tells the errors in the order of their lines: each error that several rows share once, with
// their count and lines, and the first MOST_TOLD of those, then how many more there are.
void print_errors(const std::string& name, std::vector<input_error> errors) {
    std::stable_sort(errors.begin(), errors.end(),
                     [](const input_error& a, const input_error& b) { return a.line < b.line; });
    struct told {
        size_t first;
        size_t count;
        std::vector<int> lines;  // each once, in order
    };
    std::vector<told> lines;
    std::map<std::pair<std::string, std::string>, size_t> seen;
    for (size_t i = 0; i < errors.size(); ++i) {
        auto [at, fresh] =
            seen.emplace(std::make_pair(errors[i].column, errors[i].what), lines.size());
        if (fresh) lines.push_back({i, 0, {}});
        told& t = lines[at->second];
        ++t.count;
        if (t.lines.empty() || t.lines.back() != errors[i].line) t.lines.push_back(errors[i].line);
    }
    size_t counted = 0;
    for (size_t k = 0; k < lines.size() && k < MOST_TOLD; ++k) {
        const input_error& e = errors[lines[k].first];
        std::string column = e.column.empty() ? "" : e.column + ": ";
        std::string line = name + ":" + std::to_string(e.line) + ": " + column + e.what;
        if (lines[k].lines.size() > 1) {
            // Appended piece by piece, where g++ 12 at -O3 warns falsely on a literal plus a
            // temporary.
            line += ", on ";
            line += std::to_string(lines[k].lines.size());
            line += " rows: ";
            line += line_ranges(lines[k].lines);
        }
        // The names and cells quoted here are the user's bytes: a control byte in them must not
        // reach the terminal.
        std::fprintf(stderr, "%s\n", escaped_text(line).c_str());
        counted += lines[k].count;
    }
    if (counted < errors.size()) {
        // An ellipsis where the locale has one.
        const char* dots = charset_utf8_by_name() || MB_CUR_MAX > 1 ? "\xE2\x80\xA6" : "...";
        std::fprintf(stderr, "%s and %zu more errors\n", dots, errors.size() - counted);
    }
}

}  // namespace

namespace {

// What the command line asks of an import.
struct import_options {
    bool dry_run = false;
    bool backup = true;
    bool accept_retyped = false;
    import_mode mode = import_mode::merge;
    std::string input_path;
    std::string dir;
};

// Reads the options and operands: -1 when the import is to go on, else the exit status.
int parse_import_options(int argc, char** argv, import_options& o) {
    enum { NO_BACKUP = 256, OVERWRITE, ACCEPT_RETYPED };
    static const option LONG_OPTIONS[] = {
        {"dry-run", no_argument, nullptr, 'n'},
        {"no-backup", no_argument, nullptr, NO_BACKUP},
        {"overwrite", no_argument, nullptr, OVERWRITE},
        {"accept-retyped", no_argument, nullptr, ACCEPT_RETYPED},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    int option_char;
    while ((option_char = next_option(argc, argv, "nh", LONG_OPTIONS)) != -1) {
        switch (option_char) {
            case 'n': o.dry_run = true; break;
            case NO_BACKUP: o.backup = false; break;
            case OVERWRITE: o.mode = import_mode::overwrite; break;
            case ACCEPT_RETYPED: o.accept_retyped = true; break;
            case 'h': print_help(); return finish_stdout(PROGRAM);
            default: return usage_error(PROGRAM, nullptr);
        }
    }
    if (optind >= argc)
        return usage_error(PROGRAM, "which file? Give FILE, or - for standard input");
    o.input_path = argv[optind];
    if (!game_dir_operand(PROGRAM, argc, argv, optind + 1, o.dir)) return EXIT_USAGE;
    return -1;
}

// The rows of the input, by the reader its content calls for; csv tells whether it was CSV.
// The columns left out are told here.
std::vector<input_row> read_rows(std::string& text, std::vector<input_error>& errors, bool& csv) {
    // A workbook is known by its content, whatever its name.
    csv = false;
    std::vector<input_row> rows;
    std::vector<std::string> left_out;
    if (looks_like_xlsx(text)) {
        rows = parse_league_xlsx(text, errors, &left_out);
        if (rows.size() > MOST_ROWS) {
            errors.push_back(too_many_rows(rows[MOST_ROWS].line));
            rows.resize(MOST_ROWS);
        }
    } else if (looks_like_json(text)) {
        rows = parse_league_json(text, errors);
    } else {
        csv = true;
        rows = parse_league_csv(text, errors, &left_out);
    }
    // The rows hold their own copies of what they need.
    std::string().swap(text);
    if (!left_out.empty()) {
        std::string names;
        for (const std::string& column : left_out) names += (names.empty() ? "" : ", ") + column;
        complain(PROGRAM, "left out columns: " + names);
    }
    return rows;
}

// Tells the errors that stop an import; its exit status.
int refuse(const std::string& input_name, const std::vector<input_error>& errors,
           const import_plan& plan) {
    print_errors(input_name, errors);
    if (plan.conflicts == 0) {
        complain(PROGRAM, "nothing written");
    } else {
        std::string fields =
            std::to_string(plan.conflicts) + (plan.conflicts == 1 ? " field was" : " fields were");
        complain(PROGRAM, "nothing written: " + fields +
                              " changed both in the table and in the game's files since the "
                              "export (--overwrite writes the table's values)");
    }
    return 1;
}

// "2 changes in 1 file".
std::string summary_of(const import_plan& plan) {
    return std::to_string(plan.changes.size()) +
           (plan.changes.size() == 1 ? " change" : " changes") + " in " +
           std::to_string(plan.changed_files.size()) +
           (plan.changed_files.size() == 1 ? " file" : " files");
}

// The dry run's lines on standard output, and its last line; its exit status.
int print_dry_run(const import_plan& plan) {
    std::string out;
    for (const std::string& change : plan.changes) out += change + "\n";
    std::string error;
    if (!write_all(STDOUT_FILENO, out, error)) {
        complain(PROGRAM, "write error: " + error);
        return 1;
    }
    complain(PROGRAM, summary_of(plan) + "; a dry run, so nothing written");
    return 0;
}

}  // namespace

int import_command(int argc, char** argv) {
    import_options o;
    if (int status = parse_import_options(argc, argv, o); status >= 0) return status;

    // The input is read whole before the game's files are even looked at.
    std::string text;
    if (int status = read_input(o.input_path, text); status != 0) return status;
    std::string input_name = o.input_path == "-" ? "(standard input)" : o.input_path;
    std::vector<input_error> errors;
    // Spreadsheet programs save "Unicode text" as UTF-16, whose every other byte is zero: read
    // as UTF-8 it would give an error for every column.
    if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
        print_errors(input_name, {{1, "", "the file is UTF-16 text: save it as UTF-8 CSV"}});
        complain(PROGRAM, "nothing written");
        return 1;
    }
    bool csv = false;
    std::vector<input_row> rows = read_rows(text, errors, csv);
    // The rows that were read are checked against the files even after faults of form, so that
    // one run lists every error.
    game g;
    if (!load_game_files(PROGRAM, o.dir, g)) return EXIT_USAGE;
    // A workbook's text cells hold what was typed; only CSV is read as values by a spreadsheet.
    import_plan plan = plan_import(g, rows, o.mode, errors, csv && !o.accept_retyped);
    if (!errors.empty()) return refuse(input_name, errors, plan);
    if (plan.changed_files.empty()) {
        complain(PROGRAM, "nothing to change");
        return 0;
    }
    if (o.dry_run) return print_dry_run(plan);
    return write_game(PROGRAM, g, plan.after, "import", o.backup, summary_of(plan));
}
