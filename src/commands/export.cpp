// crease export: the league as CSV, JSON or a workbook, on standard output or into a file.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/csv.h"
#include "commands/file_io.h"
#include "commands/json.h"
#include "commands/league.h"
#include "commands/xlsx.h"
#include "data/files.h"
#include "data/io.h"
#include "data/platform.h"

namespace {

constexpr const char* PROGRAM = "crease export";

void print_help() {
    std::fputs(
        "Usage: crease export [OPTION]... [GAME_DIR]\n"
        "Writes the league of the game in GAME_DIR, or in the current directory, to\n"
        "standard output: one row for each of the 16 player slots of each of the 24\n"
        "team slots, with the team's fields repeated on it. Codes are written as the\n"
        "details window's words, names in UTF-8, and the raw and team_raw columns hold\n"
        "every byte of the records in hex. Writing it changes no byte of the game.\n"
        "\n"
        "For a spreadsheet, export a workbook: crease export -o league.xlsx. Its names\n"
        "and codes are Text cells, which a spreadsheet keeps as typed (007, 1/2), its\n"
        "codes have lists of their words, and crease import league.xlsx reads it back.\n"
        "\n"
        "  -f, --format=FORMAT  csv (RFC 4180, the default), json, or xlsx (a workbook);\n"
        "                       -o FILE.xlsx alone picks xlsx\n"
        "  -t, --team=SLOT      only the team in slot SLOT, 1-24\n"
        "  -o, --output=FILE    write to FILE instead, replacing it whole (never one of\n"
        "                       the game's files); a workbook goes to standard output\n"
        "                       only when that is not a terminal\n"
        "      --no-bom         leave out the byte order mark that starts CSV\n"
        "  -h, --help           print this help and exit\n"
        "\n"
        "Exit status: 0 when written, 1 when the output could not be written, 2 for a\n"
        "bad option or game files that cannot be read.\n",
        stdout);
}

// The path with its directory made absolute and free of links, "" when the directory is not
// there.
std::string real_path(const std::string& path) {
    std::string real;
    if (!fs_real_path(dir_part(path).c_str(), real)) return "";
    size_t slash = path.find_last_of(is_path_separator('\\') ? "/\\" : "/");
    return real + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

bool names_workbook(const std::string& path) {
    constexpr size_t SUFFIX = 5;
    return path.size() > SUFFIX && strcasecmp(path.c_str() + path.size() - SUFFIX, ".xlsx") == 0;
}

// The game file that a path names, whether it is there or not, by any name or link that reaches
// it; -1 for none. An export written there would change the game, or make a team of its text.
int game_file_named(const game& g, const std::string& path) {
    file_info info;
    bool there = fs_stat(path.c_str(), info) == 0;
    std::string real = real_path(path);
    for (int file = 0; file < GAME_FILES; ++file) {
        std::string name = game_path(g, file);
        file_info named;
        if (there && fs_stat(name.c_str(), named) == 0 && named.device == info.device &&
            named.node == info.node)
            return file;
        if (!real.empty() && real == real_path(name)) return file;
    }
    return -1;
}

}  // namespace

namespace {

// What the command line asks of an export.
struct export_options {
    std::string format;  // csv, json or xlsx; empty until chosen
    int team = -1;       // the one team slot to export, or -1 for all
    std::string output;  // empty or "-" for standard output
    bool bom = true;
    std::string dir;
};

// Reads the options and operands: -1 when the export is to go on, else the exit status.
int parse_export_options(int argc, char** argv, export_options& o) {
    enum { NO_BOM = 256 };
    static const option LONG_OPTIONS[] = {
        {"format", required_argument, nullptr, 'f'}, {"team", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'}, {"no-bom", no_argument, nullptr, NO_BOM},
        {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0},
    };
    int option_char;
    while ((option_char = next_option(argc, argv, "f:t:o:h", LONG_OPTIONS)) != -1) {
        switch (option_char) {
            case 'f':
                o.format = optarg;
                if (o.format != "csv" && o.format != "json" && o.format != "xlsx")
                    return usage_error(
                        PROGRAM,
                        ("unknown format '" + o.format + "': use csv, json or xlsx").c_str());
                break;
            case 't': {
                char* end = nullptr;
                long slot = std::strtol(optarg, &end, 10);
                if (*optarg == '\0' || *end != '\0' || slot < 1 || slot > TEAM_SLOTS)
                    return usage_error(
                        PROGRAM,
                        (std::string("'") + optarg + "' is not a team slot (1-24)").c_str());
                o.team = static_cast<int>(slot) - 1;
                break;
            }
            case 'o': o.output = optarg; break;
            case NO_BOM: o.bom = false; break;
            case 'h': print_help(); return finish_stdout(PROGRAM);
            default: return usage_error(PROGRAM, nullptr);
        }
    }
    bool to_stdout = o.output.empty() || o.output == "-";
    if (o.format.empty()) o.format = !to_stdout && names_workbook(o.output) ? "xlsx" : "csv";
    if (o.format == "xlsx" && to_stdout && isatty(STDOUT_FILENO) != 0) {
        complain(PROGRAM,
                 "a workbook is not text: give -o FILE.xlsx, or send standard output to a file");
        return EXIT_USAGE;
    }
    if (!game_dir_operand(PROGRAM, argc, argv, optind, o.dir)) return EXIT_USAGE;
    return -1;
}

// Writes the export to the output it names; its exit status. A device or a pipe named as the
// output is written as it is; a file is replaced whole, so that a failed export leaves the old
// one.
int write_output(const std::string& output, const std::string& text) {
    std::string error;
    if (output.empty() || output == "-") {
        if (!write_all(STDOUT_FILENO, text, error)) {
            complain(PROGRAM, "cannot write the export: " + error);
            return 1;
        }
        return 0;
    }
    file_info info;
    if (fs_stat(output.c_str(), info) == 0 && info.kind != file_kind::regular &&
        info.kind != file_kind::directory) {
        int fd = fs_open(output.c_str(), OPEN_WRITE);
        bool ok = fd >= 0 && write_all(fd, text, error);
        if (fd < 0) error = std::strerror(errno);
        if (fd >= 0 && fs_close(fd) != 0 && ok) {
            error = std::strerror(errno);
            ok = false;
        }
        if (!ok) {
            complain(PROGRAM, "cannot write " + output + ": " + error);
            return 1;
        }
        return 0;
    }
    std::vector<unsigned char> bytes(text.begin(), text.end());
    if (!replace_file(output, bytes, error)) {
        complain(PROGRAM, "cannot write " + output + ": " + error);
        return 1;
    }
    return 0;
}

}  // namespace

int export_command(int argc, char** argv) {
    export_options o;
    if (int status = parse_export_options(argc, argv, o); status >= 0) return status;
    game g;
    if (!load_game_files(PROGRAM, o.dir, g)) return EXIT_USAGE;
    if (!o.output.empty() && o.output != "-") {
        int file = game_file_named(g, o.output);
        if (file >= 0) {
            std::string name = game_path(g, file);
            complain(PROGRAM, "will not write the export over the game file " + name +
                                  (o.output == name ? "" : " (" + o.output + ")"));
            return EXIT_USAGE;
        }
    }

    std::vector<output_row> rows = export_rows(g, o.team);
    std::string text;
    if (o.format == "xlsx") {
        std::string error;
        if (!league_xlsx(rows, text, error)) {
            complain(PROGRAM, error);
            return 1;
        }
    } else {
        text = o.format == "json" ? league_json(rows) : league_csv(rows, o.bom);
    }
    return write_output(o.output, text);
}
