// A swap of two players across stat.qvd and a custom file with every system call of its pass
// failed in turn (once, interrupted, short, and from there on for good), and then with the
// editor crashing at every call: the two files are always both old or both new, never half,
// at once or after the next start puts the journal back; the status line says which.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault/checks.h"
#include "fault/command_runs.h"
#include "fault/fault.h"
#include "support/fixtures.h"
#include "support/memory_dir.h"
#include "support/process.h"

namespace {

// Player 1 of team 0 copied, then swapped with player 2 of custom team 1 (slot 9).
const key_script SWAP_KEYS = key_script{key_right(), key_char('c'), key_left()} +
                             key_script(8, key_down()) +
                             key_script{key_right(), key_down(), key_char('s')};
const int SWAP_KEY = static_cast<int>(SWAP_KEYS.size()) - 1;

using contents = std::map<std::string, std::string>;

struct swap_run {
    contents before;  // just before the swap's key
    contents after;   // at the end of its pass
    std::string status;
    std::vector<std::string> calls;
    bool injected = false;
};

// arm, when given, arms the seam in place of the plan.
swap_run run_swap(const memory_dir& dir, fault_plan plan,
                  const std::function<void()>& arm = nullptr) {
    league_and_one_custom(dir.path());
    swap_run run;
    run_editor(dir.path(), SWAP_KEYS, [&](int delivered) {
        if (delivered == SWAP_KEY) {
            run.before = game_contents(dir.path());
            if (arm) {
                arm();
            } else {
                fault_arm(plan);
            }
        } else if (delivered == SWAP_KEY + 1) {
            fault_disarm();
            run.after = game_contents(dir.path());
            run.status = screen_row(25);
            run.calls = fault_calls();
            run.injected = fault_injected();
        }
    });
    fault_disarm();
    return run;
}

// The clean swap, which every faulted run is held to.
swap_run clean_swap() {
    memory_dir dir;
    swap_run clean = run_swap(dir, {fault_kind::none, 0});
    EXPECT_NE(clean.status.find("Swapped "), std::string::npos) << clean.status;
    EXPECT_EQ(clean.after.size(), clean.before.size());
    int changed = 0;
    for (const auto& [path, bytes] : clean.after) changed += clean.before[path] != bytes;
    EXPECT_EQ(changed, 2) << "the swap changes stat.qvd and team/team1.tm";
    return clean;
}

TEST(SwapFaults, EveryCallFailedLeavesBothFilesOldOrBothNew) {
    const swap_run clean = clean_swap();
    ASSERT_FALSE(clean.calls.empty());
    if (std::getenv("FAULT_DEBUG")) {
        for (const auto& call : clean.calls) std::printf("  %s\n", call.c_str());
    }
    const int last = static_cast<int>(clean.calls.size());
    int runs = 0, failed = 0, restarts = 0;
    for (const fault_plan& plan : every_fault_plan(clean.calls, last)) {
        const fault_kind kind = plan.kind;
        const int at = plan.at;
        memory_dir dir;
        const swap_run run = run_swap(dir, plan);
        if (!run.injected) continue;
        ++runs;
        const std::string where = "call " + std::to_string(at) + ", " +
                                  clean.calls[static_cast<size_t>(at) - 1] + ", " +
                                  kind_name(kind) + "; status: " + run.status;
        const bool old_files = run.after == clean.before;
        const bool told_done = run.status.find("Swapped ") != std::string::npos;
        if (told_done) {
            EXPECT_EQ(differences(clean.after, run.after), "") << where;
        } else {
            ++failed;
            EXPECT_NE(run.status.find("Not swapped: "), std::string::npos) << where;
        }
        if (!told_done && !old_files) {
            // Only where nothing could be put back, the calls failing for good: both files
            // new (the journal already gone), or the journal kept, and then the next start
            // puts back both files' old bytes.
            ++restarts;
            EXPECT_TRUE(kind == fault_kind::error_on || kind == fault_kind::short_on)
                << where << "a refused swap left changes after a fault that struck once";
            // The part of the line that must show, wherever the words before it are long.
            const std::string told = run.status.substr(0, run.status.find_last_not_of(' ') + 1);
            EXPECT_TRUE(told.ends_with("; not all of it could be put back") ||
                        told.ends_with("; not all put back"))
                << where;
            const bool journal = has_journal(dir.path());
            start_again(dir.path());
            const contents now = game_contents(dir.path());
            EXPECT_TRUE(now == clean.before || (!journal && now == clean.after))
                << where << "after the next start: " << differences(clean.before, now);
        }
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(failed, 0) << "no fault stopped the swap";
    std::printf("[ figures  ] %d calls, %d failed runs, %d refused or put back, %d started again\n",
                last, runs, failed, restarts);
}

TEST(SwapFaults, ACrashAtEveryCallLeavesBothOldOrBothNewAfterTheNextStart) {
    const swap_run clean = clean_swap();
    const int last = static_cast<int>(clean.calls.size());
    int put_back = 0, kept_new = 0;
    for (int at = 1; at <= last; ++at) {
        memory_dir dir;
        int status = in_child([&] {
            run_swap(dir, {fault_kind::crash, at});
            return 0;
        });
        const std::string where =
            "crash at call " + std::to_string(at) + ", " + clean.calls[static_cast<size_t>(at) - 1];
        ASSERT_EQ(status, CRASHED_STATUS) << where << ": the editor ended otherwise";
        const contents crashed = game_contents(dir.path());
        const next_start next = start_again(dir.path());
        const contents now = game_contents(dir.path());
        EXPECT_TRUE(now == clean.before || now == clean.after)
            << where << ": neither both old nor both new: " << differences(clean.before, now)
            << "; the next start said:\n"
            << next.err;
        if (now != crashed) {
            ++put_back;
            EXPECT_NE(next.err.find("put back an interrupted swap of "), std::string::npos)
                << where << ": the next start said:\n"
                << next.err;
        }
        kept_new += now == clean.after;
        if (HasFailure()) return;
    }
    EXPECT_GT(put_back, 0) << "no crash left half a swap for the journal to put back";
    std::printf("[ figures  ] %d crashes, %d put back by the next start, %d left new\n", last,
                put_back, kept_new);
}

// SIGTERM before each call of the swap's pass, the last moment after the journal's removal
// included: the editor must end by it every time, whether the swap was put back or stood, and
// never go on as if it had not come.
TEST(SwapFaults, ASignalToQuitAtEveryCallEndsTheEditorWithBothOldOrBothNew) {
    const swap_run clean = clean_swap();
    const int last = static_cast<int>(clean.calls.size());
    int stood = 0;
    for (int at = 1; at <= last; ++at) {
        memory_dir dir;
        int status = in_child([&] {
            run_swap(dir, {}, [at] {
                fault_arm({fault_kind::none, 0});
                fault_before(at, [] { std::raise(SIGTERM); });
            });
            return 0;
        });
        const std::string where = "SIGTERM before call " + std::to_string(at) + ", " +
                                  clean.calls[static_cast<size_t>(at) - 1];
        EXPECT_EQ(status, -1) << where << ": the editor went on after the signal";
        start_again(dir.path());
        const contents now = game_contents(dir.path());
        EXPECT_TRUE(now == clean.before || now == clean.after)
            << where << ": neither both old nor both new: " << differences(clean.before, now);
        stood += now == clean.after;
        if (HasFailure()) return;
    }
    EXPECT_GT(stood, 0) << "no signal came late enough for the swap to stand";
    std::printf("[ figures  ] %d signals, after %d of which the swap stood\n", last, stood);
}

}  // namespace
