// crease restore: lists the backup runs, or puts the files of one back.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/backups.h"
#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/file_io.h"
#include "data/backup.h"

namespace {

constexpr const char* PROGRAM = "crease restore";

void print_help() {
    std::fputs(
        "Usage: crease restore [OPTION]... [RUN] [GAME_DIR]\n"
        "Puts back the game's files as backup run RUN holds them, the newest run when\n"
        "none is named: each file that the run copied is written back whole, and each\n"
        "file that the run recorded as absent (one that was made after it) is removed.\n"
        "The present state is backed up first, as a run of its own, so that a restore\n"
        "can itself be undone. The runs are the folders of GAME_DIR/.crease/backups/,\n"
        "made by the editor and by crease import; RUN is a folder's name, such as\n"
        "20261222-073015. A game directory named like a run is given as ./NAME.\n"
        "\n"
        "  -l, --list       list the runs, oldest first, with the files of each\n"
        "  -n, --dry-run    print what would be put back, and write nothing\n"
        "      --no-backup  take no backup of the present state first\n"
        "  -h, --help       print this help and exit\n"
        "\n"
        "Exit status: 0 when done, 1 when there is no such run or a file could not be\n"
        "put back (the game's files are then as they were), 2 for a bad option.\n",
        stdout);
}

// The game file at a path inside the game directory, or -1: a run puts back nothing else.
int game_file_at(const game& g, const std::string& path) {
    for (int file = 0; file < GAME_FILES; ++file)
        if (g.files[file].name == path) return file;
    return -1;
}

int list(const std::string& dir) {
    std::vector<std::string> runs;
    std::string error;
    if (!list_runs(dir, runs, error)) {
        complain(PROGRAM, error);
        return 1;
    }
    if (runs.empty()) {
        complain(PROGRAM,
                 "no backups in " + run_folder(dir, "").substr(0, run_folder(dir, "").size() - 1));
        return 0;
    }
    for (const std::string& run : runs) {
        std::vector<backup_item> items;
        std::string line = run;
        if (!read_manifest(dir, run, items, error)) {
            line += "  (" + error + ")";
        } else {
            for (size_t i = 0; i < items.size(); ++i)
                line +=
                    (i == 0 ? "  " : ", ") + items[i].path + (items[i].absent ? " (absent)" : "");
        }
        std::printf("%s\n", line.c_str());
    }
    return finish_stdout(PROGRAM);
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

    std::vector<std::string> runs;
    std::string error;
    if (!list_runs(dir, runs, error)) {
        complain(PROGRAM, error + "; nothing put back");
        return 1;
    }
    if (runs.empty()) {
        complain(PROGRAM, "there are no backups to restore");
        return 1;
    }
    if (run.empty()) run = runs.back();
    if (std::find(runs.begin(), runs.end(), run) == runs.end()) {
        complain(PROGRAM, "there is no backup run " + run + "; crease restore --list lists them");
        return 1;
    }
    std::string folder = run_folder(dir, run);
    std::vector<backup_item> items;
    if (!read_manifest(dir, run, items, error)) {
        complain(PROGRAM, error);
        return 1;
    }

    // Everything is read and checked before anything is written.
    game g;
    if (!load_game(dir, g, error)) {
        complain(PROGRAM, error);
        return EXIT_USAGE;
    }
    // What each file of the run becomes: its copy's bytes, or absent.
    struct put_back {
        int file;
        bool absent;
        std::vector<unsigned char> bytes;
    };
    std::vector<put_back> changes;
    for (const backup_item& item : items) {
        int file = game_file_at(g, item.path);
        if (file < 0) {
            complain(PROGRAM, folder + " names " + item.path + ", which is no game file");
            return 1;
        }
        std::vector<unsigned char> bytes;
        if (!item.absent) {
            read_result result = read_whole_file(folder + "/" + item.path, bytes, error);
            if (result != read_result::done) {
                complain(PROGRAM,
                         "cannot read " + folder + "/" + item.path + ": " +
                             (result == read_result::absent ? "No such file or directory" : error));
                return 1;
            }
        }
        // A file that is already as the run holds it needs nothing.
        const game_file& now = g.files[file];
        if (now.present == !item.absent && now.bytes == bytes) continue;
        changes.push_back({file, item.absent, bytes});
        if (dry_run)
            std::printf(
                "%s: %s\n", game_path(g, file).c_str(),
                item.absent ? "remove" : (now.present ? "put back" : "put back (absent now)"));
    }
    if (changes.empty()) {
        complain(PROGRAM, "the files are as " + run + " holds them already");
        return 0;
    }
    if (dry_run) return finish_stdout(PROGRAM);

    std::string before_folder;
    std::vector<std::string> paths;
    for (const put_back& change : changes) paths.push_back(g.files[change.file].name);
    if (backup && !take_backup(dir, paths, before_folder, error)) {
        complain(PROGRAM, error + "; nothing put back");
        return 1;
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        const put_back& change = changes[i];
        std::string path = game_path(g, change.file);
        bool ok =
            change.absent ? remove_file(path, error) : replace_file(path, change.bytes, error);
        if (ok) continue;
        complain(PROGRAM, "cannot put back " + path + ": " + error);
        // Back to the state before, from what was read of it, the failed file included.
        for (size_t j = 0; j <= i; ++j) {
            const game_file& f = g.files[changes[j].file];
            std::string undo_error;
            bool undone = f.present
                              ? replace_file(game_path(g, changes[j].file), f.bytes, undo_error)
                              : remove_file(game_path(g, changes[j].file), undo_error);
            if (!undone)
                complain(PROGRAM, "cannot put " + game_path(g, changes[j].file) +
                                      " as it was: " + undo_error);
        }
        return 1;
    }
    complain(PROGRAM,
             "put back " + run + ": " + std::to_string(changes.size()) +
                 (changes.size() == 1 ? " file" : " files") +
                 (before_folder.empty() ? "" : "; the state before is in " + before_folder));
    return 0;
}
