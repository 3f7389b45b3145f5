// crease check: looks for damage in the game's files, and changes nothing.
#include <cstdio>
#include <string>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/findings.h"
#include "console/translate.h"

namespace {

// Reads a game's files, prints what check_game finds in them and turns the number of findings into
// the exit status. The options are read first, then the directory operand, and then the files are
// loaded; with --verbose the layout lines come before the findings. Standard output is finished
// before the status is chosen, and messages about the run itself go to standard error under the
// name held here.
constexpr const char* PROGRAM = "crease check";

void print_help() {
    std::fputs(
        "Usage: crease check [OPTION]... [GAME_DIR]\n"
        "Looks for damage in the game's files in GAME_DIR, or in the current directory,\n"
        "and changes nothing. Each finding is one line on standard output:\n"
        "\n"
        "  FILE:OFFSET: slot S player P: what\n"
        "\n"
        "It looks for a file that ends inside a record, a main file short enough to be\n"
        "read in the single-team layout, a file in that layout that goes on after its\n"
        "last player slot, and codes out of range (a fielding position above 12, a skill\n"
        "above 10, an emblem above 15, bowling bits of no bowling type).\n"
        "\n"
        "Bytes after a name's or an abbreviation's zero byte that are not zero are no\n"
        "finding: the editor and import leave them where a name gets shorter, and the\n"
        "game reads none of them. --verbose lists them as notes:\n"
        "\n"
        "  FILE:OFFSET: note: slot S player P: what\n"
        "\n"
        "  -v, --verbose  also tell each file's length and layout, and the notes\n"
        "  -h, --help     print this help and exit\n"
        "\n"
        "Exit status: 0 when the files are clean (notes or not), 1 when there are\n"
        "findings, 2 when the files cannot be read or the findings cannot be written.\n",
        stdout);
}

}  // namespace

int check_command(int argc, char** argv) {
    static const option LONG_OPTIONS[] = {
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    bool verbose = false;
    int option_char;
    // The loop must run to its end before optind is used below, as only then does it point at the
    // first operand. -h returns at once, so options after it are not looked at.
    while ((option_char = next_option(argc, argv, "vh", LONG_OPTIONS)) != -1) {
        switch (option_char) {
            case 'v': verbose = true; break;
            // The status comes from finish_stdout, so help that could not be written does not end
            // as a success.
            case 'h': print_help(); return finish_stdout(PROGRAM);
            default: return usage_error(PROGRAM, nullptr);
        }
    }
    std::string dir;
    if (!game_dir_operand(PROGRAM, argc, argv, optind, dir)) return EXIT_USAGE;
    game g;
    if (!load_game_files(PROGRAM, dir, g)) return EXIT_USAGE;
    // A load can succeed with files absent, so the first file is tested on its own. The others may
    // be missing, and the layout lines below pass over them.
    if (!g.files[0].present) {
        complain(PROGRAM, "cannot read " + game_path(g, 0) + ": No such file or directory");
        return EXIT_USAGE;
    }

    if (verbose)
        for (int file = 0; file < GAME_FILES; ++file)
            if (g.files[file].present)
                std::printf("%s\n", escaped_text(layout_line(g, file)).c_str());
    size_t count = 0;
    for (const finding& f : check_game(g)) {
        if (f.note && !verbose) continue;
        // Notes are printed but not counted: two findings and three notes print five lines with
        // --verbose and two without, and the status is 1 both times.
        count += f.note ? 0 : 1;
        std::string where = f.where.empty() ? "" : f.where + ": ";
        std::printf("%s:%zu: %s%s%s\n", escaped_text(game_path(g, f.file)).c_str(), f.offset,
                    f.note ? "note: " : "", where.c_str(), f.what.c_str());
    }
    // This comes before the count is judged, because findings that could not be written must give
    // 2, not 0 or 1.
    if (finish_stdout(PROGRAM) != 0) return EXIT_USAGE;
    // The total goes to standard error, which keeps it out of the lines that another program may
    // read from standard output.
    if (count != 0)
        std::fprintf(stderr, "%s: %zu finding%s\n", PROGRAM, count, count == 1 ? "" : "s");
    return count == 0 ? 0 : 1;
}
