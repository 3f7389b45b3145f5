// crease import: applies a CSV or JSON file made by export, all or nothing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/backups.h"
#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/csv.h"
#include "commands/file_io.h"
#include "commands/json.h"
#include "commands/league.h"
#include "console/translate.h"

namespace {

constexpr const char* PROGRAM = "crease import";

void print_help() {
    std::fputs(
        "Usage: crease import [OPTION]... FILE [GAME_DIR]\n"
        "Applies FILE, a CSV or JSON league made by crease export and perhaps edited in\n"
        "a spreadsheet, to the game in GAME_DIR or in the current directory. FILE - is\n"
        "standard input. CSV may use ';' in place of ',', columns may come in any\n"
        "order, and a column or a cell that is left out keeps what the game's files\n"
        "hold. A team's field changes where one of its rows changes it.\n"
        "\n"
        "The whole file is checked first: on any error, every error is listed as\n"
        "FILE:LINE: column: what, and nothing is written. Otherwise each file that\n"
        "changes is backed up into GAME_DIR/.crease/backups/ and replaced whole; only\n"
        "records that differ change. crease restore puts the files back.\n"
        "\n"
        "  -n, --dry-run    print what would change, one line per field, and write\n"
        "                   nothing\n"
        "      --no-backup  take no backup first\n"
        "  -h, --help       print this help and exit\n"
        "\n"
        "Exit status: 0 when applied (or nothing to change), 1 for errors in FILE or a\n"
        "failed write (the game's files are then as they were), 2 for a bad option or\n"
        "files that cannot be read.\n",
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

void print_errors(const std::string& name, std::vector<input_error> errors) {
    std::stable_sort(errors.begin(), errors.end(),
                     [](const input_error& a, const input_error& b) { return a.line < b.line; });
    for (const input_error& e : errors) {
        std::string column = e.column.empty() ? "" : e.column + ": ";
        // The names and cells quoted here are the user's bytes: a control byte in them must not
        // reach the terminal.
        std::string line = name + ":" + std::to_string(e.line) + ": " + column + e.what;
        std::fprintf(stderr, "%s\n", escaped_text(line).c_str());
    }
}

// Puts back the files that were written before a failure: old bytes for a file that was there,
// removal for one that was made.
bool roll_back(const game& before, const std::vector<int>& written) {
    bool all = true;
    for (int file : written) {
        const game_file& f = before.files[file];
        std::string error;
        bool ok = f.present ? replace_file(game_path(before, file), f.bytes, error)
                            : remove_file(game_path(before, file), error);
        if (!ok) {
            complain(PROGRAM, "cannot put back " + game_path(before, file) + ": " + error);
            all = false;
        }
    }
    return all;
}

}  // namespace

int import_command(int argc, char** argv) {
    enum { NO_BACKUP = 256 };
    static const option LONG_OPTIONS[] = {
        {"dry-run", no_argument, nullptr, 'n'},
        {"no-backup", no_argument, nullptr, NO_BACKUP},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    bool dry_run = false;
    bool backup = true;
    int option_char;
    while ((option_char = next_option(argc, argv, "nh", LONG_OPTIONS)) != -1) {
        switch (option_char) {
            case 'n': dry_run = true; break;
            case NO_BACKUP: backup = false; break;
            case 'h': print_help(); return finish_stdout(PROGRAM);
            default: return usage_error(PROGRAM, nullptr);
        }
    }
    if (optind >= argc)
        return usage_error(PROGRAM, "which file? Give FILE, or - for standard input");
    std::string input_path = argv[optind];
    std::string dir;
    if (!game_dir_operand(PROGRAM, argc, argv, optind + 1, dir)) return EXIT_USAGE;

    // The input is read whole before the game's files are even looked at.
    std::string text;
    std::string error;
    std::string input_name = input_path == "-" ? "(standard input)" : input_path;
    if (input_path == "-") {
        if (!read_all(STDIN_FILENO, text, error)) {
            complain(PROGRAM, "cannot read standard input: " + error);
            return EXIT_USAGE;
        }
    } else {
        std::vector<unsigned char> bytes;
        read_result result = read_whole_file(input_path, bytes, error);
        if (result != read_result::done) {
            complain(PROGRAM,
                     "cannot read " + input_path + ": " +
                         (result == read_result::absent ? "No such file or directory" : error));
            return EXIT_USAGE;
        }
        text.assign(bytes.begin(), bytes.end());
    }
    std::vector<input_error> errors;
    // Spreadsheet programs save "Unicode text" as UTF-16, whose every other byte is zero: read
    // as UTF-8 it would give an error for every column.
    if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
        print_errors(input_name, {{1, "", "the file is UTF-16 text: save it as UTF-8 CSV"}});
        complain(PROGRAM, "nothing written");
        return 1;
    }
    std::vector<input_row> rows =
        looks_like_json(text) ? parse_league_json(text, errors) : parse_league_csv(text, errors);
    // The rows that were read are checked against the files even after faults of form, so that
    // one run lists every error.
    game g;
    if (!load_game_files(PROGRAM, dir, g)) return EXIT_USAGE;
    import_plan plan = plan_import(g, rows, errors);
    if (!errors.empty()) {
        print_errors(input_name, errors);
        complain(PROGRAM, "nothing written");
        return 1;
    }
    if (plan.changed_files.empty()) {
        complain(PROGRAM, "nothing to change");
        return 0;
    }
    std::string summary = std::to_string(plan.changes.size()) +
                          (plan.changes.size() == 1 ? " change" : " changes") + " in " +
                          std::to_string(plan.changed_files.size()) +
                          (plan.changed_files.size() == 1 ? " file" : " files");
    if (dry_run) {
        std::string out;
        for (const std::string& change : plan.changes) out += change + "\n";
        if (!write_all(STDOUT_FILENO, out, error)) {
            complain(PROGRAM, "write error: " + error);
            return 1;
        }
        complain(PROGRAM, summary + "; a dry run, so nothing written");
        return 0;
    }

    std::string folder;
    if (backup) {
        std::vector<std::string> paths;
        for (int file : plan.changed_files) paths.push_back(g.files[file].name);
        if (!take_backup(dir, paths, folder, error)) {
            complain(PROGRAM, error + "; nothing written");
            return 1;
        }
    }
    bool progress = isatty(STDERR_FILENO) != 0;
    std::vector<int> written;
    for (size_t i = 0; i < plan.changed_files.size(); ++i) {
        int file = plan.changed_files[i];
        std::string path = game_path(g, file);
        if (progress)
            complain(PROGRAM, "writing " + path + " (" + std::to_string(i + 1) + " of " +
                                  std::to_string(plan.changed_files.size()) + ")");
        // The plan was made from what the files held when they were read: a file that another
        // program has changed since is not written over.
        std::vector<unsigned char> now;
        read_result state = read_whole_file(path, now, error);
        bool same = g.files[file].present ? state == read_result::done && now == g.files[file].bytes
                                          : state == read_result::absent;
        if (!same && state == read_result::failed) {
            error = "cannot read it again to see that it is unchanged: " + error;
        } else if (!same) {
            error = "it was changed by another program while the import ran";
        }
        if (!same || !replace_file(path, plan.after.files[file].bytes, error)) {
            complain(PROGRAM, "cannot write " + path + ": " + error);
            if (same) written.push_back(file);  // a failed replace leaves the old file, but be sure
            if (roll_back(g, written)) {
                complain(PROGRAM, "nothing of this import is left in the game's files");
            } else if (!folder.empty()) {
                complain(PROGRAM,
                         "the backups are in " + folder + ": crease restore puts them back");
            }
            return 1;
        }
        written.push_back(file);
    }
    complain(PROGRAM, summary + " written" + (folder.empty() ? "" : "; backups in " + folder));
    return 0;
}
