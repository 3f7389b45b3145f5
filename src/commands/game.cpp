// The game's data files in memory, and the records in them by slot.
#include "commands/game.h"

#include <cstdio>
#include <cstring>

#include "commands/file_io.h"
#include "data/files.h"
#include "data/layout.h"

namespace {

constexpr size_t ABBR_AT = offsetof(TEAM_STRUCT, abbr);
constexpr size_t ABBR_TO_END = TEAM_RECORD_SIZE - ABBR_AT;

std::string file_name(int file) {
    if (file == 0) return MAIN_FILE;
    return std::string(TEAM_DIR) + "team" + std::to_string(file) + ".tm";
}

size_t name_part(size_t length) {
    return league_layout(length) ? LEAGUE_NAME_PART : SINGLE_NAME_PART;
}

}  // namespace

std::string game_path(const game& g, int file) {
    std::string name = g.files[file].name.empty() ? file_name(file) : g.files[file].name;
    if (g.dir.empty()) return name;
    return g.dir.back() == '/' ? g.dir + name : g.dir + "/" + name;
}

int file_of_team(int team) {
    return team < INBUILT_TEAMS ? 0 : team - (INBUILT_TEAMS - 1);
}

int record_of_team(int team) {
    return team < INBUILT_TEAMS ? team : 0;
}

bool load_game(const std::string& dir, game& g, std::string& error) {
    g.dir = dir;
    for (int file = 0; file < GAME_FILES; ++file) {
        game_file& f = g.files[file];
        f.name = file_name(file);
        std::string reason;
        read_result result = read_whole_file(game_path(g, file), f.bytes, reason);
        if (result == read_result::failed) {
            error = "cannot read " + game_path(g, file) + ": " + reason;
            return false;
        }
        f.present = result == read_result::done;
    }
    return true;
}

bool league_layout(size_t length) {
    return length > static_cast<size_t>(SINGLE_TEAM_MAX);
}

bool team_offset(size_t length, int record, size_t& offset) {
    if (!league_layout(length) && record != 0) return false;
    offset = TEAM_RECORD_SIZE * static_cast<size_t>(record);
    return true;
}

bool player_offset(size_t length, int record, int player, size_t& offset) {
    if (!league_layout(length) && record != 0) return false;
    if (player < 0 || player >= PLAYER_SLOTS) return false;
    size_t base = league_layout(length) ? LEAGUE_PLAYER_BASE : SINGLE_PLAYER_BASE;
    offset = base + (PLAYER_SLOTS * static_cast<size_t>(record) + static_cast<size_t>(player)) *
                        PLAYER_RECORD_SIZE;
    return true;
}

bool get_team(const game_file& file, int record, TEAM_STRUCT& team) {
    size_t offset;
    if (!file.present || !team_offset(file.bytes.size(), record, offset)) return false;
    size_t part = name_part(file.bytes.size());
    if (offset + part + ABBR_TO_END > file.bytes.size()) return false;
    TEAM_STRUCT copy{};
    auto* bytes = reinterpret_cast<unsigned char*>(&copy);
    std::memcpy(bytes, file.bytes.data() + offset, part);
    std::memcpy(bytes + ABBR_AT, file.bytes.data() + offset + part, ABBR_TO_END);
    team = copy;
    return true;
}

bool get_player(const game_file& file, int record, int player, PLAYER_STRUCT& player_record) {
    size_t offset;
    if (!file.present || !player_offset(file.bytes.size(), record, player, offset)) return false;
    if (offset + PLAYER_RECORD_SIZE > file.bytes.size()) return false;
    std::memcpy(&player_record, file.bytes.data() + offset, PLAYER_RECORD_SIZE);
    return true;
}

bool put_team(game_file& file, int record, const TEAM_STRUCT& team) {
    if (!file.present) file.bytes.clear();
    size_t offset;
    if (!team_offset(file.bytes.size(), record, offset)) return false;
    size_t part = name_part(file.bytes.size());
    if (file.bytes.size() < offset + part + ABBR_TO_END)
        file.bytes.resize(offset + part + ABBR_TO_END, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&team);
    std::memcpy(file.bytes.data() + offset, bytes, part);
    std::memcpy(file.bytes.data() + offset + part, bytes + ABBR_AT, ABBR_TO_END);
    file.present = true;
    return true;
}

bool put_player(game_file& file, int record, int player, const PLAYER_STRUCT& player_record) {
    size_t offset;
    if (!file.present || !player_offset(file.bytes.size(), record, player, offset)) return false;
    if (file.bytes.size() < offset + PLAYER_RECORD_SIZE)
        file.bytes.resize(offset + PLAYER_RECORD_SIZE, 0);
    std::memcpy(file.bytes.data() + offset, &player_record, PLAYER_RECORD_SIZE);
    return true;
}
