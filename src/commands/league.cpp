// The league between the game's files and rows.
#include "commands/league.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "commands/codes.h"
#include "commands/csv.h"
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

// An empty cell keeps what the record holds, a name too, unless the input says that the text is
// empty (input_cell).
bool applies(const input_cell& cell, int column) {
    bool text = column == COL_NAME || column == COL_TEAM_NAME || column == COL_TEAM_ABBR;
    return has(cell) || (text && cell.given && cell.empties);
}

// What the rows say about one team: the rows that give its fields, in their order, and each
// player's row.
struct team_input {
    bool seen = false;
    std::vector<const input_row*> rows;
    const input_row* players[PLAYER_SLOTS] = {};
};

// A name in a change line: quoted, so that blanks at its ends show.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool is_text_column(int column) {
    return column == COL_NAME || column == COL_TEAM_NAME || column == COL_TEAM_ABBR;
}

std::string cell_for_change(const std::string& text, int column) {
    return is_text_column(column) ? quoted(text) : text;
}

std::string byte_text(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

// The team's fields and the player's, alike for the templates below.
std::string cell_of(const TEAM_STRUCT& team, int column) {
    return team_cell(team, column);
}
std::string cell_of(const PLAYER_STRUCT& player, int column) {
    return player_cell(player, column);
}
bool apply_cell(TEAM_STRUCT& team, int column, const std::string& text, std::string& why) {
    return apply_team_cell(team, column, text, why);
}
bool apply_cell(PLAYER_STRUCT& player, int column, const std::string& text, std::string& why) {
    return apply_player_cell(player, column, text, why);
}
bool same_field(const TEAM_STRUCT& a, const TEAM_STRUCT& b, int column) {
    return same_team_field(a, b, column);
}
bool same_field(const PLAYER_STRUCT& a, const PLAYER_STRUCT& b, int column) {
    return same_player_field(a, b, column);
}
void copy_field(TEAM_STRUCT& to, const TEAM_STRUCT& from, int column) {
    copy_team_field(to, from, column);
}
void copy_field(PLAYER_STRUCT& to, const PLAYER_STRUCT& from, int column) {
    copy_player_field(to, from, column);
}
// The number of a coded field, whose words name several codes alike; -1 for another field.
int code_of(const TEAM_STRUCT&, int) {
    return -1;
}
int code_of(const PLAYER_STRUCT& player, int column) {
    if (column == COL_PLAYER_TYPE) return player.player_type;
    if (column == COL_BOWLING_TYPE) return player.bowler_type;
    return -1;
}

// The change lines of a record: each named field that differs, then each byte that still
// differs once those fields are counted (padding, bytes after a name's zero byte).
template <typename Record>
void record_changes(const std::string& where, const Record& before, const Record& after, int first,
                    int end, std::vector<std::string>& changes) {
    Record explained = before;
    for (int column = first; column < end; ++column) {
        std::string old_text = cell_of(before, column);
        std::string new_text = cell_of(after, column);
        if (old_text == new_text) continue;
        changes.push_back(where + " " + COLUMN_NAMES[column] + ": " +
                          cell_for_change(old_text, column) + " -> " +
                          cell_for_change(new_text, column));
        copy_field(explained, after, column);
    }
    const auto* from = reinterpret_cast<const unsigned char*>(&explained);
    const auto* to = reinterpret_cast<const unsigned char*>(&after);
    for (size_t i = 0; i < sizeof after; ++i)
        if (from[i] != to[i])
            changes.push_back(where + " byte " + std::to_string(i) + ": " + byte_text(from[i]) +
                              " -> " + byte_text(to[i]));
}

// The three values of a conflict, as export writes them; where two coded values share a word,
// with their codes.
template <typename Record>
std::string conflict_text(const Record& now, const Record& ours, const Record& raw, int column) {
    const Record* records[3] = {&now, &ours, &raw};
    std::string texts[3];
    for (int i = 0; i < 3; ++i) texts[i] = cell_of(*records[i], column);
    bool alike = texts[0] == texts[1] || texts[0] == texts[2] || texts[1] == texts[2];
    for (int i = 0; i < 3; ++i) {
        texts[i] = cell_for_change(texts[i], column);
        if (alike && code_of(*records[i], column) >= 0)
            texts[i] += " (code " + std::to_string(code_of(*records[i], column)) + ")";
    }
    return "the file now holds " + texts[0] + ", the table " + texts[1] + ", the export " +
           texts[2];
}

// What a cell does to its field.
enum class verdict : uint8_t { same, change, conflict, invalid };

// Judges a cell against its base, which is the row's raw bytes in a three-way merge and the
// record so far otherwise. ours gets the base with the cell's value put in. In a three-way
// merge a change is a conflict when the file now holds a third value; why says what is wrong.
// With refuse_retyped, a changed name that looks like a spreadsheet's rewrite of the base's is
// invalid: before its length is judged, since a rewrite is often longer than a name can be.
template <typename Record>
verdict judge(const Record& now, const Record& base, bool three_way, int column,
              const input_cell& cell, bool refuse_retyped, Record& ours, std::string& why) {
    ours = base;
    if (refuse_retyped && is_text_column(column)) {
        std::string old_text = cell_of(base, column);
        retype_kind kind;
        if (looks_retyped(old_text, cell.text, kind)) {
            why = retyped_error(old_text, cell.text, kind);
            return verdict::invalid;
        }
    }
    if (!apply_cell(ours, column, cell.text, why)) return verdict::invalid;
    if (same_field(ours, base, column)) return verdict::same;
    if (three_way && !same_field(now, base, column) && !same_field(now, ours, column)) {
        why = conflict_text(now, ours, base, column);
        return verdict::conflict;
    }
    return verdict::change;
}

// The bytes of a raw or team_raw cell, or nothing: for an empty cell, or one that is no record,
// which is told once for each text in refused.
template <typename Record>
std::optional<Record> raw_of(const input_cell& cell, int column, std::vector<std::string>& refused,
                             std::vector<input_error>& errors) {
    if (!has(cell)) return std::nullopt;
    std::vector<unsigned char> bytes;
    std::string why;
    if (!from_hex(cell.text, sizeof(Record), bytes, why)) {
        if (std::find(refused.begin(), refused.end(), cell.text) == refused.end()) {
            refused.push_back(cell.text);
            errors.push_back({cell.line, COLUMN_NAMES[column], why});
        }
        return std::nullopt;
    }
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// A record as its file holds it now: whole, or as much as the file holds of it with zeros
// after, or all zeros when the file holds none of it.
TEAM_STRUCT held_team(const game_file& file, int record) {
    TEAM_STRUCT team{};
    if (get_team(file, record, team) || !record_cut(file, record, -1)) return team;
    size_t offset = 0;
    team_offset(file.bytes.size(), record, offset);
    unsigned char part[TEAM_RECORD_SIZE] = {};
    std::memcpy(part, file.bytes.data() + offset, file.bytes.size() - offset);
    return team_from_file(part, league_layout(static_cast<int64_t>(file.bytes.size())));
}

PLAYER_STRUCT held_player(const game_file& file, int record, int player) {
    PLAYER_STRUCT out{};
    if (get_player(file, record, player, out) || !record_cut(file, record, player)) return out;
    size_t offset = 0;
    player_offset(file.bytes.size(), record, player, offset);
    std::memcpy(&out, file.bytes.data() + offset, file.bytes.size() - offset);
    return out;
}

// The line to name for a column of a row: its cell's, or the row's.
int line_of(const input_row& row, int column) {
    const input_cell& cell = row.cells[column];
    return cell.given && cell.line > 0 ? cell.line : row.line;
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

// Sorts the rows by slot into teams, and finds every fault of form and every clash between
// rows.
void sort_rows(const std::vector<input_row>& rows, team_input (&teams)[TEAM_SLOTS],
               std::vector<input_error>& errors) {
    std::map<std::pair<int, int>, int> seen_players;
    for (const input_row& row : rows) {
        const input_cell& team_cell_in = row.cells[COL_TEAM_SLOT];
        bool team_data = false;
        bool player_data = false;
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            if (!applies(row.cells[column], column)) continue;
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
                              quoted_input(team_cell_in.text) + " is not a team slot (1-24)"});
            continue;
        }
        const input_cell& player_cell_in = row.cells[COL_PLAYER_SLOT];
        int player = -1;
        if (has(player_cell_in)) {
            player = slot_of(player_cell_in.text, PLAYER_SLOTS);
            if (player < 0) {
                errors.push_back(
                    {player_cell_in.line, COLUMN_NAMES[COL_PLAYER_SLOT],
                     quoted_input(player_cell_in.text) + " is not a player slot (1-16)"});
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
            t.rows.push_back(&row);
        }
        if (player >= 0 && player_data) {
            t.seen = true;
            t.players[player] = &row;
        }
    }
}

// The players of a team, each judged on its own row: their records as the import leaves them,
// which of those change, and whether a row changes or refuses anything.
struct player_plan {
    PLAYER_STRUCT records[PLAYER_SLOTS];
    bool changed[PLAYER_SLOTS] = {};
    bool any = false;
};

player_plan plan_players(const team_input& t, const game_file& old_file, int record,
                         import_mode mode, bool refuse_retyped, import_plan& plan,
                         std::vector<input_error>& errors) {
    player_plan players;
    for (int player = 0; player < PLAYER_SLOTS; ++player) {
        const input_row* row = t.players[player];
        if (row == nullptr) continue;
        const PLAYER_STRUCT now_player = held_player(old_file, record, player);
        size_t row_errors = errors.size();
        std::vector<std::string> unused;
        std::optional<PLAYER_STRUCT> raw =
            raw_of<PLAYER_STRUCT>(row->cells[COL_RAW], COL_RAW, unused, errors);
        bool three_way = mode == import_mode::merge && raw.has_value();
        PLAYER_STRUCT result = mode == import_mode::overwrite && raw ? *raw : now_player;
        int first = errors.size() != row_errors ? COL_RAW : COLUMN_COUNT;
        for (int column = COL_NAME; column < END_SKILLS; ++column) {
            const input_cell& cell = row->cells[column];
            if (!applies(cell, column)) continue;
            PLAYER_STRUCT ours;
            std::string why;
            verdict v = judge(now_player, three_way ? *raw : result, three_way, column, cell,
                              refuse_retyped, ours, why);
            if (v == verdict::change) copy_player_field(result, ours, column);
            if (v != verdict::invalid && v != verdict::conflict) continue;
            first = std::min(first, column);
            if (v == verdict::conflict) ++plan.conflicts;
            errors.push_back({cell.line, COLUMN_NAMES[column], why});
        }
        for (int column = COL_NAME; column < first; ++column) {
            if (!same_player_field(result, now_player, column)) {
                first = column;
                break;
            }
        }
        bool changed = std::memcmp(&result, &now_player, sizeof result) != 0;
        if (changed) first = std::min(first, static_cast<int>(COL_RAW));
        if (first == COLUMN_COUNT) continue;
        // A record that its file holds only in part is never written: its zeros would
        // replace the bytes that the file has.
        if (record_cut(old_file, record, player))
            errors.push_back({line_of(*row, first), COLUMN_NAMES[first],
                              old_file.name + " ends inside this record"});
        players.records[player] = result;
        players.changed[player] = changed;
        players.any = true;
    }
    return players;
}

// What a team's rows make of its record: the record, where it first changes or a cell of it is
// refused (for a record that its file holds only in part), and whether its name was refused.
struct team_verdict {
    TEAM_STRUCT record;
    int first_column = COLUMN_COUNT;
    int first_line = 0;
    bool name_refused = false;
};

// Notes where a team's record first changes or is refused.
void mark(team_verdict& out, int column, int line) {
    if (column < out.first_column) {
        out.first_column = column;
        out.first_line = line;
    }
}

// Overwriting, team_raw is the record: the rows that hold what the file holds give way to those
// that change it, which must agree.
void take_team_raw(const team_input& t, const std::vector<std::optional<TEAM_STRUCT>>& raws,
                   const TEAM_STRUCT& now_team, team_verdict& out,
                   std::vector<input_error>& errors) {
    size_t chosen = raws.size();
    for (size_t i = 0; i < raws.size(); ++i) {
        if (!raws[i] || std::memcmp(&*raws[i], &now_team, sizeof now_team) == 0) continue;
        const input_cell& cell = t.rows[i]->cells[COL_TEAM_RAW];
        if (chosen == raws.size()) {
            chosen = i;
        } else if (std::memcmp(&*raws[i], &*raws[chosen], sizeof now_team) != 0) {
            const input_cell& first = t.rows[chosen]->cells[COL_TEAM_RAW];
            errors.push_back({cell.line, COLUMN_NAMES[COL_TEAM_RAW],
                              quoted_input(cell.text) + " differs from " +
                                  quoted_input(first.text) + " on line " +
                                  std::to_string(first.line) + " for the same team"});
            mark(out, COL_TEAM_RAW, cell.line);
        }
    }
    if (chosen < raws.size()) out.record = *raws[chosen];
}

// One named field of a team: the rows that leave it as it is give way to those that change it,
// which must agree. So a team renamed on one of its rows is renamed.
void judge_team_field(const team_input& t, const std::vector<std::optional<TEAM_STRUCT>>& raws,
                      const TEAM_STRUCT& now_team, int column, import_mode mode,
                      bool refuse_retyped, team_verdict& out, import_plan& plan,
                      std::vector<input_error>& errors) {
    const input_cell* chosen = nullptr;
    TEAM_STRUCT chosen_record{};
    std::vector<std::string> bad_texts;
    bool conflicted = false;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const input_cell& cell = t.rows[i]->cells[column];
        if (!applies(cell, column)) continue;
        bool three_way = mode == import_mode::merge && raws[i].has_value();
        TEAM_STRUCT ours;
        std::string why;
        verdict v = judge(now_team, three_way ? *raws[i] : out.record, three_way, column, cell,
                          refuse_retyped, ours, why);
        if (v == verdict::same) continue;
        if (v == verdict::invalid || v == verdict::conflict) {
            mark(out, column, cell.line);
            out.name_refused = out.name_refused || column == COL_TEAM_NAME;
            if (v == verdict::conflict && !conflicted) {
                conflicted = true;
                ++plan.conflicts;
            }
            // The same refusal on every row of the team is told once.
            if (std::find(bad_texts.begin(), bad_texts.end(), cell.text) != bad_texts.end())
                continue;
            bad_texts.push_back(cell.text);
            errors.push_back({cell.line, COLUMN_NAMES[column], why});
            continue;
        }
        if (chosen == nullptr) {
            chosen = &cell;
            chosen_record = ours;
        } else if (!same_team_field(ours, chosen_record, column)) {
            mark(out, column, cell.line);
            out.name_refused = out.name_refused || column == COL_TEAM_NAME;
            errors.push_back({cell.line, COLUMN_NAMES[column],
                              quoted_input(cell.text) + " differs from " +
                                  quoted_input(chosen->text) + " on line " +
                                  std::to_string(chosen->line) + " for the same team"});
        }
    }
    if (chosen != nullptr) copy_team_field(out.record, chosen_record, column);
}

team_verdict judge_team(const team_input& t, const TEAM_STRUCT& now_team, import_mode mode,
                        bool refuse_retyped, import_plan& plan, std::vector<input_error>& errors) {
    team_verdict out;
    out.record = now_team;
    size_t errors_before = errors.size();
    // Each row's team_raw, read once.
    std::vector<std::optional<TEAM_STRUCT>> raws;
    std::vector<std::string> refused;
    for (const input_row* row : t.rows)
        raws.push_back(
            raw_of<TEAM_STRUCT>(row->cells[COL_TEAM_RAW], COL_TEAM_RAW, refused, errors));
    if (errors.size() != errors_before) mark(out, COL_TEAM_RAW, t.rows.front()->line);
    if (mode == import_mode::overwrite) take_team_raw(t, raws, now_team, out, errors);
    for (int column : {COL_TEAM_NAME, COL_TEAM_ABBR, COL_TEAM_EMBLEM})
        judge_team_field(t, raws, now_team, column, mode, refuse_retyped, out, plan, errors);
    for (int column : {COL_TEAM_NAME, COL_TEAM_ABBR, COL_TEAM_EMBLEM})
        if (!same_team_field(out.record, now_team, column))
            mark(out, column, line_of(*t.rows.front(), column));
    if (std::memcmp(&out.record, &now_team, sizeof now_team) != 0)
        mark(out, COL_TEAM_RAW, line_of(*t.rows.front(), COL_TEAM_RAW));
    return out;
}

// The line that a fault of the team as a whole is told on: its first team cell, or else its
// first player's row.
int team_line(const team_input& t) {
    if (!t.rows.empty()) {
        const input_row& first_row = *t.rows.front();
        for (int column = 0; column < COLUMN_COUNT; ++column)
            if (is_team_column(column) && applies(first_row.cells[column], column))
                return first_row.cells[column].line;
    }
    for (int player = 0; player < PLAYER_SLOTS; ++player)
        if (t.players[player]) return t.players[player]->line;
    return 0;
}

// Judges one team and each of its players: every cell judged, every fault told, and what is
// left written into plan.after. The team's rows are t's.
void plan_team(const game& now, int team, const team_input& t, import_mode mode,
               bool refuse_retyped, import_plan& plan, std::vector<input_error>& errors) {
    int file_index = file_of_team(team);
    int record = record_of_team(team);
    game_file& file = plan.after.files[file_index];
    const game_file& old_file = now.files[file_index];
    std::string where = "slot " + slot_text(team);
    size_t errors_before = errors.size();

    TEAM_STRUCT on_disk{};
    bool team_there = get_team(old_file, record, on_disk);
    const TEAM_STRUCT now_team = held_team(old_file, record);
    const team_verdict rows_say = judge_team(t, now_team, mode, refuse_retyped, plan, errors);
    const TEAM_STRUCT& team_record = rows_say.record;
    const int first_column = rows_say.first_column;
    const int first_line = rows_say.first_line;
    const bool name_refused = rows_say.name_refused;

    const player_plan players =
        plan_players(t, old_file, record, mode, refuse_retyped, plan, errors);
    bool team_changed = std::memcmp(&team_record, &now_team, sizeof now_team) != 0 ||
                        (!old_file.present && players.any);
    if (!team_changed && !players.any && errors.size() == errors_before) return;
    int line = team_line(t);
    std::string refused_team = refusal(now, team);
    if (!refused_team.empty()) {
        errors.push_back({line, COLUMN_NAMES[COL_TEAM_SLOT], refused_team});
        return;
    }
    if (first_column < COLUMN_COUNT && record_cut(old_file, record, -1))
        errors.push_back(
            {first_line, COLUMN_NAMES[first_column], old_file.name + " ends inside this record"});
    if (!name_refused && team_record.name[0] == '\0') {
        errors.push_back({line, COLUMN_NAMES[COL_TEAM_NAME],
                          team_there ? "the team has no name, and the editor saves nothing "
                                       "of a team without one"
                                     : "slot " + slot_text(team) +
                                           " holds no team: give it a name to make one"});
    }
    if (errors.size() != errors_before) return;

    if (!file.present) plan.changes.push_back(where + ": new file " + file.name);
    if (team_changed) {
        put_team(file, record, team_record);
        TEAM_STRUCT stored{};
        get_team(file, record, stored);
        record_changes(where, now_team, stored, COL_TEAM_NAME, COL_TEAM_EMBLEM + 1, plan.changes);
    }
    for (int player = 0; player < PLAYER_SLOTS; ++player) {
        if (!players.changed[player]) continue;
        PLAYER_STRUCT before = held_player(old_file, record, player);
        put_player(file, record, player, players.records[player]);
        record_changes(where + " player " + slot_text(player), before, players.records[player],
                       COL_NAME, END_SKILLS, plan.changes);
    }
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

import_plan plan_import(const game& now, const std::vector<input_row>& rows, import_mode mode,
                        std::vector<input_error>& errors, bool refuse_retyped) {
    import_plan plan;
    plan.after = now;
    team_input teams[TEAM_SLOTS];
    sort_rows(rows, teams, errors);
    for (int team = 0; team < TEAM_SLOTS; ++team)
        if (teams[team].seen) plan_team(now, team, teams[team], mode, refuse_retyped, plan, errors);
    if (!errors.empty()) return plan;
    for (int file = 0; file < GAME_FILES; ++file) {
        const game_file& before = now.files[file];
        const game_file& after = plan.after.files[file];
        if (before.present != after.present || before.bytes != after.bytes)
            plan.changed_files.push_back(file);
    }
    return plan;
}
