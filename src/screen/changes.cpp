// The list of this run's saved changes: the newest that fit the box, the undone ones marked.
#include "screen/changes.h"

#include "screen/help.h"

void show_changes(const std::vector<change_entry>& newest_first) {
    std::vector<overlay_line> page;
    if (newest_first.empty()) {
        page.push_back({"  No change has been saved in this run.", false});
    }
    // The last line of a full page says how many more there are.
    size_t shown =
        newest_first.size() <= OVERLAY_PAGE_LINES ? newest_first.size() : OVERLAY_PAGE_LINES - 1;
    for (size_t i = 0; i < shown; ++i) {
        const change_entry& entry = newest_first[i];
        page.push_back({"  " + entry.text + (entry.undone ? "  (undone)" : ""), false});
    }
    if (shown < newest_first.size()) {
        page.push_back(
            {"  ... and " + std::to_string(newest_first.size() - shown) + " older changes", false});
    }
    show_overlay(" Changes this run, newest first ", {page});
}
