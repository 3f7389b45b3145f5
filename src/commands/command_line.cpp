// The commands' shared command-line handling, and the choice of command.
#include "commands/command_line.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/commands.h"

namespace {

const char* const COMMAND_NAMES[] = {"export", "import", "check", "restore"};

}  // namespace

bool is_command(const char* word) {
    for (const char* name : COMMAND_NAMES)
        if (std::strcmp(word, name) == 0) return true;
    return false;
}

int run_command(int argc, char** argv) {
    std::string name = argv[0];
    std::string program = "crease " + name;
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    args[0] = program.data();
    start_options();
    if (name == "export") return export_command(argc, args.data());
    if (name == "import") return import_command(argc, args.data());
    if (name == "check") return check_command(argc, args.data());
    return restore_command(argc, args.data());
}

int finish_stdout(const char* program) {
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    int error = errno;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) return 0;
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
    return 1;
}

int usage_error(const char* program, const char* message) {
    if (message != nullptr) std::fprintf(stderr, "%s: %s\n", program, message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return EXIT_USAGE;
}

void start_options() {
    // 0 makes glibc's getopt start again from scratch, forgetting the last parse.
    optind = 0;
    opterr = 1;
}

int next_option(int argc, char** argv, const char* short_options, const option* long_options) {
    return getopt_long(argc, argv, short_options, long_options, nullptr);
}

void complain(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

bool game_dir_operand(const char* program, int argc, char** argv, int first, std::string& dir) {
    if (argc - first > 1) {
        usage_error(program, "only one game directory can be given");
        return false;
    }
    dir = first < argc ? argv[first] : "";
    if (dir.empty()) return true;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        complain(program, "cannot use the game directory " + dir + ": " + std::strerror(errno));
        return false;
    }
    closedir(listing);
    return true;
}

bool load_game_files(const char* program, const std::string& dir, game& g) {
    std::string error;
    if (!load_game(dir, g, error)) {
        complain(program, error);
        return false;
    }
    for (const game_file& file : g.files)
        if (file.present) return true;
    complain(program, (dir.empty() ? std::string("the current directory") : dir) +
                          " holds no game files (stat.qvd, team/team1.tm ... team/team16.tm)");
    return false;
}
