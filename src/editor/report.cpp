// The run's report as text: what the program prints after the run, kept ready while it runs.
#include <set>
#include <utility>

#include "console/translate.h"
#include "editor/editor.h"

std::string unsaved_lines(const run_report& report) {
    std::string lines;
    for (const auto& change : report.unsaved) {
        std::string line = change.why + " (" + change.what + ")";
        lines += "crease: " + terminal_text(line.data(), line.size()) + "\n";
    }
    return lines;
}

std::string backups_line(const run_report& report) {
    std::string lines = report.saved.empty() ? "" : report.saved + "\n";
    if (report.backups.empty()) return lines;
    return lines + "Backups of this run: " + escaped_text(report.backups) + "\n";
}

std::string saved_line(const save_state& state) {
    // The files in the order of their slots: stat.qvd first, then the custom files by number.
    std::set<std::pair<uint8_t, std::string>> files;
    for (size_t i = 0; i < state.done; ++i) {
        const saved_edit& edit = state.history[i];
        if (edit.transaction.empty()) {
            uint8_t order = edit.team < INBUILT_TEAMS ? 0 : edit.team;
            files.insert({order, team_file_name(edit.team)});
        }
        // A paste or swap names its files: game file N is team slot N + 7.
        for (const file_change& change : edit.transaction) {
            for (int file = 0; file < GAME_FILES; ++file) {
                if (game_file_name(file) != change.name) continue;
                files.insert(
                    {static_cast<uint8_t>(file == 0 ? 0 : file + INBUILT_TEAMS - 1), change.name});
            }
        }
    }
    if (state.done == 0) return "Nothing was changed.";
    std::string line = "Saved " + std::to_string(state.done) +
                       (state.done == 1 ? " change" : " changes") + " this run, to ";
    size_t i = 0;
    for (const auto& file : files) {
        if (i > 0) line += i + 1 == files.size() ? " and " : ", ";
        line += file.second;
        ++i;
    }
    return line + ".";
}

void report_changed(run_report& report) {
    std::string text = unsaved_lines(report) + backups_line(report);
    if (text == report.text) return;
    report.text = std::move(text);
    if (report.on_change != nullptr) report.on_change(report.text.data(), report.text.size());
}
