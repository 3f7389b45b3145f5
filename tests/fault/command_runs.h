// The commands run as the command fault tests run them: in this process as main would, or in a
// child process of their own, with their standard streams caught; and what those tests look at
// in a game directory afterwards.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/invariants.h"
#include "support/memory_dir.h"

// Standard error caught in a file while a command runs in this process.
class caught_stderr {
   public:
    explicit caught_stderr(std::string file);
    ~caught_stderr();
    caught_stderr(const caught_stderr&) = delete;
    caught_stderr& operator=(const caught_stderr&) = delete;

    // Puts standard error back, and gives what was caught.
    std::string text();

   private:
    std::string file_;
    int saved_ = -1;
};

// Runs a command in this process, as main would.
int run_in_process(std::vector<std::string> args);
// The same with standard error thrown away, for a case's setup.
int run_quietly(const std::vector<std::string>& args, const memory_dir& dir);

// How a command run in a child process ended.
struct child_result {
    bool exited = false;  // by _exit or a return, rather than by a signal or the time bound
    int status = -1;      // the exit status when it exited
    int signal = 0;       // the signal that ended it, if one did
    std::string err;      // its standard error
};

// Runs a command in a child process, in process there: arm (in the child, just before the
// command) may arm the fault seam. A child still running after 60 seconds is killed.
child_result run_in_child(const std::vector<std::string>& args, const memory_dir& dir,
                          const std::function<void()>& arm);

// The game directory inside the case's directory, beside the file to import.
std::string game_of(const memory_dir& dir);

// The import: a player renamed and rated in the main file and in custom team 1, and custom team
// 5, which is not there yet, made with one player: three files in one transaction.
extern const char* const IMPORT_CSV;
// The league of checks.h in the game directory, and IMPORT_CSV beside it as edit.csv.
void league_and_import_file(const memory_dir& dir);

// Every regular file of the game directory outside .crease, with its bytes.
std::map<std::string, std::string> game_contents(const std::string& game);
// The names in .crease/backups.
std::set<std::string> runs_of(const std::string& game);
// What a command that has ended may not leave in the game directory: its journal, the journal
// half written, and temporary files beside the game's files; in words, empty when none.
std::string leftovers(const std::string& game);
bool has_journal(const std::string& game);
// Where a regular file of the backups that was there before is gone or changed; empty when none.
std::string older_runs_changed(const dir_state& backups_before, const std::string& game);

// Whether standard error tells that the command did not do its work.
bool tells_failure(const std::string& err);
// Whether it says that what was written could not be put back.
bool says_cannot_put_back(const std::string& err);
// Whether it tells of an interrupted import or restore put back at the start.
bool says_recovered(const std::string& err);

// The next start of crease after a crash or a failure: crease check, run as its own program.
struct next_start {
    int status = -1;
    std::string out;
    std::string err;
};
next_start start_again(const std::string& game);
// The ways crease can start, each as a program of its own: crease check, crease export, crease
// restore --list, and the editor (with no terminal). The first is start_again's.
struct next_way {
    const char* name;
    std::function<next_start(const std::string& game)> run;
};
const std::vector<next_way>& next_ways();

// Which of the two files of each pair of contents differ, in words; empty when they are the same.
std::string differences(const std::map<std::string, std::string>& expected,
                        const std::map<std::string, std::string>& actual);
