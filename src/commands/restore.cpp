// crease restore: lists the backup runs, or puts the files of one back.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/apply.h"
#include "commands/command_line.h"
#include "commands/commands.h"
#include "console/translate.h"
#include "data/backup.h"

namespace {

constexpr const char* PROGRAM = "crease restore";

void print_help() {
    std::fputs(
        "Usage: crease restore [OPTION]... [RUN] [GAME_DIR]\n"
        "Puts back the game's files as backup run RUN holds them, the newest run when\n"
        "none is named: each file that the run copied gets the copy's bytes, written in\n"
        "place, and each file that the run recorded as absent (one that was made after\n"
        "it) is removed, all in one step that is taken back whole if it fails.\n"
        "The present state is backed up first, as a run of its own, so that a restore\n"
        "can itself be undone. The runs are the folders of GAME_DIR/.crease/backups/,\n"
        "made by the editor and by crease import; RUN is a folder's name, such as\n"
        "20261222-073015. A game directory named like a run is given as ./NAME.\n"
        "\n"
        "  -l, --list       list the runs, oldest first, with what made each (the\n"
        "                   editor, an import, or a restore, before it put a run back)\n"
        "                   and its files\n"
        "  -n, --dry-run    print what would be put back, and write nothing\n"
        "      --no-backup  take no backup of the present state first\n"
        "  -h, --help       print this help and exit\n"
        "\n"
        "Exit status: 0 when done, 1 when there is no such run or a file could not be\n"
        "put back (the game's files are then as they were), 2 for a bad option.\n",
        stdout);
}

// The path of a run's folder, for messages: GAME_DIR/.crease/backups/RUN.
std::string run_path(const std::string& dir, const std::string& run) {
    std::string folder = std::string(BACKUP_DIR) + (run.empty() ? "" : "/" + run);
    return dir.empty() ? folder : (dir.back() == '/' ? dir : dir + "/") + folder;
}

// The game file at a path inside the game directory, or -1: a run puts back nothing else.
int game_file_at(const std::string& path) {
    for (int file = 0; file < GAME_FILES; ++file)
        if (game_file_name(file) == path) return file;
    return -1;
}

// What made a run, as the list tells it.
std::string made_by_words(const std::string& made_by) {
    if (made_by == "editor") return "by the editor: ";
    if (made_by == "import") return "by an import: ";
    if (made_by == "restore") return "before a restore: ";
    return "";
}

// Prints a line that may hold bytes of a manifest or of a folder's name: a control byte in them
// must not reach the terminal.
void print_line(const std::string& line) {
    std::printf("%s\n", escaped_text(line).c_str());
}

int list(const std::string& dir) {
    std::vector<std::string> runs;
    if (backup_result listed = backup_list_runs(dir, runs); listed.fault != backup_fault::none) {
        complain(PROGRAM, backup_words(listed));
        return 1;
    }
    if (runs.empty()) {
        complain(PROGRAM, "no backups in " + run_path(dir, ""));
        return 0;
    }
    for (const std::string& run : runs) {
        backup_manifest manifest;
        std::string line = run + "  ";
        if (backup_result read = backup_read_manifest(dir, run, manifest);
            read.fault != backup_fault::none) {
            // Piece by piece: g++ 12 at -O3 warns falsely on "(" + a temporary.
            line += "(";
            line += backup_words(read);
            line += ")";
        } else {
            line += made_by_words(manifest.made_by);
            for (size_t i = 0; i < manifest.items.size(); ++i)
                line += (i == 0 ? "" : ", ") + manifest.items[i].path +
                        (manifest.items[i].absent ? " (absent)" : "");
        }
        print_line(line);
    }
    return finish_stdout(PROGRAM);
}

// The run to put back: the one named, or the newest. False, told, when there is none.
bool choose_run(const std::string& dir, std::string& run) {
    std::vector<std::string> runs;
    if (backup_result listed = backup_list_runs(dir, runs); listed.fault != backup_fault::none) {
        complain(PROGRAM, backup_words(listed) + "; nothing put back");
        return false;
    }
    if (runs.empty()) {
        complain(PROGRAM, "there are no backups to restore");
        return false;
    }
    if (run.empty()) run = runs.back();
    if (std::find(runs.begin(), runs.end(), run) == runs.end()) {
        complain(PROGRAM, "there is no backup run " + run + "; crease restore --list lists them");
        return false;
    }
    return true;
}

// The game as the run holds it, on top of the game as it is: false, told, when the run names
// something that is no game file or a copy that cannot be read.
bool game_of_run(const std::string& dir, const std::string& run, const game& now, game& after) {
    backup_manifest manifest;
    if (backup_result read = backup_read_manifest(dir, run, manifest);
        read.fault != backup_fault::none) {
        complain(PROGRAM, backup_words(read));
        return false;
    }
    after = now;
    for (const backup_item& item : manifest.items) {
        int file = game_file_at(item.path);
        if (file < 0) {
            complain(PROGRAM,
                     run_path(dir, run) + " names " + item.path + ", which is no game file");
            return false;
        }
        game_file& f = after.files[file];
        f.present = !item.absent;
        f.bytes.clear();
        if (item.absent) continue;
        unsigned mode = 0;
        if (backup_result read = backup_read_copy(dir, run, item.path, f.bytes, mode);
            read.fault != backup_fault::none) {
            complain(PROGRAM, backup_words(read) + "; nothing put back");
            return false;
        }
        // A file that is made again gets no more rights than its copy has, and the umask
        // takes its share of those.
        f.mode = mode & 0666;
    }
    return true;
}

// The dry run's lines: what would happen to each file.
void print_plan(const game& now, const game& after) {
    for (int file = 0; file < GAME_FILES; ++file) {
        const game_file& was = now.files[file];
        const game_file& will = after.files[file];
        if (was.present == will.present && was.bytes == will.bytes) continue;
        const char* what =
            !will.present ? "remove" : (was.present ? "put back" : "put back (absent now)");
        print_line(game_path(now, file) + ": " + what);
    }
}

int changed_files(const game& now, const game& after) {
    int count = 0;
    for (int file = 0; file < GAME_FILES; ++file)
        if (now.files[file].present != after.files[file].present ||
            now.files[file].bytes != after.files[file].bytes)
            ++count;
    return count;
}

}  // namespace

int restore_command(int argc, char** argv) {
    enum { NO_BACKUP = 256 };
    static const option LONG_OPTIONS[] = {
        {"list", no_argument, nullptr, 'l'},
        {"dry-run", no_argument, nullptr, 'n'},
        {"no-backup", no_argument, nullptr, NO_BACKUP},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    bool listing = false;
    bool dry_run = false;
    bool backup = true;
    int option_char;
    while ((option_char = next_option(argc, argv, "lnh", LONG_OPTIONS)) != -1) {
        switch (option_char) {
            case 'l': listing = true; break;
            case 'n': dry_run = true; break;
            case NO_BACKUP: backup = false; break;
            case 'h': print_help(); return finish_stdout(PROGRAM);
            default: return usage_error(PROGRAM, nullptr);
        }
    }
    std::string run;
    int first = optind;
    if (first < argc && is_backup_run_name(argv[first])) run = argv[first++];
    if (listing && !run.empty()) return usage_error(PROGRAM, "--list takes no RUN");
    std::string dir;
    if (!game_dir_operand(PROGRAM, argc, argv, first, dir)) return EXIT_USAGE;
    if (listing) return list(dir);
    if (!choose_run(dir, run)) return 1;

    // Everything is read and checked before anything is written.
    game now;
    std::string error;
    if (!load_game(dir, now, error)) {
        complain(PROGRAM, error);
        return EXIT_USAGE;
    }
    game after;
    if (!game_of_run(dir, run, now, after)) return 1;
    int files = changed_files(now, after);
    if (files == 0) {
        complain(PROGRAM, "the files are as " + run + " holds them already");
        return 0;
    }
    if (dry_run) {
        print_plan(now, after);
        return finish_stdout(PROGRAM);
    }
    std::string before_folder;
    int status = write_changes(PROGRAM, now, after, write_kind::restore, backup, before_folder);
    if (status != 0) return status;
    complain(PROGRAM,
             "put back " + run + ": " + std::to_string(files) + (files == 1 ? " file" : " files") +
                 (before_folder.empty() ? "" : "; the state before is in " + before_folder));
    return 0;
}
