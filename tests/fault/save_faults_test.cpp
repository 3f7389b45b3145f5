// Every system call of a save, and of the redraw after it, failed in turn: once with a real
// error, once interrupted, once short, and from there on for good. Whatever fails, each data
// file holds its old bytes or its new bytes, nothing else changes, a save that did not complete
// is told on the status line, and no file descriptor is left open. FAULT_DEBUG=1 lists the
// calls of each case's save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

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
    int save_key;  // 0-based index into keys
};

void PrintTo(const save_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<PLAYER_STRUCT> squad(const std::string& prefix, int count) {
    std::vector<PLAYER_STRUCT> players;
    for (int p = 0; p < count; ++p) {
        PLAYER_STRUCT player = make_player(prefix + " Player " + std::to_string(p + 1));
        player.speed = static_cast<uint8_t>(p % 11);
        players.push_back(player);
    }
    return players;
}

void league_and_one_custom(const std::string& dir) {
    std::vector<TEAM_STRUCT> teams;
    std::vector<std::vector<PLAYER_STRUCT>> players;
    for (int k = 0; k < 8; ++k) {
        teams.push_back(make_team("Side " + std::to_string(k + 1), 'S' + std::to_string(k)));
        players.push_back(squad('S' + std::to_string(k), 16));
    }
    // Long enough that a rename changes bytes in both halves of the record: a write of half
    // of it shows.
    players[0][0] = make_player("Abcdefghijklmnopqrstuvwx");
    teams[0] = make_team("Abcdefghijklmnopqrstuvwx", "AB", 7);
    write_bytes(dir + "/stat.qvd", league_file(teams, players));
    mkdir((dir + "/team").c_str(), 0777);
    write_bytes(dir + "/team/team1.tm",
                custom_file(make_team("Wyvern Moor", "WM", 3), squad("W", 5)));
}

// Only the data files: the main file and the custom team files.
dir_state data_files(const std::string& dir) {
    dir_state state = snapshot(dir);
    for (auto it = state.begin(); it != state.end();) {
        bool data = it->first == "stat.qvd" || it->first.rfind("team/", 0) == 0;
        it = data ? std::next(it) : state.erase(it);
    }
    return state;
}

std::string bytes_of(const dir_state& state, const std::string& path) {
    auto found = state.find(path);
    if (found == state.end()) return "absent";
    const auto& c = found->second.content;
    return std::string(c.begin(), c.end());
}

// Each data file as it was or as a whole save leaves it; empty when so. Where every call fails
// from some point on, a file that the save had just made cannot be removed again either: it may
// stay, empty.
std::string torn_files(const dir_state& old_state, const dir_state& new_state, const dir_state& now,
                       bool empty_may_stay = false) {
    std::string torn;
    std::set<std::string> paths;
    for (const auto* state : {&old_state, &new_state, &now}) {
        for (const auto& [path, entry] : *state) paths.insert(path);
    }
    for (const auto& path : paths) {
        std::string bytes = bytes_of(now, path);
        if (bytes == bytes_of(old_state, path) || bytes == bytes_of(new_state, path)) continue;
        if (empty_may_stay && bytes.empty() && bytes_of(old_state, path) == "absent") continue;
        torn += path + " holds neither its old nor its new bytes; ";
    }
    return torn;
}

// Where a write went out in part and every call after it failed, nothing can put the old bytes
// back: each byte may then be old or new, but no byte may be anything else, and the length is
// the old one, the new one, or between them. Empty when so.
std::string stray_bytes(const dir_state& old_state, const dir_state& new_state,
                        const dir_state& now) {
    std::string stray;
    for (const auto& [path, entry] : now) {
        std::string bytes = bytes_of(now, path);
        std::string old_bytes = bytes_of(old_state, path);
        std::string new_bytes = bytes_of(new_state, path);
        if (old_bytes == "absent") old_bytes.clear();
        if (new_bytes == "absent") new_bytes.clear();
        if (bytes.size() < std::min(old_bytes.size(), new_bytes.size()) ||
            bytes.size() > std::max(old_bytes.size(), new_bytes.size())) {
            stray += path + " has a length it never had; ";
            continue;
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            bool was_old = i < old_bytes.size() && bytes[i] == old_bytes[i];
            bool is_new = i < new_bytes.size() && bytes[i] == new_bytes[i];
            if (!was_old && !is_new) {
                stray += path + " byte " + std::to_string(i) + " is neither old nor new; ";
                break;
            }
        }
    }
    return stray;
}

// Every backup that a manifest names holds the bytes that its file had before the run, and
// every file it names as absent had none; empty when so.
std::string broken_backups(const std::string& dir, const dir_state& old_state) {
    std::string broken;
    std::error_code ignored;
    const std::string backups = dir + "/.crease/backups";
    if (!std::filesystem::exists(backups, ignored)) return "";
    for (const auto& run : std::filesystem::directory_iterator(backups, ignored)) {
        std::ifstream manifest(run.path() / "MANIFEST");
        std::string line;
        while (std::getline(manifest, line)) {
            if (line.rfind("copied ", 0) == 0) {
                std::string path = line.substr(7);
                std::ifstream copy(run.path() / path, std::ios::binary);
                std::string bytes{std::istreambuf_iterator<char>(copy),
                                  std::istreambuf_iterator<char>()};
                if (!copy || bytes != bytes_of(old_state, path)) {
                    broken += "the backup of " + path + " is not the file as it was; ";
                }
            } else if (line.rfind("absent ", 0) == 0) {
                if (bytes_of(old_state, line.substr(7)) != "absent") {
                    broken += line.substr(7) + " was there, but the backup calls it absent; ";
                }
            }
        }
    }
    return broken;
}

bool says_it_failed(const std::string& status) {
    for (const char* words : {"Not saved", "Could not", "Cannot", "failed"}) {
        if (status.find(words) != std::string::npos) return true;
    }
    return false;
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

outcome run_case(const save_case& c, const dir_state& original, fault_plan plan) {
    memory_dir dir;
    c.setup(dir.path());
    outcome result;
    run_editor(dir.path(), c.keys, [&](int delivered) {
        if (delivered == c.save_key) {
            result.before = data_files(dir.path());
            result.descriptors_before = open_descriptors();
            fault_arm(plan);
        } else if (delivered == c.save_key + 1) {
            fault_disarm();
            result.descriptors_after = open_descriptors();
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

const char* kind_name(fault_kind kind) {
    switch (kind) {
        case fault_kind::error_once: return "fails once";
        case fault_kind::eintr_once: return "is interrupted once";
        case fault_kind::short_once: return "writes short once";
        case fault_kind::error_on: return "fails from there on";
        case fault_kind::short_on: return "writes short, and every call after it fails";
        case fault_kind::short_then_error: return "writes short, and the next call fails";
        default: return "runs";
    }
}

bool changes_a_file(const std::string& call) {
    for (const char* name : {"write(", "pwrite(", "fwrite(", "fflush(", "ftruncate(", "fsync(",
                             "fdatasync(", "rename", "unlink", "mkdir", "rmdir(", "link("}) {
        if (call.rfind(name, 0) == 0) return true;
    }
    return false;
}

// The calls to fail: every one up to the save's last change to a file, and the redraw's first
// reads after it, which stand for the rest (every read of a pass goes the same way).
int last_call_to_fail(const std::vector<std::string>& calls) {
    constexpr int REDRAW_CALLS = 24;
    int last_change = 0;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
        if (changes_a_file(calls[i])) last_change = i + 1;
    }
    return std::min(static_cast<int>(calls.size()), last_change + REDRAW_CALLS);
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
    ASSERT_NE(torn_files(old_files, old_files, clean.files), "") << "the save changed nothing";

    int last = last_call_to_fail(clean.calls);
    if (std::getenv("FAULT_DEBUG")) {
        for (const auto& call : clean.calls) std::printf("  %s\n", call.c_str());
    }
    int runs = 0;
    for (fault_kind kind :
         {fault_kind::error_once, fault_kind::eintr_once, fault_kind::short_once,
          fault_kind::short_then_error, fault_kind::error_on, fault_kind::short_on}) {
        for (int at = 1; at <= last; ++at) {
            bool shortens = kind == fault_kind::short_once || kind == fault_kind::short_on ||
                            kind == fault_kind::short_then_error;
            if (shortens && !fault_is_write(clean.calls, at)) continue;
            const outcome run = run_case(c, original_files, {kind, at});
            if (!run.injected) continue;
            ++runs;
            std::string call = at <= static_cast<int>(run.calls.size()) ? run.calls[at - 1] : "?";
            std::string where =
                std::string("call ") + std::to_string(at) + ", " + call + ", " + kind_name(kind);
            if (kind == fault_kind::short_on) {
                EXPECT_EQ(stray_bytes(old_files, clean.files, run.files), "") << where;
            } else {
                EXPECT_EQ(
                    torn_files(old_files, clean.files, run.files, kind == fault_kind::error_on), "")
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
            EXPECT_EQ(run.descriptors_after, run.descriptors_before) << where << ": a leak";
            if (testing::Test::HasFailure()) return;
        }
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

}  // namespace
