// Every system call of a save, and of the redraw after it, failed in turn: once with a real
// error, once interrupted, once short, and from there on for good. Whatever fails, each data
// file holds its old bytes or its new bytes, nothing else changes, a save that did not complete
// is told on the status line, and no file descriptor is left open. FAULT_DEBUG=1 lists the
// calls of each case's save.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "data/backup.h"
#include "fault/checks.h"
#include "fault/fault.h"
#include "support/fixtures.h"
#include "support/invariants.h"
#include "support/memory_dir.h"
#include "support/temp_dir.h"

namespace {

// A save to be failed: the game directory before it, the keys that reach and make it, and
// which of those keys is the save.
struct save_case {
    const char* name;
    std::function<void(const std::string& dir)> setup;
    key_script keys;
    int save_key;             // 0-based index into keys
    bool reads_only = false;  // a key that saves nothing: only the redraw's reads are failed
};

void PrintTo(const save_case& c, std::ostream* out) {
    *out << c.name;
}

// What one run of the case left at the end of the save's pass.
struct outcome {
    dir_state before;  // the data files just before the save's key
    dir_state files;
    std::string backups;  // what is wrong with the backups
    std::string status;
    int descriptors_before = 0;
    int descriptors_after = 0;
    std::vector<std::string> calls;
    bool injected = false;
};

// The descriptors open, less the one by which the editor's backup run holds its folder from its
// first backup until the editor ends (so that no other run prunes it): that one is no leak.
int descriptors_but_the_runs() {
    static const std::regex run_folder(".*/\\.crease/backups/[0-9]{8}-[0-9]{6}(-[0-9]{4})?");
    int held = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(listing)) {
            char target[4096];
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target);
            if (n > 0 && std::regex_match(std::string(target, static_cast<size_t>(n)), run_folder))
                ++held;
        }
        closedir(listing);
    }
    return open_descriptors() - std::min(held, 1);
}

outcome run_case(const save_case& c, const dir_state& original, fault_plan plan) {
    memory_dir dir;
    c.setup(dir.path());
    outcome result;
    run_editor(dir.path(), c.keys, [&](int delivered) {
        if (delivered == c.save_key) {
            result.before = data_files(dir.path());
            result.descriptors_before = descriptors_but_the_runs();
            fault_arm(plan);
        } else if (delivered == c.save_key + 1) {
            fault_disarm();
            result.descriptors_after = descriptors_but_the_runs();
            result.files = data_files(dir.path());
            result.backups = broken_backups(dir.path(), original);
            result.status = screen_row(25);
            result.calls = fault_calls();
            result.injected = fault_injected();
        }
    });
    fault_disarm();
    return result;
}

class SaveFaults : public ::testing::TestWithParam<save_case> {};

TEST_P(SaveFaults, EveryCallFailedLeavesOldOrNewBytesAndIsTold) {
    const save_case& c = GetParam();
    memory_dir original;
    c.setup(original.path());
    const dir_state original_files = data_files(original.path());
    const outcome clean = run_case(c, original_files, {fault_kind::none, 0});
    const dir_state& old_files = clean.before;
    ASSERT_FALSE(clean.calls.empty()) << "the save made no calls that the seam sees";
    ASSERT_FALSE(says_it_failed(clean.status)) << clean.status;
    if (c.reads_only) {
        ASSERT_EQ(torn_files(old_files, old_files, clean.files), "") << "the key saved something";
    } else {
        ASSERT_NE(torn_files(old_files, old_files, clean.files), "") << "the save changed nothing";
    }

    int last = c.reads_only ? static_cast<int>(clean.calls.size()) : last_call_to_fail(clean.calls);
    if (std::getenv("FAULT_DEBUG")) {
        for (const auto& call : clean.calls) std::printf("  %s\n", call.c_str());
    }
    int runs = 0;
    for (const fault_plan& plan : every_fault_plan(clean.calls, last)) {
        const fault_kind kind = plan.kind;
        const int at = plan.at;
        const outcome run = run_case(c, original_files, plan);
        if (!run.injected) continue;
        ++runs;
        std::string call = at <= static_cast<int>(run.calls.size()) ? run.calls[at - 1] : "?";
        std::string where =
            std::string("call ") + std::to_string(at) + ", " + call + ", " + kind_name(kind);
        if (kind == fault_kind::short_on) {
            EXPECT_EQ(stray_bytes(old_files, clean.files, run.files), "") << where;
        } else {
            EXPECT_EQ(torn_files(old_files, clean.files, run.files, kind == fault_kind::error_on),
                      "")
                << where;
        }
        EXPECT_EQ(run.backups, "") << where;
        // The data layer takes up a positioned read or write again after a signal or a
        // short count: the save goes through as if nothing had happened.
        if ((kind == fault_kind::eintr_once || kind == fault_kind::short_once) &&
            (call.rfind("pread(", 0) == 0 || call.rfind("pwrite(", 0) == 0)) {
            EXPECT_EQ(torn_files(clean.files, clean.files, run.files), "")
                << where << ": not taken up again";
        }
        if (torn_files(clean.files, clean.files, run.files) != "") {
            EXPECT_TRUE(says_it_failed(run.status))
                << where << ": the save did not complete, and the status line says\n"
                << run.status;
        }
        // And the other way: a save told as failed changed nothing, where the calls after
        // the failed one work and the old bytes can go back.
        if (kind != fault_kind::error_on && kind != fault_kind::short_on &&
            says_it_failed(run.status)) {
            EXPECT_EQ(torn_files(old_files, old_files, run.files), "")
                << where << ": told as failed, yet the files changed; the status line says\n"
                << run.status;
        }
        EXPECT_EQ(run.descriptors_after, run.descriptors_before) << where << ": a leak";
        if (testing::Test::HasFailure()) return;
    }
    std::printf("[ figures  ] %s: %d calls, %d failed runs\n", c.name, last, runs);
}

key_script enter_text(const std::string& text) {
    key_script script = keys("<enter>");
    for (int i = 0; i < 25; ++i) script.push_back(key_backspace());
    return script + keys(text) + keys("<enter>");
}

std::vector<save_case> cases() {
    std::vector<save_case> all;
    {
        key_script k = keys("<right><right>") + enter_text("Zyxwvutsrqponmlkjih");
        all.push_back({"RenameAPlayer", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        // A key that only moves: every read of the redraw after it fails in turn.
        key_script k = keys("<right><down>");
        all.push_back(
            {"BrowseAPlayer", league_and_one_custom, k, static_cast<int>(k.size()) - 1, true});
    }
    {
        key_script k = keys("<right><right><down><down><down><down><down><down><enter>");
        all.push_back({"StepASkill", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        key_script k = keys("<left>") + enter_text("Zyxwvutsrqponmlkjih");
        all.push_back({"RenameATeam", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        // The run's second save: its file is backed up already.
        key_script k = keys("<right><right><down><down><down><down><down><down><enter><enter>");
        all.push_back(
            {"SecondSaveOfTheRun", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        key_script k = keys("<right><right><down><down><down><down><down><down><enter>u");
        all.push_back({"UndoASkillStep", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        // Player 7 of custom team 1 lies beyond its file's end: the save grows the file, and the
        // undo cuts it back to its old length.
        key_script k = keys(
            "<down><down><down><down><down><down><down><down><right>"
            "<down><down><down><down><down><down><down><right>"
            "<down><down><down><down><down><down><enter>u");
        all.push_back(
            {"UndoASaveThatGrewTheFile", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        // The undo of a new custom team removes its file.
        key_script k = keys("<down><down><down><down><down><down><down><down><down><left>") +
                       enter_text("Brand New") + keys("u");
        all.push_back(
            {"UndoANewCustomTeam", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        key_script k = keys("<right><right>") + enter_text("Zyxwvutsrqponmlkjih") + keys("u") +
                       key_script{key_char(0x12)};
        all.push_back({"RedoARename", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        key_script k =
            keys("<down><down><down><down><down><down><down><down><left><down><down><enter>");
        all.push_back(
            {"StepACustomEmblem", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    {
        key_script k = keys("<down><down><down><down><down><down><down><down><down><left>") +
                       enter_text("Brand New");
        all.push_back(
            {"NameAnEmptyCustomSlot", league_and_one_custom, k, static_cast<int>(k.size()) - 1});
    }
    return all;
}

std::string case_name(const ::testing::TestParamInfo<save_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFaults, ::testing::ValuesIn(cases()), case_name);

// The first save of a run to a file copies and syncs it first, which takes a while. Another
// program that changes the record meanwhile, at any call of the backup, keeps its change: the
// save is refused and told.
TEST(SaveRace, AChangeMadeWhileTheBackupIsTakenIsNotWrittenOver) {
    const key_script k = keys("<right><right><down><down><down><down><down><down><enter>");
    const int save_key = static_cast<int>(k.size()) - 1;
    constexpr size_t ACCELERATION = 744 + 30;  // of the player whose speed is stepped

    // The calls of the backup: after the save's check of the record, up to the last call in
    // the backup folder.
    std::vector<std::string> calls;
    {
        memory_dir dir;
        league_and_one_custom(dir.path());
        run_editor(dir.path(), k, [&](int delivered) {
            if (delivered == save_key) fault_arm({fault_kind::none, 0});
            if (delivered == save_key + 1) {
                fault_disarm();
                calls = fault_calls();
            }
        });
    }
    int checked = 0;
    int backed_up = 0;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
        if (checked == 0 && calls[i].rfind("pread(./stat.qvd", 0) == 0) checked = i + 1;
        // The backup names its folders relative to each other: .crease first, its manifest last.
        if (checked != 0 && (calls[i].find(".crease") != std::string::npos ||
                             calls[i].find(BACKUP_MANIFEST) != std::string::npos))
            backed_up = i + 1;
    }
    ASSERT_GT(checked, 0) << "the save never read the record";
    ASSERT_GT(backed_up, checked) << "no backup after the check";

    for (int at = checked + 1; at <= backed_up + 1; ++at) {
        SCOPED_TRACE(testing::Message()
                     << "changed before call " << at << ", " << calls[static_cast<size_t>(at) - 1]);
        memory_dir dir;
        league_and_one_custom(dir.path());
        const std::string path = dir.path() + "/stat.qvd";
        bytes theirs;
        std::string status;
        run_editor(dir.path(), k, [&](int delivered) {
            if (delivered == save_key) {
                fault_arm({fault_kind::none, 0});
                fault_before(at, [&] {
                    theirs = read_bytes(path);
                    theirs[ACCELERATION] ^= 1;
                    write_bytes(path, theirs);
                });
            } else if (delivered == save_key + 1) {
                fault_disarm();
                status = screen_row(25);
            }
        });
        fault_disarm();
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(read_bytes(path), theirs);
        EXPECT_NE(status.find("Not saved: stat.qvd was changed by another program"),
                  std::string::npos)
            << status;
        // The save changed nothing, so the backup that it took goes again: a refused save
        // leaves no run to push an older one out.
        std::error_code none;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/.crease/backups", none) ||
                    !std::filesystem::exists(dir.path() + "/.crease/backups"))
            << "a run folder is left";
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace
