// The run's report as text: what the program prints after the run, kept ready while it runs.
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
    if (report.backups.empty()) return "";
    return "Backups of this run: " + escaped_text(report.backups) + "\n";
}

void report_changed(run_report& report) {
    std::string text = unsaved_lines(report) + backups_line(report);
    if (text == report.text) return;
    report.text = std::move(text);
    if (report.on_change != nullptr) report.on_change(report.text.data(), report.text.size());
}
