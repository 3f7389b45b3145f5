// The crease program: the command line, the terminal, and the editor.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "console/terminal.h"
#include "editor/editor.h"

namespace {

constexpr int EXIT_USAGE = 2;

void print_usage(FILE* out) {
    std::fputs(
        "Usage: crease [--no-backup] [GAME_DIR]\n"
        "       crease --help | --version\n"
        "\n"
        "Edits the teams and players of the cricket game whose files are in GAME_DIR, or in\n"
        "the current directory: the inbuilt teams in stat.qvd and the custom teams in\n"
        "team/team1.tm to team/team16.tm. Every change is written to its file at once,\n"
        "after a copy of the file as it was is kept in GAME_DIR/.crease/backups/.\n"
        "The terminal must be at least 80 x 24 (row 24 of the screen is never used).\n"
        "\n"
        "Options:\n"
        "  --no-backup   keep no backup copies in this run\n"
        "\n"
        "Keys:\n"
        "  Left, Right   move between the team list, player list, player and team details\n"
        "  Up, Down      choose a team, a player or a field\n"
        "  Enter         change the chosen field (names are typed on the bottom line:\n"
        "                Enter keeps the text, Esc leaves the field as it was)\n"
        "  -, +          step the chosen field back or on\n"
        "  u, Ctrl-R     undo the last saved change, redo it\n"
        "  F1, ?         show every key (any key closes the help)\n"
        "  Ctrl-L        draw the whole screen again\n"
        "  Esc           quit\n",
        out);
}

// Changes into the game directory; false, with a message, when it cannot be used.
bool enter_game_dir(const char* dir) {
    DIR* listing = opendir(dir);
    if (listing == nullptr || chdir(dir) != 0) {
        int error = errno;
        if (listing != nullptr) closedir(listing);
        std::fprintf(stderr, "crease: cannot use the game directory %s: %s\n",
                     escaped_text(dir).c_str(), std::strerror(error));
        return false;
    }
    closedir(listing);
    return true;
}

// Tells what the run leaves behind, after the terminal is given back: each change that was
// not saved, on standard error, and where the backups are, on out.
void tell_report(const run_report& report, FILE* out) {
    for (const auto& change : report.unsaved) {
        std::string line = change.why + " (" + change.what + ")";
        std::fprintf(stderr, "crease: %s\n", terminal_text(line.data(), line.size()).c_str());
    }
    if (!report.backups.empty())
        std::fprintf(out, "Backups of this run: %s\n", escaped_text(report.backups).c_str());
}

// After a signal, everything goes to standard error: standard output may be the closed
// terminal.
void tell_report_on_quit(void* report) {
    tell_report(*static_cast<const run_report*>(report), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // The locale's character set, for the messages that show what the user gave.
    std::setlocale(LC_CTYPE, "");
    const char* game_dir = nullptr;
    editor_options options;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && (arg == "--help" || arg == "-h")) {
            print_usage(stdout);
            return 0;
        } else if (!options_done && (arg == "--version" || arg == "-V")) {
            std::printf("crease %s\n", CREASE_VERSION);
            return 0;
        } else if (!options_done && arg == "--no-backup") {
            options.backups = false;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "crease: unknown option %s\n\n", escaped_text(arg).c_str());
            print_usage(stderr);
            return EXIT_USAGE;
        } else if (game_dir == nullptr) {
            game_dir = argv[i];
        } else {
            std::fprintf(stderr, "crease: only one game directory can be given\n\n");
            print_usage(stderr);
            return EXIT_USAGE;
        }
    }
    if (game_dir != nullptr && !enter_game_dir(game_dir)) return EXIT_USAGE;

    std::string error;
    if (!terminal_open(error)) {
        std::fprintf(stderr, "crease: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    int status = EXIT_DONE;
    run_report report;
    terminal_on_quit(tell_report_on_quit, &report);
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
