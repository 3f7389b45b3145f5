// Every system call of crease import and crease restore failed in turn, in process, through the
// same seam as the editor's saves: once with a real error, once interrupted, once short, and
// from there on for good; then the process crashed at every call; then a signal at every call of
// the write. Whatever fails, the command ends non-zero and says so on standard error; a fault
// that strikes once leaves the game's files all as they were (the command puts back what it had
// written) and no new backup run; one that never ends leaves what the next start of crease puts
// right; after a crash the next start finds every file all old or all new, says so exactly when
// it put something back, and leaves nothing behind, and a journal spoiled after the crash is
// kept and told; every backup holds the bytes its file had; no descriptor is left open.
// FAULT_DEBUG=1 lists the calls of each case's clean run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "commands/run_program.h"
#include "fault/checks.h"
#include "fault/command_runs.h"
#include "fault/fault.h"
#include "support/invariants.h"
#include "support/memory_dir.h"

namespace {

struct command_case {
    const char* name;
    const char* kind;  // as the journal tells it: "import" or "restore"
    // Makes the game and whatever the command reads, unfailed.
    std::function<void(const memory_dir& dir)> setup;
    std::function<std::vector<std::string>(const memory_dir& dir)> args;
};

void PrintTo(const command_case& c, std::ostream* out) {
    *out << c.name;
}

struct command_outcome {
    int status = 0;
    std::string err;
    dir_state before;  // the data files just before the command
    std::map<std::string, std::string> contents_before;
    std::map<std::string, std::string> contents;
    std::string backups;     // what is wrong with the runs that the command made
    std::string older_runs;  // what changed in the runs that were there before
    std::set<std::string> runs_before;
    std::set<std::string> runs_after;
    std::string left;  // journal and temporary files left behind
    bool journal_left = false;
    int descriptors_before = 0;
    int descriptors_after = 0;
    std::vector<std::string> calls;
    bool injected = false;
};

command_outcome run_case(const command_case& c, fault_plan plan, const memory_dir& dir) {
    c.setup(dir);
    const std::string game = game_of(dir);
    command_outcome result;
    result.before = data_files(game);
    result.contents_before = game_contents(game);
    result.runs_before = runs_of(game);
    const dir_state backups_before = snapshot(game + "/.crease/backups");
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

    result.contents = game_contents(game);
    result.backups = broken_backups(game, result.before, result.runs_before);
    result.older_runs = older_runs_changed(backups_before, game);
    result.runs_after = runs_of(game);
    result.left = leftovers(game);
    result.journal_left = has_journal(game);
    return result;
}

command_outcome run_case(const command_case& c, fault_plan plan) {
    memory_dir dir;
    return run_case(c, plan, dir);
}

// The game after the next start of crease.
struct restarted {
    next_start start;
    std::map<std::string, std::string> contents;
    std::string left;
};

restarted start_again_in(const std::string& game, const next_way& way = next_ways()[0]) {
    restarted r;
    r.start = way.run(game);
    r.contents = game_contents(game);
    r.left = leftovers(game);
    return r;
}

// A call's path names a game file, not a file in .crease.
bool names_game_file(const std::string& call) {
    size_t open = call.find('(');
    if (open == std::string::npos || call.find(".crease") != std::string::npos) return false;
    std::string path = call.substr(open + 1, call.size() - open - 2);
    auto ends_with = [&](const std::string& tail) {
        return path.size() >= tail.size() &&
               path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with("stat.qvd")) return true;
    for (int n = 1; n <= 16; ++n) {
        if (ends_with("team/team" + std::to_string(n) + ".tm")) return true;
    }
    return false;
}

bool is_call(const std::string& call, const char* name) {
    return call.rfind(std::string(name) + "(", 0) == 0;
}

class CommandFaults : public ::testing::TestWithParam<command_case> {};

TEST_P(CommandFaults, EveryCallFailedLeavesTheFilesWholeAndIsTold) {
    const command_case& c = GetParam();
    const command_outcome clean = run_case(c, {fault_kind::none, 0});
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_NE(clean.contents, clean.contents_before) << "the command changed nothing";
    ASSERT_EQ(clean.backups, "");
    ASSERT_EQ(clean.left, "");
    ASSERT_EQ(clean.runs_after.size(), clean.runs_before.size() + 1) << "no backup run was made";
    if (std::getenv("FAULT_DEBUG")) {
        for (const auto& call : clean.calls) std::printf("  %s\n", call.c_str());
    }
    // The seam sees the whole write path: the journal written, synced and renamed into place,
    // the records written in place and synced, and the journal removed.
    bool wrote_in_place = false;
    bool renamed_journal = false;
    bool synced = false;
    for (const auto& call : clean.calls) {
        wrote_in_place |= is_call(call, "pwrite") && names_game_file(call);
        renamed_journal |= (is_call(call, "rename") || is_call(call, "renameat")) &&
                           call.find("journal") != std::string::npos;
        synced |= is_call(call, "fsync") || is_call(call, "fdatasync");
    }
    EXPECT_TRUE(wrote_in_place) << "the seam saw no positioned write to a game file";
    EXPECT_TRUE(renamed_journal) << "the seam saw no rename of the journal";
    EXPECT_TRUE(synced) << "the seam saw no sync";

    const int last = static_cast<int>(clean.calls.size());
    int runs = 0;
    int restarts = 0;
    for (fault_kind kind :
         {fault_kind::error_once, fault_kind::eintr_once, fault_kind::short_once,
          fault_kind::short_then_error, fault_kind::error_on, fault_kind::short_on}) {
        bool once = kind == fault_kind::error_once || kind == fault_kind::eintr_once ||
                    kind == fault_kind::short_once || kind == fault_kind::short_then_error;
        for (int at = 1; at <= last; ++at) {
            bool shortens = kind == fault_kind::short_once || kind == fault_kind::short_on ||
                            kind == fault_kind::short_then_error;
            if (shortens && !fault_is_write(clean.calls, at)) continue;
            memory_dir dir;
            const command_outcome run = run_case(c, {kind, at}, dir);
            if (!run.injected) continue;
            ++runs;
            std::string call = at <= static_cast<int>(run.calls.size()) ? run.calls[at - 1] : "?";
            std::string where = std::string("call ") + std::to_string(at) + ", " + call + ", " +
                                kind_name(kind) + "; standard error:\n" + run.err;
            const bool changed = run.contents != run.contents_before;
            if (run.status == 0) {
                // A fault that the command could take up or do without: the work is all done.
                EXPECT_EQ(differences(clean.contents, run.contents), "")
                    << where << "ended 0, but not done";
            } else {
                EXPECT_TRUE(tells_failure(run.err)) << where << "ended " << run.status;
                if (once) {
                    // Everything it had written is put back, and nothing is left behind: no
                    // backup run either, so that failures never push older runs out. (Where
                    // every call fails from some point on, a folder made before it cannot be
                    // taken down again.)
                    EXPECT_EQ(differences(run.contents_before, run.contents), "") << where;
                    EXPECT_EQ(run.runs_after, run.runs_before)
                        << where << "a failed command left a new backup run";
                }
                // Told exactly when it is so.
                EXPECT_EQ(says_cannot_put_back(run.err), changed)
                    << where
                    << (changed ? "the files are changed, and it does not say it cannot put them "
                                  "back"
                                : "it says it cannot put back, yet the files are as they were");
            }
            if (once) {
                EXPECT_EQ(run.left, "") << where;
            }
            // Whatever is left, the next start puts right: every file all old or all new, and
            // nothing left behind. A journal that is kept means the old bytes go back.
            if (!run.left.empty() || (run.status != 0 && changed)) {
                ++restarts;
                const restarted next = start_again_in(game_of(dir));
                EXPECT_EQ(next.left, "") << where << "after the next start";
                if (run.status == 0) {
                    EXPECT_EQ(differences(clean.contents, next.contents), "")
                        << where << "the next start undid a command that ended 0";
                } else if (run.journal_left) {
                    // It tells of the interrupted change, and when it put bytes back, says so.
                    EXPECT_EQ(differences(run.contents_before, next.contents), "")
                        << where << "the next start did not put the old bytes back";
                    EXPECT_NE(next.start.err.find("interrupted"), std::string::npos)
                        << where << "the next start said:\n"
                        << next.start.err;
                    if (next.contents != run.contents) {
                        EXPECT_TRUE(says_recovered(next.start.err))
                            << where << "the next start said:\n"
                            << next.start.err;
                    }
                } else {
                    EXPECT_TRUE(next.contents == run.contents_before ||
                                next.contents == clean.contents)
                        << where << "after the next start, neither all old nor all new: "
                        << differences(run.contents_before, next.contents);
                }
            }
            // No other program runs here: a failed call is not to be told as one.
            EXPECT_EQ(run.err.find("another program"), std::string::npos) << where;
            EXPECT_EQ(run.backups, "") << where;
            EXPECT_EQ(run.older_runs, "") << where;
            EXPECT_EQ(run.descriptors_after, run.descriptors_before) << where << "a leak";
            if (testing::Test::HasFailure()) return;
        }
    }
    std::printf("[ figures  ] %s: %d calls, %d failed runs, %d started again after\n", c.name, last,
                runs, restarts);
}

// The files that a clean run changed: what a journal of it holds.
int files_changed(const std::map<std::string, std::string>& before,
                  const std::map<std::string, std::string>& after) {
    std::set<std::string> paths;
    for (const auto* files : {&before, &after}) {
        for (const auto& [path, content] : *files) paths.insert(path);
    }
    int n = 0;
    for (const std::string& path : paths) {
        auto a = before.find(path);
        auto b = after.find(path);
        if (a == before.end() || b == after.end() || a->second != b->second) ++n;
    }
    return n;
}

// The process ends at each call of the command in turn, with nothing put back: a crash or a
// power cut. The next start of crease, whichever it is, puts the old bytes back from the
// journal, says so once, and leaves no journal; without a journal it changes nothing, and the
// files are then all as they were or all as the command makes them. The runs that were there
// stay as they were.
TEST_P(CommandFaults, ACrashAtEveryCallIsPutRightByTheNextStart) {
    const command_case& c = GetParam();
    const command_outcome clean = run_case(c, {fault_kind::none, 0});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::regex told(std::string("crease: put back an interrupted ") + c.kind +
                          " of [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC: ([0-9]+) "
                          "files?\n");
    const int changed_files = files_changed(clean.contents_before, clean.contents);
    const int last = static_cast<int>(clean.calls.size());
    int journaled = 0;
    int put_back = 0;
    for (int at = 1; at <= last; ++at) {
        memory_dir dir;
        c.setup(dir);
        const std::string game = game_of(dir);
        const auto before = game_contents(game);
        const dir_state data_before = data_files(game);
        const std::set<std::string> runs_before = runs_of(game);
        const dir_state backups_before = snapshot(game + "/.crease/backups");
        const child_result child = run_in_child(c.args(dir), dir, [at] {
            fault_arm({fault_kind::crash, at});
        });
        const next_way way = next_ways()[static_cast<size_t>(at) % next_ways().size()];
        std::string where = "crash at call " + std::to_string(at) + ", " +
                            clean.calls[static_cast<size_t>(at) - 1] + "; the next start is " +
                            way.name + "; ";
        ASSERT_TRUE(child.exited && child.status == CRASHED_STATUS)
            << where << "the command ended otherwise: status " << child.status << ", signal "
            << child.signal << "\n"
            << child.err;
        const auto crashed = game_contents(game);
        const bool journal = has_journal(game);
        const restarted next = start_again_in(game, way);
        where += std::string(journal ? "a journal was left" : "no journal was left") +
                 "; the next start said:\n" + next.start.err;
        EXPECT_TRUE(next.contents == before || next.contents == clean.contents)
            << where << "neither all old nor all new: " << differences(before, next.contents);
        if (journal) {
            EXPECT_EQ(differences(before, next.contents), "")
                << where << "the journal's old bytes did not all go back";
        } else {
            EXPECT_EQ(differences(crashed, next.contents), "")
                << where << "changed, with no journal";
        }
        EXPECT_EQ(next.left, "") << where;
        // Told when it put something back, and only then; in so many words, and once.
        if (next.contents != crashed) {
            EXPECT_TRUE(says_recovered(next.start.err)) << where;
        }
        if (says_recovered(next.start.err)) {
            ++put_back;
            EXPECT_TRUE(journal) << where << "told of a put back without a journal";
            std::smatch words;
            EXPECT_TRUE(std::regex_search(next.start.err, words, told)) << where;
            if (!words.empty()) {
                const int n = std::stoi(words[1].str());
                EXPECT_TRUE(n >= 1 && n <= changed_files)
                    << where << "told of " << n << " files, of " << changed_files;
            }
            const restarted again = start_again_in(game, next_ways()[0]);
            EXPECT_FALSE(says_recovered(again.start.err))
                << where << "the start after it said so again:\n"
                << again.start.err;
            EXPECT_EQ(differences(next.contents, again.contents), "") << where;
        }
        EXPECT_EQ(older_runs_changed(backups_before, game), "") << where;
        EXPECT_EQ(broken_backups(game, data_before, runs_before), "") << where;
        journaled += journal ? 1 : 0;
        if (HasFailure()) return;
    }
    EXPECT_GT(put_back, 0) << "no crash left anything to put back: the journal is never seen";
    std::printf(
        "[ figures  ] %s: %d crashes, %d with a journal left, %d put back at the next start\n",
        c.name, last, journaled, put_back);
}

// A journal that cannot be used is kept, and the user told: after each crash that left one,
// either another program changes a byte that the journal would put back, or the journal loses its
// last byte. The next start then changes no game file and says what to do about the journal,
// which stays; crease check still runs, and an import is refused, changing nothing.
TEST_P(CommandFaults, AJournalThatCannotBeUsedIsKeptAndTold) {
    const command_case& c = GetParam();
    const command_outcome clean = run_case(c, {fault_kind::none, 0});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const int last = static_cast<int>(clean.calls.size());
    int kept = 0;
    for (int at = 1; at <= last; ++at) {
        for (const bool damaged : {false, true}) {
            memory_dir dir;
            c.setup(dir);
            const std::string game = game_of(dir);
            const child_result child = run_in_child(c.args(dir), dir, [at] {
                fault_arm({fault_kind::crash, at});
            });
            ASSERT_EQ(child.status, CRASHED_STATUS) << child.err;
            if (!has_journal(game)) break;  // nothing to spoil at this call
            const std::string journal = game + "/.crease/journal";
            std::string where = "crash at call " + std::to_string(at) + ", " +
                                clean.calls[static_cast<size_t>(at) - 1] + "; ";
            if (damaged) {
                where += "the journal cut by a byte; ";
                ASSERT_EQ(truncate(journal.c_str(), std::filesystem::file_size(journal) - 1), 0);
            } else {
                // Player 2 of team slot 1, which every case writes: a byte of the journal's.
                where += "another program changed a byte the journal holds; ";
                std::fstream f(game + "/stat.qvd", std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(744 + 37 + 34);
                f.put(static_cast<char>(0x5A));
            }
            const auto spoiled = game_contents(game);
            const restarted next = start_again_in(game);
            where += "the next start said:\n" + next.start.err;
            ++kept;
            EXPECT_EQ(differences(spoiled, next.contents), "") << where << "a game file changed";
            EXPECT_TRUE(has_journal(game)) << where << "the journal is gone";
            EXPECT_NE(next.start.err.find(".crease/journal"), std::string::npos)
                << where << "the journal is not named";
            EXPECT_FALSE(says_recovered(next.start.err)) << where;
            EXPECT_TRUE(next.start.status == 0 || next.start.status == 1)
                << where << "crease check did not run";
            program_result import = crease({"import", dir.file("edit.csv"), game});
            EXPECT_NE(import.status, 0) << where << "an import ran over a kept journal";
            EXPECT_EQ(differences(spoiled, game_contents(game)), "") << where << import.err;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(kept, 0) << "no crash left a journal to spoil";
    std::printf("[ figures  ] %s: %d kept journals\n", c.name, kept);
}

// SIGTERM, SIGINT or SIGHUP at each call of the transaction, from its first look at the journal
// after the game's files were read, up to the journal's removal, which makes the change stand:
// the command puts everything back, says so, and ends with 128 + the signal's number, leaving no
// journal and no new backup run. Only at the removal itself may the change stand instead.
TEST_P(CommandFaults, ASignalWhileWritingPutsEverythingBack) {
    const command_case& c = GetParam();
    const command_outcome clean = run_case(c, {fault_kind::none, 0});
    ASSERT_EQ(clean.status, 0) << clean.err;
    int read = 0;
    int first = 0;
    int last_write = 0;
    int committed = 0;
    for (int i = 0; i < static_cast<int>(clean.calls.size()); ++i) {
        const std::string& call = clean.calls[static_cast<size_t>(i)];
        const bool journal = call.find(".crease/journal") != std::string::npos;
        if (read == 0 && (is_call(call, "read") || is_call(call, "pread")) && names_game_file(call))
            read = i + 1;
        if (read != 0 && first == 0 && journal) first = i + 1;
        bool writes = is_call(call, "pwrite") || is_call(call, "write") ||
                      is_call(call, "ftruncate") || is_call(call, "unlink") ||
                      is_call(call, "unlinkat");
        if (writes && names_game_file(call)) last_write = i + 1;
        if ((is_call(call, "unlink") || is_call(call, "unlinkat")) && journal) committed = i + 1;
    }
    ASSERT_GT(first, 0) << "no call names the journal after the game's files are read";
    ASSERT_GT(last_write, first) << "no game file is written after the journal";
    ASSERT_GT(committed, last_write) << "the journal is not removed after the writes";
    int runs = 0;
    int stood = 0;
    for (int at = first; at <= committed; ++at) {
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            // The three share one handler: SIGTERM comes at every call, the others at every
            // third and at the journal's removal.
            if (signal_number != SIGTERM && (at - first) % 3 != 0 && at != committed) continue;
            memory_dir dir;
            c.setup(dir);
            const std::string game = game_of(dir);
            const auto before = game_contents(game);
            const std::set<std::string> runs_before = runs_of(game);
            const child_result child = run_in_child(c.args(dir), dir, [at, signal_number] {
                fault_arm({fault_kind::none, 0});
                fault_before(at, [signal_number] { raise(signal_number); });
            });
            ++runs;
            const std::string where =
                std::string(strsignal(signal_number)) + " before call " + std::to_string(at) +
                ", " + clean.calls[static_cast<size_t>(at) - 1] + "; standard error:\n" + child.err;
            EXPECT_TRUE(child.exited) << where << "ended by signal " << child.signal;
            EXPECT_EQ(leftovers(game), "") << where;
            const auto now = game_contents(game);
            // A signal just before the journal goes may come after the last look for one: the
            // change then stands, whole, and is told as done.
            if (at == committed && now == clean.contents) {
                ++stood;
                EXPECT_TRUE(child.status == 0 || child.status == 128 + signal_number) << where;
                EXPECT_FALSE(tells_failure(child.err))
                    << where << "a change that stood, told as failed";
                if (HasFailure()) return;
                continue;
            }
            EXPECT_EQ(child.status, 128 + signal_number) << where;
            EXPECT_TRUE(tells_failure(child.err) ||
                        child.err.find("interrupt") != std::string::npos)
                << where << "it does not say so";
            EXPECT_FALSE(says_cannot_put_back(child.err)) << where;
            EXPECT_EQ(differences(before, now), "") << where;
            EXPECT_EQ(runs_of(game), runs_before) << where << "a new backup run was left";
            if (HasFailure()) return;
        }
    }
    std::printf(
        "[ figures  ] %s: %d signals in calls %d-%d (the last write at %d), %d at the "
        "journal's removal after which the change stood\n",
        c.name, runs, first, committed, last_write, stood);
}

const char* const FIRST_CSV =
    "team_slot,player_slot,batting\r\n"
    "2,1,8\r\n";

std::vector<command_case> cases() {
    std::vector<command_case> all;
    all.push_back(
        {"Import", "import", league_and_import_file, [](const memory_dir& dir) {
             return std::vector<std::string>{"import", dir.file("edit.csv"), game_of(dir)};
         }});
    // The same import after an earlier one, whose run must outlast whatever happens to it.
    all.push_back(
        {"SecondImport", "import",
         [](const memory_dir& dir) {
             league_and_import_file(dir);
             std::ofstream(dir.file("first.csv"), std::ios::binary) << FIRST_CSV;
             if (run_quietly({"import", dir.file("first.csv"), game_of(dir)}, dir) != 0) {
                 throw std::runtime_error("the first import failed");
             }
         },
         [](const memory_dir& dir) {
             return std::vector<std::string>{"import", dir.file("edit.csv"), game_of(dir)};
         }});
    // The restore of that import: two files put back and the made one removed.
    all.push_back({"RestoreAnImport", "restore",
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
