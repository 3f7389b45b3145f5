// The game's data files in memory, and the records in them by slot, placed by the data layer's
// layout.
#include "commands/game.h"

#include <cstdio>
#include <cstring>

#include "commands/file_io.h"

namespace {

int64_t length_of(const game_file& file) {
    return static_cast<int64_t>(file.bytes.size());
}

}  // namespace

// A game whose names are not filled in yet falls back on game_file_name, so a path can be made
// before load_game has run. The slash is added only where dir lacks one: "a" and "a/" both give
// "a/stat.qvd".
std::string game_path(const game& g, int file) {
    std::string name = g.files[file].name.empty() ? game_file_name(file) : g.files[file].name;
    if (g.dir.empty()) return name;
    return g.dir.back() == '/' ? g.dir + name : g.dir + "/" + name;
}

bool load_game(const std::string& dir, game& g, std::string& error) {
    g.dir = dir;
    for (int file = 0; file < GAME_FILES; ++file) {
        game_file& f = g.files[file];
        f.name = game_file_name(file);
        std::string reason;
        read_result result = read_whole_file(game_path(g, file), f.bytes, reason);
        if (result == read_result::failed) {
            error = "cannot read " + game_path(g, file) + ": " + reason;
            return false;
        }
        // A file that is neither read nor failed leaves present false, and the loop goes on to the
        // next one.
        f.present = result == read_result::done;
    }
    return true;
}

bool team_offset(size_t length, int record, size_t& offset) {
    record_place at;
    if (!team_place(static_cast<int64_t>(length), record, at)) return false;
    offset = static_cast<size_t>(at.offset);
    return true;
}

bool player_offset(size_t length, int record, int player, size_t& offset) {
    record_place at;
    if (!player_place(static_cast<int64_t>(length), record, player, at)) return false;
    offset = static_cast<size_t>(at.offset);
    return true;
}

bool record_cut(const game_file& file, int record, int player) {
    if (!file.present) return false;
    record_place at;
    bool placed = player < 0 ? team_place(length_of(file), record, at)
                             : player_place(length_of(file), record, player, at);
    // A slot that the layout does not hold counts as not cut, and extent_of is not asked about it.
    return placed && extent_of(at, length_of(file)) == record_extent::cut;
}

bool get_team(const game_file& file, int record, TEAM_STRUCT& team) {
    record_place at;
    if (!file.present || !team_place(length_of(file), record, at) ||
        extent_of(at, length_of(file)) != record_extent::whole)
        return false;
    // The length of the whole file picks the layout, which tells team_from_file how the bytes at
    // the offset are arranged.
    team = team_from_file(file.bytes.data() + at.offset, league_layout(length_of(file)));
    return true;
}

bool get_player(const game_file& file, int record, int player, PLAYER_STRUCT& player_record) {
    record_place at;
    if (!file.present || !player_place(length_of(file), record, player, at) ||
        extent_of(at, length_of(file)) != record_extent::whole)
        return false;
    std::memcpy(&player_record, file.bytes.data() + at.offset, PLAYER_RECORD_SIZE);
    return true;
}

bool put_team(game_file& file, int record, const TEAM_STRUCT& team) {
    // Bytes left in an absent file would count towards its length, and so towards the place and
    // layout chosen below; cleared, the length is 0.
    if (!file.present) file.bytes.clear();
    record_place at;
    if (!team_place(length_of(file), record, at)) return false;
    size_t end = static_cast<size_t>(at.offset) + at.size;
    if (file.bytes.size() < end) file.bytes.resize(end, 0);
    // The length is taken again after the resize, so the layout is that of the grown file. The
    // data pointer too must be taken after it, since growing may move the bytes.
    team_to_file(team, league_layout(length_of(file)), file.bytes.data() + at.offset);
    file.present = true;
    return true;
}

bool put_player(game_file& file, int record, int player, const PLAYER_STRUCT& player_record) {
    record_place at;
    // Unlike put_team, this does not make an absent file: a player goes only into one that is
    // present, so a new file needs its team put first.
    if (!file.present || !player_place(length_of(file), record, player, at)) return false;
    size_t end = static_cast<size_t>(at.offset) + at.size;
    if (file.bytes.size() < end) file.bytes.resize(end, 0);
    std::memcpy(file.bytes.data() + at.offset, &player_record, PLAYER_RECORD_SIZE);
    return true;
}
