// The import fuzz target: whatever the text and whatever the files hold, the readers and the
// plan must not crash, must tell every error with a line of the text, must keep no more rows
// than the bound, must leave the files' layouts as they were and never write a record that a
// file holds only in part; and whatever the files hold, an export read back changes nothing.
#include "fuzz/import_target.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "commands/csv.h"
#include "commands/json.h"
#include "commands/league.h"

namespace {

constexpr size_t MAIN_FILE_BOUND = 6000;
constexpr size_t CUSTOM_FILE_BOUND = 1400;
constexpr size_t SINGLE_TEAM_END = 26 + 16 * 37;

size_t take_length(const uint8_t*& data, size_t& size, size_t bound) {
    size_t length = 0;
    if (size >= 2) {
        length = (data[0] | (size_t{data[1]} << 8)) % (bound + 1);
        data += 2;
        size -= 2;
    }
    return length;
}

void take_file(game_file& file, const uint8_t*& data, size_t& size, size_t length) {
    length = std::min(length, size);
    // An empty file stands for an absent one: the plan must cope with both.
    file.present = length > 0;
    file.bytes.assign(data, data + length);
    data += length;
    size -= length;
}

// The number of line ends, either kind, for the bound on the lines that errors name.
int line_ends(std::string_view text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n') +
                            std::count(text.begin(), text.end(), '\r'));
}

std::string check_errors(const std::vector<input_error>& errors, std::string_view text) {
    int most = line_ends(text) + 1;
    for (const input_error& e : errors)
        if (e.line < 1 || e.line > most)
            return "error on line " + std::to_string(e.line) + " of " + std::to_string(most) +
                   ": " + e.what;
    return "";
}

// What an import may do to the files: keep each one's layout, shrink none, and make only custom
// team files, in the single-team layout.
std::string check_plan(const game& before, const import_plan& plan) {
    if (plan.changed_files.empty() != plan.changes.empty())
        return "changed files and change lines disagree";
    for (int file = 0; file < GAME_FILES; ++file) {
        const game_file& old_file = before.files[file];
        const game_file& new_file = plan.after.files[file];
        bool listed = std::find(plan.changed_files.begin(), plan.changed_files.end(), file) !=
                      plan.changed_files.end();
        bool changed = old_file.present != new_file.present || old_file.bytes != new_file.bytes;
        if (listed != changed) return "file " + std::to_string(file) + " changed unlisted";
        if (!changed) continue;
        if (!old_file.present) {
            if (file == 0) return "the main file was made";
            if (new_file.bytes.size() > SINGLE_TEAM_END) return "a made file is too long";
            continue;
        }
        if (!new_file.present) return "a file was removed";
        if (new_file.bytes.size() < old_file.bytes.size()) return "a file was shortened";
        if (league_layout(new_file.bytes.size()) != league_layout(old_file.bytes.size()))
            return "a file changed its layout";
    }
    return "";
}

// A plan must never write a record that its file holds only in part.
std::string check_cut_records(const game& before, const import_plan& plan) {
    for (int file = 0; file < GAME_FILES; ++file) {
        const game_file& old_file = before.files[file];
        const game_file& new_file = plan.after.files[file];
        if (!old_file.present || !new_file.present) continue;
        for (int record = 0; record < TEAM_SLOTS; ++record) {
            for (int player = -1; player < PLAYER_SLOTS; ++player) {
                if (!record_cut(old_file, record, player)) continue;
                size_t offset = 0;
                bool placed = player < 0
                                  ? team_offset(old_file.bytes.size(), record, offset)
                                  : player_offset(old_file.bytes.size(), record, player, offset);
                if (!placed) continue;
                for (size_t at = offset; at < old_file.bytes.size(); ++at)
                    if (new_file.bytes[at] != old_file.bytes[at])
                        return "a record cut by the file's end was written";
            }
        }
    }
    return "";
}

std::string import_text(const game& g, std::string_view text, bool json, import_mode mode) {
    std::vector<input_error> errors;
    std::vector<std::string> left_out;
    std::vector<input_row> rows =
        json ? parse_league_json(text, errors) : parse_league_csv(text, errors, &left_out);
    if (rows.size() > MOST_ROWS) return "more rows kept than the bound";
    // A CSV is judged as the import judges it, names that look retyped refused.
    import_plan plan = plan_import(g, rows, mode, errors, !json);
    std::string fault = check_errors(errors, text);
    if (fault.empty() && !errors.empty() && !plan.changed_files.empty())
        fault = "a plan with errors changes files";
    if (fault.empty() && errors.empty()) fault = check_plan(g, plan);
    if (fault.empty() && errors.empty()) fault = check_cut_records(g, plan);
    return fault;
}

// An export of the files, read back: the same cells, no error, and nothing to change.
std::string round_trip(const game& g, const std::string& text, bool json,
                       const std::vector<output_row>& exported) {
    std::vector<input_error> errors;
    std::vector<input_row> rows =
        json ? parse_league_json(text, errors) : parse_league_csv(text, errors);
    const char* form = json ? "JSON" : "CSV";
    if (!errors.empty()) return std::string(form) + " export read back: " + errors[0].what;
    if (!json) {
        if (rows.size() != exported.size()) return "CSV export read back: another row count";
        for (size_t r = 0; r < rows.size(); ++r)
            for (int column = 0; column < COLUMN_COUNT; ++column)
                if (rows[r].cells[column].text != exported[r][column])
                    return std::string("CSV export read back: column ") + COLUMN_NAMES[column] +
                           " of row " + std::to_string(r + 1) + " differs";
    }
    // Read back as it was written, the export is no change however raw counts, and no name of
    // it looks retyped.
    for (import_mode mode : {import_mode::merge, import_mode::overwrite}) {
        import_plan plan = plan_import(g, rows, mode, errors, !json);
        if (!errors.empty()) return std::string(form) + " export planned back: " + errors[0].what;
        if (!plan.changed_files.empty())
            return std::string(form) + " export planned back changes " + plan.changes[0];
    }
    return "";
}

}  // namespace

std::string import_fuzz_run(const uint8_t* data, size_t size) {
    if (size == 0) return "";
    uint8_t mode = data[0];
    ++data;
    --size;
    size_t main_length = take_length(data, size, MAIN_FILE_BOUND);
    size_t custom_length = take_length(data, size, CUSTOM_FILE_BOUND);
    game g;
    for (int file = 0; file < GAME_FILES; ++file)
        g.files[file].name = file == 0 ? "stat.qvd" : "team/team" + std::to_string(file) + ".tm";
    // The custom file's slot, from the mode: any of the sixteen.
    int custom = 1 + (mode >> 2) % 16;
    take_file(g.files[0], data, size, main_length);
    take_file(g.files[custom], data, size, custom_length);
    if (mode & 1) {
        std::string_view text(reinterpret_cast<const char*>(data), size);
        return import_text(g, text, (mode & 2) != 0,
                           (mode & 0x80) != 0 ? import_mode::overwrite : import_mode::merge);
    }
    // One team's export, as --team makes it: the whole league's took twenty times as long, and
    // its teams are exported the same way one by one. The custom file's team, or a team of the
    // main file.
    int team = (mode & 0x40) != 0 ? 7 + custom : (custom - 1) % 8;
    std::vector<output_row> rows = export_rows(g, team);
    std::string fault = round_trip(g, league_csv(rows, (mode & 2) != 0), false, rows);
    if (fault.empty()) fault = round_trip(g, league_json(rows), true, rows);
    return fault;
}
