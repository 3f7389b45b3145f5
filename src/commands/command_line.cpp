// The commands' shared command-line handling, and the choice of command.
#include "commands/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "commands/commands.h"
#include "console/translate.h"
#include "data/journal.h"
#include "data/platform.h"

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
    // A file-size limit makes a write fail with EFBIG, which the write path puts right and
    // tells, rather than ending the program half way.
    ignore_size_limit_signal();
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    args[0] = program.data();
    start_options();
    try {
        if (name == "export") return export_command(argc, args.data());
        if (name == "import") return import_command(argc, args.data());
        if (name == "check") return check_command(argc, args.data());
        return restore_command(argc, args.data());
    } catch (const std::bad_alloc&) {
        // Running out of memory is told, not left to abort the program. A change that had
        // begun to write keeps its journal, from which the next command puts the files back.
        std::fputs((program + ": out of memory\n").c_str(), stderr);
        return EXIT_USAGE;
    }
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
    if (message != nullptr) complain(program, message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return EXIT_USAGE;
}

void start_options() {
    // 0 makes glibc's getopt start again from scratch, forgetting the last parse.
    optind = 0;
}

namespace {

// Tells what was wrong with the option that getopt_long just refused, in getopt's own words
// but with the user's bytes made safe to print.
void tell_option_error(const char* program, int result, int argc, char** argv,
                       const option* long_options) {
    // A long option's element is the one just passed; a short option's may still be the
    // current one, in the middle of a cluster. getopt sets optopt to 0 for an unknown or
    // ambiguous long option, and to its value for one given or denied an argument wrongly;
    // a short option's value is never refused in those ways.
    std::string element = optind >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
    std::string name;
    const option* found = nullptr;
    int matches = 0;
    if (element.size() > 2 && element.rfind("--", 0) == 0) {
        name = element.substr(
            2, element.find('=') == std::string::npos ? std::string::npos : element.find('=') - 2);
        for (const option* o = long_options; o->name != nullptr; ++o) {
            if (std::strncmp(o->name, name.c_str(), name.size()) != 0) continue;
            if (o->name == name) {
                found = o;
                matches = 1;
                break;
            }
            found = o;
            ++matches;
        }
    }
    bool long_error = !name.empty() && (optopt == 0 || (matches == 1 && found->val == optopt));
    std::string message;
    if (!long_error) {
        std::string letter(1, static_cast<char>(optopt));
        message = result == ':' ? "option requires an argument -- '" + letter + "'"
                                : "invalid option -- '" + letter + "'";
    } else if (matches == 0) {
        message = "unrecognized option '" + element + "'";
    } else if (matches > 1) {
        message = "option '--" + name + "' is ambiguous";
    } else if (result == ':') {
        message = "option '--" + std::string(found->name) + "' requires an argument";
    } else {
        message = "option '--" + std::string(found->name) + "' doesn't allow an argument";
    }
    complain(program, message);
}

}  // namespace

int next_option(int argc, char** argv, const char* short_options, const option* long_options) {
    // A leading ':' makes getopt quiet and tells a missing argument apart; after any '+'.
    std::string shorts = short_options[0] == '+' ? std::string("+:") + (short_options + 1)
                                                 : std::string(":") + short_options;
    opterr = 0;
    int result = getopt_long(argc, argv, shorts.c_str(), long_options, nullptr);
    if (result == '?' || result == ':') {
        tell_option_error(argv[0], result, argc, argv, long_options);
        return '?';
    }
    return result;
}

void complain(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, escaped_text(message).c_str());
}

bool game_dir_operand(const char* program, int argc, char** argv, int first, std::string& dir) {
    if (argc - first > 1) {
        usage_error(program, "only one game directory can be given");
        return false;
    }
    dir = first < argc ? argv[first] : "";
    if (!dir.empty()) {
        int listing = fs_open(dir.c_str(), OPEN_DIRECTORY);
        if (listing < 0) {
            complain(program, "cannot use the game directory " + dir + ": " + std::strerror(errno));
            return false;
        }
        fs_close(listing);
    }
    return recover_first(program, dir);
}

bool recover_first(const char* program, const std::string& dir) {
    std::string message;
    recovery_state state = recover_journal(dir, message);
    if (state == recovery_state::none) return true;
    std::fprintf(stderr, "crease: %s\n", escaped_text(message).c_str());
    // Until the interrupted change is sorted out, only the commands that read may go on.
    bool reads_only =
        std::strcmp(program, "crease export") == 0 || std::strcmp(program, "crease check") == 0;
    return state == recovery_state::put_back || reads_only;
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
