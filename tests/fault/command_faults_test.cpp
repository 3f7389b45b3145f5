// Every system call of crease import and crease restore failed in turn, in process, through the
// same seam as the editor's saves: once with a real error, once interrupted, once short, and
// from there on for good. Whatever fails, the command ends non-zero and says so on standard
// error; a fault that strikes once leaves the game's files all as they were (the command puts
// back what it had written), and one that never ends leaves each file whole, old or new; every
// backup holds the bytes its file had; no descriptor is left open. FAULT_DEBUG=1 lists the calls
// of each case's clean run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "fault/checks.h"
#include "fault/fault.h"
#include "support/invariants.h"
#include "support/memory_dir.h"

namespace {

// The game directory inside the case's directory, beside the file to import.
std::string game_of(const memory_dir& dir) {
    return dir.file("game");
}

// Standard error caught in a file while a command runs in this process.
class caught_stderr {
   public:
    explicit caught_stderr(std::string file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int caught = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(caught, STDERR_FILENO);
        close(caught);
    }
    ~caught_stderr() { text(); }
    caught_stderr(const caught_stderr&) = delete;
    caught_stderr& operator=(const caught_stderr&) = delete;

    // Puts standard error back, and gives what was caught.
    std::string text() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

   private:
    std::string file_;
    int saved_ = -1;
};

// Runs a command in this process, as main would.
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

// The import: a player renamed and rated in the main file and in custom team 1, and custom team
// 5, which is not there yet, made with one player.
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

struct command_case {
    const char* name;
    // Makes the game and whatever the command reads, unfailed.
    std::function<void(const memory_dir& dir)> setup;
    std::function<std::vector<std::string>(const memory_dir& dir)> args;
};

void PrintTo(const command_case& c, std::ostream* out) {
    *out << c.name;
}

// Every file of the game directory outside the backups, with its bytes.
std::map<std::string, std::string> game_contents(const std::string& game) {
    std::map<std::string, std::string> files;
    for (const auto& [path, entry] : snapshot(game)) {
        if (path.rfind(".crease", 0) == 0 || !S_ISREG(entry.mode)) continue;
        files[path] = std::string(entry.content.begin(), entry.content.end());
    }
    return files;
}

// The backup runs there are.
std::set<std::string> runs_of(const std::string& game) {
    std::set<std::string> runs;
    std::error_code ignored;
    for (const auto& run :
         std::filesystem::directory_iterator(game + "/.crease/backups", ignored)) {
        runs.insert(run.path().filename().string());
    }
    return runs;
}

struct command_outcome {
    int status = 0;
    std::string err;
    dir_state before;  // the data files just before the command
    std::map<std::string, std::string> contents_before;
    std::map<std::string, std::string> contents;
    dir_state files;
    std::string backups;  // what is wrong with the runs that the command made
    bool old_runs_kept = true;
    int descriptors_before = 0;
    int descriptors_after = 0;
    std::vector<std::string> calls;
    bool injected = false;
};

command_outcome run_case(const command_case& c, fault_plan plan) {
    memory_dir dir;
    c.setup(dir);
    const std::string game = game_of(dir);
    command_outcome result;
    result.before = data_files(game);
    result.contents_before = game_contents(game);
    const std::set<std::string> runs_before = runs_of(game);
    const dir_state backups_before = snapshot(game + "/.crease");
    std::vector<std::string> args = c.args(dir);
    {
        // The command's own calls only: catching its standard error is done unfailed.
        caught_stderr err(dir.file("err"));
        result.descriptors_before = open_descriptors();
        fault_arm(plan);
        result.status = run_in_process(args);
        fault_disarm();
        result.descriptors_after = open_descriptors();
        result.err = err.text();
    }
    result.calls = fault_calls();
    result.injected = fault_injected();

    result.files = data_files(game);
    result.contents = game_contents(game);
    std::set<std::string> skip = runs_before;
    result.backups = broken_backups(game, result.before, skip);
    // The runs that were there before are as they were.
    const dir_state backups_after = snapshot(game + "/.crease");
    for (const auto& [path, entry] : backups_before) {
        auto found = backups_after.find(path);
        if (S_ISREG(entry.mode) &&
            (found == backups_after.end() || found->second.content != entry.content)) {
            result.old_runs_kept = false;
        }
    }
    return result;
}

bool is_temporary(const std::string& path) {
    return path.find(".crease-") != std::string::npos;
}

// Each file outside the backups as it was or as the clean run left it, and no other file but
// the temporary ones of a write whose removal failed too; empty when so.
std::string whole_files(const std::map<std::string, std::string>& old_files,
                        const std::map<std::string, std::string>& new_files,
                        const std::map<std::string, std::string>& now) {
    std::string wrong;
    std::set<std::string> paths;
    for (const auto* files : {&old_files, &new_files, &now}) {
        for (const auto& [path, content] : *files) paths.insert(path);
    }
    auto content_of = [](const std::map<std::string, std::string>& files, const std::string& p) {
        auto found = files.find(p);
        return found == files.end() ? std::string("absent") : found->second;
    };
    for (const auto& path : paths) {
        std::string content = content_of(now, path);
        if (content == content_of(old_files, path) || content == content_of(new_files, path)) {
            continue;
        }
        if (is_temporary(path) && content_of(old_files, path) == "absent") continue;
        wrong += path + " holds neither its old nor its new bytes; ";
    }
    return wrong;
}

// Whether standard error tells that the command did not do its work.
bool tells_failure(const std::string& err) {
    for (const char* words : {"cannot", "nothing written", "nothing put back", "error"}) {
        if (err.find(words) != std::string::npos) return true;
    }
    return false;
}

class CommandFaults : public ::testing::TestWithParam<command_case> {};

TEST_P(CommandFaults, EveryCallFailedLeavesTheFilesWholeAndIsTold) {
    const command_case& c = GetParam();
    const command_outcome clean = run_case(c, {fault_kind::none, 0});
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_NE(clean.contents, clean.contents_before) << "the command changed nothing";
    ASSERT_EQ(clean.backups, "");
    if (std::getenv("FAULT_DEBUG")) {
        for (const auto& call : clean.calls) std::printf("  %s\n", call.c_str());
    }
    // The seam sees the whole write path: the temporary file made, written, synced and
    // renamed, and the directory synced after.
    for (const char* name : {"mkostemp(", "fchmod(", "write(", "fsync(", "rename(", "close("}) {
        bool seen = false;
        for (const auto& call : clean.calls) seen |= call.rfind(name, 0) == 0;
        EXPECT_TRUE(seen) << "the seam saw no " << name << "...)";
    }

    const int last = static_cast<int>(clean.calls.size());
    int runs = 0;
    for (fault_kind kind :
         {fault_kind::error_once, fault_kind::eintr_once, fault_kind::short_once,
          fault_kind::short_then_error, fault_kind::error_on, fault_kind::short_on}) {
        bool once = kind == fault_kind::error_once || kind == fault_kind::eintr_once ||
                    kind == fault_kind::short_once || kind == fault_kind::short_then_error;
        for (int at = 1; at <= last; ++at) {
            bool shortens = kind == fault_kind::short_once || kind == fault_kind::short_on ||
                            kind == fault_kind::short_then_error;
            if (shortens && !fault_is_write(clean.calls, at)) continue;
            const command_outcome run = run_case(c, {kind, at});
            if (!run.injected) continue;
            ++runs;
            std::string call = at <= static_cast<int>(run.calls.size()) ? run.calls[at - 1] : "?";
            std::string where = std::string("call ") + std::to_string(at) + ", " + call + ", " +
                                kind_name(kind) + "; standard error:\n" + run.err;
            if (run.status == 0) {
                // A fault that the command could take up or do without: the work is all done.
                EXPECT_EQ(run.contents, clean.contents) << where << "ended 0, but not done";
            } else {
                EXPECT_TRUE(tells_failure(run.err)) << where << "ended " << run.status;
                if (once) {
                    // Everything it had written is put back, and nothing is left behind.
                    EXPECT_EQ(run.contents, run.contents_before)
                        << where << whole_files(run.contents_before, clean.contents, run.contents);
                } else {
                    EXPECT_EQ(whole_files(run.contents_before, clean.contents, run.contents), "")
                        << where;
                }
            }
            // No other program runs here: a failed call is not to be told as one.
            EXPECT_EQ(run.err.find("another program"), std::string::npos) << where;
            EXPECT_EQ(run.backups, "") << where;
            EXPECT_TRUE(run.old_runs_kept) << where << "an older backup run changed";
            EXPECT_EQ(run.descriptors_after, run.descriptors_before) << where << "a leak";
            if (testing::Test::HasFailure()) return;
        }
    }
    std::printf("[ figures  ] %s: %d calls, %d failed runs\n", c.name, last, runs);
}

std::vector<command_case> cases() {
    std::vector<command_case> all;
    all.push_back(
        {"Import", league_and_import_file, [](const memory_dir& dir) {
             return std::vector<std::string>{"import", dir.file("edit.csv"), game_of(dir)};
         }});
    // The restore of that import: two files put back and the made one removed.
    all.push_back({"RestoreAnImport",
                   [](const memory_dir& dir) {
                       league_and_import_file(dir);
                       if (run_quietly({"import", dir.file("edit.csv"), game_of(dir)}, dir) != 0) {
                           throw std::runtime_error("the import before the restore failed");
                       }
                   },
                   [](const memory_dir& dir) {
                       return std::vector<std::string>{"restore", game_of(dir)};
                   }});
    return all;
}

std::string case_name(const ::testing::TestParamInfo<command_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandFaults, ::testing::ValuesIn(cases()), case_name);

}  // namespace
