// The commands run in process or in a child process for the command fault tests, and what those
// tests look at in a game directory.
#include "fault/command_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "commands/commands.h"
#include "commands/run_program.h"
#include "fault/checks.h"

// Runs commands through run_command in this process or in a forked child, or through crease, and
// hands back their exit status and standard error. caught_stderr points descriptor 2 at a file
// until text() or the destructor restores it, so run_quietly needs no more than one on its stack.
// The remaining functions turn a game directory into maps, sets and strings, which a test takes
// before and after a command and compares; those that describe a problem in words return an empty
// string when there is none.
caught_stderr::caught_stderr(std::string file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    // The descriptor that dup2 makes does not carry O_CLOEXEC, so a program started meanwhile
    // still inherits the caught standard error, but not this extra descriptor.
    int caught = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(caught, STDERR_FILENO);
    close(caught);
}

caught_stderr::~caught_stderr() {
    text();
}

std::string caught_stderr::text() {
    // A saved_ of -1 means standard error is already back, so a second call, or the destructor
    // after a call, only reads the file again. Output written after the first call is no longer
    // caught.
    if (saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// args is a copy because argv points into its strings and run_command gets them writable. The
// closing null is not counted: {"restore", game} gives a count of 2 and three pointers, with
// "restore" itself as argv[0].
int run_in_process(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run_command(static_cast<int>(args.size()), argv.data());
}

int run_quietly(const std::vector<std::string>& args, const memory_dir& dir) {
    caught_stderr err(dir.file("setup-err"));
    return run_in_process(args);
}

child_result run_in_child(const std::vector<std::string>& args, const memory_dir& dir,
                          const std::function<void()>& arm) {
    const std::string err_file = dir.file("child-err");
    const std::string out_file = dir.file("child-out");
    // Text still buffered at the fork would exist in both processes, and the child's own flush
    // would write it a second time, into the child's files.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(err, STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        close(err);
        close(out);
        // This runs after the fork, so whatever arm sets in memory changes the child's copy and
        // leaves the parent's as it was.
        if (arm) arm();
        int status = run_in_process(args);
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips the exit handlers and static destructors inherited from the test program. It
        // does not flush stdio either, hence the two flushes before it. The parent sees the low 8
        // bits of status.
        _exit(status);
    }
    child_result result;
    if (pid < 0) return result;
    int status = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // WNOHANG returns 0 while the child runs, which lets the loop check the time bound. After
        // a kill the blocking waitpid reaps the child, and the result keeps exited false and
        // signal 0, so only err tells of the timeout.
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (std::chrono::steady_clock::now() > bound) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.err = "(the child was still running after 60 seconds, and was killed)\n";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::ifstream in(err_file, std::ios::binary);
    result.err = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return result;
}

std::string game_of(const memory_dir& dir) {
    return dir.file("game");
}

const char* const IMPORT_CSV =
    "team_slot,player_slot,team_name,name,batting\r\n"
    "1,2,,Renamed Player,9\r\n"
    "9,3,,Custom Renamed,4\r\n"
    "13,1,Created,Newcomer,5\r\n";

void league_and_import_file(const memory_dir& dir) {
    std::filesystem::create_directory(game_of(dir));
    league_and_one_custom(game_of(dir));
    std::ofstream(dir.file("edit.csv"), std::ios::binary) << IMPORT_CSV;
}

std::map<std::string, std::string> game_contents(const std::string& game) {
    std::map<std::string, std::string> files;
    for (const auto& [path, entry] : snapshot(game)) {
        // The prefix also skips names such as .crease-x at the top of the game directory;
        // leftovers reports those.
        if (path.rfind(".crease", 0) == 0 || !S_ISREG(entry.mode)) continue;
        files[path] = std::string(entry.content.begin(), entry.content.end());
    }
    return files;
}

std::set<std::string> runs_of(const std::string& game) {
    std::set<std::string> runs;
    // With an error code a missing backups directory gives an empty set instead of an exception.
    std::error_code ignored;
    for (const auto& run :
         std::filesystem::directory_iterator(game + "/.crease/backups", ignored)) {
        runs.insert(run.path().filename().string());
    }
    return runs;
}

bool has_journal(const std::string& game) {
    struct stat info {};
    return lstat((game + "/.crease/journal").c_str(), &info) == 0;
}

std::string leftovers(const std::string& game) {
    std::string left;
    for (const auto& [path, entry] : snapshot(game, false)) {
        if (path == ".crease/journal" || path == ".crease/journal.new" ||
            path.find(".crease-") != std::string::npos) {
            left += path + " was left; ";
        }
    }
    return left;
}

std::string older_runs_changed(const dir_state& backups_before, const std::string& game) {
    std::string changed;
    const dir_state after = snapshot(game + "/.crease/backups");
    // Only paths from before are visited, so a run added since then is not reported.
    for (const auto& [path, entry] : backups_before) {
        auto found = after.find(path);
        if (!S_ISREG(entry.mode)) continue;
        if (found == after.end()) {
            changed += "the older backup " + path + " is gone; ";
        } else if (found->second.content != entry.content) {
            changed += "the older backup " + path + " changed; ";
        }
    }
    return changed;
}

bool tells_failure(const std::string& err) {
    for (const char* words : {"cannot", "nothing written", "nothing put back", "error"}) {
        if (err.find(words) != std::string::npos) return true;
    }
    return false;
}

bool says_cannot_put_back(const std::string& err) {
    return err.find("cannot put back") != std::string::npos;
}

bool says_recovered(const std::string& err) {
    return err.find("put back an interrupted") != std::string::npos;
}

next_start start_again(const std::string& game) {
    program_result r = crease({"check", game});
    return {r.status, r.out, r.err};
}

const std::vector<next_way>& next_ways() {
    static const std::vector<next_way> ways = {
        {"crease check", start_again},
        {"crease export",
         [](const std::string& game) {
             // The export lands beside the game directory, so it adds nothing to game_contents.
             program_result r = crease({"export", "-o", game + "/../export.csv", game});
             return next_start{r.status, r.out, r.err};
         }},
        {"crease restore --list",
         [](const std::string& game) {
             program_result r = crease({"restore", "--list", game});
             return next_start{r.status, r.out, r.err};
         }},
        // The editor puts an interrupted change back before it even looks for its terminal:
        // without one, that is all it does.
        {"the editor's start",
         [](const std::string& game) {
             program_result r = crease({game});
             return next_start{r.status, r.out, r.err};
         }},
    };
    return ways;
}

std::string differences(const std::map<std::string, std::string>& expected,
                        const std::map<std::string, std::string>& actual) {
    std::string words;
    // The union of both sides' paths, so that a file on one side only is visited too.
    std::set<std::string> paths;
    for (const auto* files : {&expected, &actual}) {
        for (const auto& [path, content] : *files) paths.insert(path);
    }
    for (const std::string& path : paths) {
        auto want = expected.find(path);
        auto got = actual.find(path);
        if (want == expected.end()) {
            words += path + " is there, but should not be; ";
        } else if (got == actual.end()) {
            words += path + " is missing; ";
        } else if (want->second != got->second) {
            // Counts from 0 and stops at the end of the shorter content: "abcd" against "abXd"
            // gives 2, "abc" against "abcde" gives 3.
            size_t at = 0;
            while (at < want->second.size() && at < got->second.size() &&
                   want->second[at] == got->second[at])
                ++at;
            words += path + " differs from byte " + std::to_string(at) + "; ";
        }
    }
    return words;
}
