// What the fault loops check after each faulted run, and the games they start from.
#include "fault/checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

std::vector<PLAYER_STRUCT> squad(const std::string& prefix, int count) {
    std::vector<PLAYER_STRUCT> players;
    for (int p = 0; p < count; ++p) {
        PLAYER_STRUCT player = make_player(prefix + " Player " + std::to_string(p + 1));
        player.speed = static_cast<uint8_t>(p % 11);
        players.push_back(player);
    }
    return players;
}

}  // namespace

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
namespace {

bool is_data_file(const std::string& path) {
    if (path == "stat.qvd") return true;
    for (int n = 1; n <= 16; ++n) {
        if (path == "team/team" + std::to_string(n) + ".tm") return true;
    }
    return false;
}

}  // namespace

dir_state data_files_of(const dir_state& all) {
    dir_state state = all;
    for (auto it = state.begin(); it != state.end();) {
        it = is_data_file(it->first) ? std::next(it) : state.erase(it);
    }
    return state;
}

dir_state data_files(const std::string& dir) {
    return data_files_of(snapshot(dir));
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
                       bool empty_may_stay) {
    std::string torn;
    std::set<std::string> paths;
    for (const auto* state : {&old_state, &new_state, &now}) {
        for (const auto& [path, entry] : *state) paths.insert(path);
    }
    for (const auto& path : paths) {
        std::string content = bytes_of(now, path);
        if (content == bytes_of(old_state, path) || content == bytes_of(new_state, path)) continue;
        if (empty_may_stay && content.empty() && bytes_of(old_state, path) == "absent") continue;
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
        std::string content = bytes_of(now, path);
        std::string old_content = bytes_of(old_state, path);
        std::string new_content = bytes_of(new_state, path);
        if (old_content == "absent") old_content.clear();
        if (new_content == "absent") new_content.clear();
        if (content.size() < std::min(old_content.size(), new_content.size()) ||
            content.size() > std::max(old_content.size(), new_content.size())) {
            stray += path + " has a length it never had; ";
            continue;
        }
        for (size_t i = 0; i < content.size(); ++i) {
            bool was_old = i < old_content.size() && content[i] == old_content[i];
            bool is_new = i < new_content.size() && content[i] == new_content[i];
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
std::string broken_backups(const std::string& dir, const dir_state& old_state,
                           const std::set<std::string>& skip_runs) {
    std::string broken;
    std::error_code ignored;
    const std::string backups = dir + "/.crease/backups";
    if (!std::filesystem::exists(backups, ignored)) return "";
    for (const auto& run : std::filesystem::directory_iterator(backups, ignored)) {
        if (skip_runs.count(run.path().filename().string()) != 0) continue;
        std::ifstream manifest(run.path() / "MANIFEST");
        std::string line;
        while (std::getline(manifest, line)) {
            if (line.rfind("copied ", 0) == 0) {
                std::string path = line.substr(7);
                std::ifstream copy(run.path() / path, std::ios::binary);
                std::string content{std::istreambuf_iterator<char>(copy),
                                    std::istreambuf_iterator<char>()};
                if (!copy || content != bytes_of(old_state, path)) {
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

bool says_it_failed(const std::string& message) {
    for (const char* words : {"Not saved", "Could not", "Cannot", "failed"}) {
        if (message.find(words) != std::string::npos) return true;
    }
    return false;
}

std::vector<fault_plan> every_fault_plan(const std::vector<std::string>& calls, int last) {
    std::vector<fault_plan> plans;
    for (fault_kind kind :
         {fault_kind::error_once, fault_kind::eintr_once, fault_kind::short_once,
          fault_kind::short_then_error, fault_kind::error_on, fault_kind::short_on}) {
        bool shortens = kind == fault_kind::short_once || kind == fault_kind::short_on ||
                        kind == fault_kind::short_then_error;
        for (int at = 1; at <= last; ++at)
            if (!shortens || fault_is_write(calls, at)) plans.push_back({kind, at});
    }
    return plans;
}

const char* kind_name(fault_kind kind) {
    switch (kind) {
        case fault_kind::error_once: return "fails once";
        case fault_kind::eintr_once: return "is interrupted once";
        case fault_kind::short_once: return "writes short once";
        case fault_kind::error_on: return "fails from there on";
        case fault_kind::short_on: return "writes short, and every call after it fails";
        case fault_kind::short_then_error: return "writes short, and the next call fails";
        case fault_kind::crash: return "crashes the process";
        default: return "runs";
    }
}

namespace {

bool changes_a_file(const std::string& call) {
    for (const char* name : {"write(", "pwrite(", "fwrite(", "fflush(", "ftruncate(", "fsync(",
                             "fdatasync(", "rename", "unlink", "mkdir", "rmdir(", "link("}) {
        if (call.rfind(name, 0) == 0) return true;
    }
    return false;
}

}  // namespace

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
