// The crease program: the command line, then the editor on the terminal or one of the commands.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "console/terminal.h"
#include "data/platform.h"
#include "editor/editor.h"

namespace {

void print_usage(FILE* out) {
    std::fputs(
        "Usage: crease [OPTION]... [GAME_DIR]\n"
        "  or:  crease COMMAND [OPTION]... [GAME_DIR]\n"
        "\n"
        "Edits the teams and players of the cricket game whose files are in GAME_DIR,\n"
        "or in the current directory: the inbuilt teams in stat.qvd and the custom\n"
        "teams in team/team1.tm to team/team16.tm. Every change is written to its file\n"
        "at once, after a copy of the file as it was is kept in\n"
        "GAME_DIR/.crease/backups/. A game directory named like a command is given as\n"
        "./NAME.\n"
        "The terminal must be at least 80 x 24 (row 24 of the screen is never used).\n"
        "\n"
        "Commands (each has its own --help):\n"
        "  export     write the league as CSV or JSON, to standard output or a file\n"
        "  import     apply a CSV or JSON file made by export, all or nothing\n"
        "  check      look for damage in the game's files\n"
        "  restore    list the backups, or put the files of one back\n"
        "\n"
        "Options:\n"
        "      --new        open the editor in a directory that holds no game files yet,\n"
        "                   to start a league there\n"
        "      --no-backup  keep no backup copies in this run\n"
        "  -h, --help       print this help and exit\n"
        "  -V, --version    print the version and exit\n"
        "\n"
        "Keys:\n",
        out);
    std::fputs(key_help_text().c_str(), out);
}

void print_version() {
    std::printf(
        "crease %s\n"
        "Copyright (C) 2026 the Crease authors.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n",
        CREASE_VERSION);
}

// Changes into the game directory; false, with a message, when it cannot be used.
bool enter_game_dir(const char* dir) {
    int listing = fs_open(dir, OPEN_DIRECTORY);
    if (listing < 0 || fs_change_dir(dir) != 0) {
        int error = errno;
        if (listing >= 0) fs_close(listing);
        std::fprintf(stderr, "crease: cannot use the game directory %s: %s\n",
                     escaped_text(dir).c_str(), std::strerror(error));
        return false;
    }
    fs_close(listing);
    return true;
}

// Tells what the run leaves behind, after the terminal is given back: each change that was
// not saved, on standard error, and where the backups are, on out. A crash after this does
// not tell it again.
void tell_report(const run_report& report, FILE* out) {
    std::fputs(unsaved_lines(report).c_str(), stderr);
    std::fputs(backups_line(report).c_str(), out);
    terminal_on_crash("", 0);
}

// After a signal, everything goes to standard error: standard output may be the closed
// terminal.
void tell_report_on_quit(void* report) {
    tell_report(*static_cast<const run_report*>(report), stderr);
}

// Whether the current directory holds the game's files, or either of them: stat.qvd or team/.
// What cannot be looked at counts as there, for the editor to tell.
bool holds_game_files() {
    file_info info;
    for (const char* name : {"stat.qvd", "team"}) {
        if (fs_lstat(name, info) == 0 || (errno != ENOENT && errno != ENOTDIR)) return true;
    }
    return false;
}

int run_editor(const editor_options& options) {
    // An interrupted import or restore is put back before the editor shows anything.
    if (!recover_first("crease", "")) return EXIT_USAGE;
    std::string error;
    if (!terminal_open(error)) {
        std::fprintf(stderr, "crease: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    int status = EXIT_DONE;
    run_report report;
    terminal_on_quit(tell_report_on_quit, &report);
    // A crash tells the same list as a signal to quit, from the text the editor keeps ready.
    report.on_change = terminal_on_crash;
    try {
        status = editor_main(options, report);
    } catch (const std::exception& failure) {
        terminal_close(false);
        std::fprintf(stderr, "crease: %s\n", failure.what());
        tell_report(report, stderr);
        return 1;
    }
    terminal_close(status == EXIT_DONE);
    tell_report(report, stdout);
    if (status == EXIT_NO_MEMORY) std::fputs("crease: out of memory\n", stderr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The locale's character set, for the messages that show what the user gave and for the
    // terminal; nothing else of the locale is taken.
    charset_choose(charset_from_locale_name());
    argument_list arguments;
    take_arguments(arguments, argc, argv);
    enum { NO_BACKUP = 256, NEW_LEAGUE };
    static const option LONG_OPTIONS[] = {
        {"no-backup", no_argument, nullptr, NO_BACKUP},
        {"new", no_argument, nullptr, NEW_LEAGUE},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // Messages name the program as it is known, not by the path it was run from.
    static char program[] = "crease";
    argv[0] = program;
    editor_options options;
    bool new_league = false;
    // "+": the options end at the first operand, which may be a command with options of its own.
    int option_char;
    while ((option_char = next_option(argc, argv, "+hV", LONG_OPTIONS)) != -1) {
        switch (option_char) {
            case NO_BACKUP: options.backups = false; break;
            case NEW_LEAGUE: new_league = true; break;
            case 'h': print_usage(stdout); return finish_stdout("crease");
            case 'V': print_version(); return finish_stdout("crease");
            default: return usage_error("crease", nullptr);
        }
    }

    if (optind < argc && is_command(argv[optind])) {
        if (!options.backups) return usage_error("crease", "give --no-backup after the command");
        if (new_league) return usage_error("crease", "--new is for the editor, not a command");
        return run_command(argc - optind, argv + optind);
    }
    if (argc - optind > 1) return usage_error("crease", "only one game directory can be given");
    if (optind < argc && !enter_game_dir(argv[optind])) return EXIT_USAGE;
    // A directory without the game's files is most likely not the one meant: the editor would
    // start a league there at the first change.
    if (!new_league && !holds_game_files()) {
        std::string dir = optind < argc ? argv[optind] : ".";
        std::fprintf(stderr,
                     "crease: %s holds no game files (stat.qvd, team/); run it in the game's "
                     "directory, or pass --new to start a league here\n",
                     dir == "." ? "the current directory" : escaped_text(dir).c_str());
        return EXIT_USAGE;
    }
    return run_editor(options);
}
