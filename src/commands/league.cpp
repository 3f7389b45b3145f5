// The league between the game's files and rows.
#include "commands/league.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "commands/codes.h"
#include "commands/text.h"
#include "data/files.h"
#include "data/layout.h"

namespace {

std::string slot_text(int slot) {
    return std::to_string(slot + 1);
}

// A slot number, 1 to most, as an index from 0; -1 when the text is not one.
int slot_of(const std::string& text, int most) {
    // Leading zeros and a fraction of zeros are taken, as in every number cell.
    int value = whole_number(text);
    return value >= 1 && value <= most ? value - 1 : -1;
}

bool has(const input_cell& cell) {
    return cell.given && !cell.text.empty();
}

// An empty cell keeps what the record holds, but for a text: on a row with fields of its kind, an
// empty name is a name cleared.
bool applies(const input_cell& cell, int column) {
    bool text = column == COL_NAME || column == COL_TEAM_NAME || column == COL_TEAM_ABBR;
    return has(cell) || (text && cell.given);
}

// What the rows say about one team: every cell of each team column, in the order of the rows,
// and each player.
struct team_input {
    bool seen = false;
    std::array<std::vector<const input_cell*>, COLUMN_COUNT> cells;
    const input_row* players[PLAYER_SLOTS] = {};
};

// A name in a change line: quoted, so that blanks at its ends show.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string cell_for_change(const std::string& text, int column) {
    return column == COL_NAME || column == COL_TEAM_NAME || column == COL_TEAM_ABBR ? quoted(text)
                                                                                    : text;
}

std::string byte_text(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

// Copies the bytes of a text field that text entry writes: the text and its zero byte.
void copy_text(char* to, const char* from, size_t size) {
    size_t length = field_length(from, size);
    std::memcpy(to, from, length < size ? length + 1 : size);
}

// The change lines of one team: each named field that differs, then each byte that still
// differs once those fields are counted (padding, bytes after a name's zero byte).
void team_changes(const std::string& where, const TEAM_STRUCT& before, const TEAM_STRUCT& after,
                  std::vector<std::string>& changes) {
    TEAM_STRUCT explained = before;
    for (int column : {COL_TEAM_NAME, COL_TEAM_ABBR, COL_TEAM_EMBLEM}) {
        std::string old_text = team_cell(before, column);
        std::string new_text = team_cell(after, column);
        if (old_text == new_text) continue;
        changes.push_back(where + " " + COLUMN_NAMES[column] + ": " +
                          cell_for_change(old_text, column) + " -> " +
                          cell_for_change(new_text, column));
        if (column == COL_TEAM_NAME) copy_text(explained.name, after.name, sizeof after.name);
        if (column == COL_TEAM_ABBR) copy_text(explained.abbr, after.abbr, sizeof after.abbr);
        if (column == COL_TEAM_EMBLEM) explained.emblem = after.emblem;
    }
    const auto* from = reinterpret_cast<const unsigned char*>(&explained);
    const auto* to = reinterpret_cast<const unsigned char*>(&after);
    for (size_t i = 0; i < sizeof after; ++i)
        if (from[i] != to[i])
            changes.push_back(where + " byte " + std::to_string(i) + ": " + byte_text(from[i]) +
                              " -> " + byte_text(to[i]));
}

void player_changes(const std::string& where, const PLAYER_STRUCT& before,
                    const PLAYER_STRUCT& after, std::vector<std::string>& changes) {
    PLAYER_STRUCT explained = before;
    for (int column = COL_NAME; column < END_SKILLS; ++column) {
        std::string old_text = player_cell(before, column);
        std::string new_text = player_cell(after, column);
        if (old_text == new_text) continue;
        changes.push_back(where + " " + COLUMN_NAMES[column] + ": " +
                          cell_for_change(old_text, column) + " -> " +
                          cell_for_change(new_text, column));
        switch (column) {
            case COL_NAME: copy_text(explained.name, after.name, sizeof after.name); break;
            case COL_PLAYER_TYPE: explained.player_type = after.player_type; break;
            case COL_HANDEDNESS: explained.handedness = after.handedness; break;
            case COL_FIELDING_POS: explained.fielding_pos = after.fielding_pos; break;
            case COL_KEEPER: explained.keeper = after.keeper; break;
            case COL_BOWLING_TYPE: explained.bowler_type = after.bowler_type; break;
            default: {
                size_t at =
                    offsetof(PLAYER_STRUCT, speed) + static_cast<size_t>(column - FIRST_SKILL);
                reinterpret_cast<unsigned char*>(&explained)[at] =
                    reinterpret_cast<const unsigned char*>(&after)[at];
            }
        }
    }
    const auto* from = reinterpret_cast<const unsigned char*>(&explained);
    const auto* to = reinterpret_cast<const unsigned char*>(&after);
    for (size_t i = 0; i < sizeof after; ++i)
        if (from[i] != to[i])
            changes.push_back(where + " byte " + std::to_string(i) + ": " + byte_text(from[i]) +
                              " -> " + byte_text(to[i]));
}

// The base of a record: the row's raw bytes where it has them, else what the file holds now,
// else the cleared record.
template <typename Record>
bool base_of(const input_cell* raw, const Record& on_disk, Record& base,
             std::vector<input_error>& errors, int column) {
    if (raw == nullptr || !has(*raw)) {
        base = on_disk;
        return true;
    }
    std::vector<unsigned char> bytes;
    std::string why;
    if (!from_hex(raw->text, sizeof base, bytes, why)) {
        errors.push_back({raw->line, COLUMN_NAMES[column], why});
        return false;
    }
    std::memcpy(&base, bytes.data(), sizeof base);
    return true;
}

// The record that a team column's cell makes of a base: the bytes of team_raw, or the base with
// the field put in. False, with the reason, for a cell that fits no value.
bool team_effect(const TEAM_STRUCT& base, int column, const std::string& text, TEAM_STRUCT& out,
                 std::string& why) {
    out = base;
    if (column != COL_TEAM_RAW) return apply_team_cell(out, column, text, why);
    std::vector<unsigned char> bytes;
    if (!from_hex(text, sizeof out, bytes, why)) return false;
    std::memcpy(&out, bytes.data(), sizeof out);
    return true;
}

// Puts a team column into the record. The team's fields are on each of its rows: the rows that
// leave the record as it is (they still hold what the file holds) give way to those that change
// it, which must all change it alike. So a team renamed on one of its rows is renamed.
void apply_team_column(TEAM_STRUCT& record, int column, const std::vector<const input_cell*>& cells,
                       std::vector<input_error>& errors) {
    const input_cell* chosen = nullptr;
    TEAM_STRUCT chosen_record{};
    std::vector<std::string> refused;
    for (const input_cell* cell : cells) {
        TEAM_STRUCT result;
        std::string why;
        if (!team_effect(record, column, cell->text, result, why)) {
            // The same bad text on every row of the team is told once.
            if (std::find(refused.begin(), refused.end(), cell->text) == refused.end()) {
                refused.push_back(cell->text);
                errors.push_back({cell->line, COLUMN_NAMES[column], why});
            }
            continue;
        }
        if (std::memcmp(&result, &record, sizeof record) == 0) continue;
        if (chosen == nullptr) {
            chosen = cell;
            chosen_record = result;
        } else if (std::memcmp(&result, &chosen_record, sizeof result) != 0) {
            errors.push_back({cell->line, COLUMN_NAMES[column],
                              "'" + cell->text + "' differs from '" + chosen->text + "' on line " +
                                  std::to_string(chosen->line) + " for the same team"});
        }
    }
    if (chosen != nullptr) record = chosen_record;
}

// Why a file cannot hold a team's record, or "" when it can.
std::string refusal(const game& g, int team) {
    const game_file& file = g.files[file_of_team(team)];
    size_t offset;
    if (team < INBUILT_TEAMS) {
        if (!file.present) return std::string(MAIN_FILE) + " does not exist";
        if (!team_offset(file.bytes.size(), record_of_team(team), offset))
            return std::string(MAIN_FILE) + " is " + std::to_string(file.bytes.size()) +
                   " bytes long, so it holds team slot 1 only";
    }
    return "";
}

}  // namespace

std::vector<output_row> export_rows(const game& g, int only_team) {
    std::vector<output_row> rows;
    for (int team = 0; team < TEAM_SLOTS; ++team) {
        if (only_team >= 0 && team != only_team) continue;
        const game_file& file = g.files[file_of_team(team)];
        TEAM_STRUCT team_record{};
        bool team_there = get_team(file, record_of_team(team), team_record);
        for (int player = 0; player < PLAYER_SLOTS; ++player) {
            output_row row;
            row[COL_TEAM_SLOT] = slot_text(team);
            row[COL_PLAYER_SLOT] = slot_text(player);
            for (int column = 0; column < COLUMN_COUNT && team_there; ++column)
                if (is_team_column(column)) row[column] = team_cell(team_record, column);
            PLAYER_STRUCT player_record{};
            if (get_player(file, record_of_team(team), player, player_record))
                for (int column = 0; column < COLUMN_COUNT; ++column)
                    if (is_player_column(column)) row[column] = player_cell(player_record, column);
            rows.push_back(row);
        }
    }
    return rows;
}

import_plan plan_import(const game& now, const std::vector<input_row>& rows,
                        std::vector<input_error>& errors) {
    import_plan plan;
    plan.after = now;
    team_input teams[TEAM_SLOTS];
    std::map<std::pair<int, int>, int> seen_players;

    // Sort the rows by slot, and find every fault of form and every clash between rows.
    for (const input_row& row : rows) {
        const input_cell& team_cell_in = row.cells[COL_TEAM_SLOT];
        bool team_data = false;
        bool player_data = false;
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            if (!has(row.cells[column])) continue;
            team_data = team_data || is_team_column(column);
            player_data = player_data || is_player_column(column);
        }
        if (!has(team_cell_in)) {
            errors.push_back({team_cell_in.given ? team_cell_in.line : row.line,
                              COLUMN_NAMES[COL_TEAM_SLOT], "missing"});
            continue;
        }
        int team = slot_of(team_cell_in.text, TEAM_SLOTS);
        if (team < 0) {
            errors.push_back({team_cell_in.line, COLUMN_NAMES[COL_TEAM_SLOT],
                              "'" + team_cell_in.text + "' is not a team slot (1-24)"});
            continue;
        }
        const input_cell& player_cell_in = row.cells[COL_PLAYER_SLOT];
        int player = -1;
        if (has(player_cell_in)) {
            player = slot_of(player_cell_in.text, PLAYER_SLOTS);
            if (player < 0) {
                errors.push_back({player_cell_in.line, COLUMN_NAMES[COL_PLAYER_SLOT],
                                  "'" + player_cell_in.text + "' is not a player slot (1-16)"});
                continue;
            }
            auto [where, fresh] = seen_players.emplace(std::make_pair(team, player), row.line);
            if (!fresh) {
                errors.push_back({player_cell_in.line, COLUMN_NAMES[COL_PLAYER_SLOT],
                                  "slot " + slot_text(team) + " player " + slot_text(player) +
                                      " is on line " + std::to_string(where->second) + " already"});
                continue;
            }
        } else if (player_data) {
            errors.push_back(
                {row.line, COLUMN_NAMES[COL_PLAYER_SLOT], "missing, on a row with player fields"});
            continue;
        }

        team_input& t = teams[team];
        if (team_data) {
            t.seen = true;
            for (int column = 0; column < COLUMN_COUNT; ++column) {
                const input_cell& cell = row.cells[column];
                if (is_team_column(column) && applies(cell, column))
                    t.cells[column].push_back(&cell);
            }
        }
        if (player >= 0 && player_data) {
            t.seen = true;
            t.players[player] = &row;
        }
    }

    // Then every team on top of its base, and every player on top of theirs.
    for (int team = 0; team < TEAM_SLOTS; ++team) {
        const team_input& t = teams[team];
        if (!t.seen) continue;
        int file_index = file_of_team(team);
        int record = record_of_team(team);
        game_file& file = plan.after.files[file_index];
        const game_file& old_file = now.files[file_index];
        std::string where = "slot " + slot_text(team);
        size_t errors_before = errors.size();

        TEAM_STRUCT on_disk{};
        bool team_there = get_team(old_file, record, on_disk);
        // team_raw is the base, and the named fields go on top, each judged against what the
        // columns before it leave.
        TEAM_STRUCT team_record = on_disk;
        for (int column : {COL_TEAM_RAW, COL_TEAM_NAME, COL_TEAM_ABBR, COL_TEAM_EMBLEM})
            apply_team_column(team_record, column, t.cells[column], errors);

        // The players, each on its base; only those that change need their team saved.
        PLAYER_STRUCT new_players[PLAYER_SLOTS];
        bool player_changes_any = false;
        bool player_changed[PLAYER_SLOTS] = {};
        for (int player = 0; player < PLAYER_SLOTS; ++player) {
            const input_row* row = t.players[player];
            if (row == nullptr) continue;
            PLAYER_STRUCT on_disk_player{};
            bool player_there = get_player(old_file, record, player, on_disk_player);
            PLAYER_STRUCT player_record{};
            base_of(&row->cells[COL_RAW], on_disk_player, player_record, errors, COL_RAW);
            for (int column = COL_NAME; column < END_SKILLS; ++column) {
                const input_cell& cell = row->cells[column];
                std::string why;
                if (applies(cell, column) &&
                    !apply_player_cell(player_record, column, cell.text, why))
                    errors.push_back({cell.line, COLUMN_NAMES[column], why});
            }
            new_players[player] = player_record;
            player_changed[player] = !player_there || std::memcmp(&player_record, &on_disk_player,
                                                                  sizeof player_record) != 0;
            player_changes_any = player_changes_any || player_changed[player];
        }
        if (errors.size() != errors_before) continue;

        bool team_changed = !team_there || std::memcmp(&team_record, &on_disk, sizeof on_disk) != 0;
        if (!team_changed && !player_changes_any) continue;
        int line = 0;
        for (int column = 0; column < COLUMN_COUNT && line == 0; ++column)
            if (!t.cells[column].empty()) line = t.cells[column].front()->line;
        for (int player = 0; player < PLAYER_SLOTS && line == 0; ++player)
            if (t.players[player]) line = t.players[player]->line;
        std::string refused = refusal(now, team);
        if (!refused.empty()) {
            errors.push_back({line, COLUMN_NAMES[COL_TEAM_SLOT], refused});
            continue;
        }
        if (team_record.name[0] == '\0') {
            errors.push_back({line, COLUMN_NAMES[COL_TEAM_NAME],
                              team_there ? "the team has no name, and the editor saves nothing "
                                           "of a team without one"
                                         : "slot " + slot_text(team) +
                                               " holds no team: give it a name to make one"});
            continue;
        }

        if (!file.present) plan.changes.push_back(where + ": new file " + file.name);
        if (team_changed) {
            put_team(file, record, team_record);
            TEAM_STRUCT stored{};
            get_team(file, record, stored);
            team_changes(where, on_disk, stored, plan.changes);
        }
        for (int player = 0; player < PLAYER_SLOTS; ++player) {
            if (!player_changed[player]) continue;
            PLAYER_STRUCT before{};
            get_player(old_file, record, player, before);
            put_player(file, record, player, new_players[player]);
            player_changes(where + " player " + slot_text(player), before, new_players[player],
                           plan.changes);
        }
    }
    if (!errors.empty()) return plan;
    for (int file = 0; file < GAME_FILES; ++file) {
        const game_file& before = now.files[file];
        const game_file& after = plan.after.files[file];
        if (before.present != after.present || before.bytes != after.bytes)
            plan.changed_files.push_back(file);
    }
    return plan;
}
