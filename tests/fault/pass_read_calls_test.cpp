// The system calls of one redraw, counted by the seam: each file that the pass shows is opened,
// measured, read and closed once, and an absent one costs one failed open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "data/layout.h"
#include "fault/checks.h"
#include "fault/fault.h"
#include "support/fixtures.h"
#include "support/memory_dir.h"

namespace {

// How many times each call was made on each path: "open(./stat.qvd)" -> 1.
std::map<std::string, int> tally(const std::vector<std::string>& calls) {
    std::map<std::string, int> counts;
    for (const auto& call : calls) ++counts[call];
    return counts;
}

// The calls of the redraw after the last key of the script.
std::vector<std::string> calls_of_last_redraw(const std::string& dir, const key_script& script) {
    const int last = static_cast<int>(script.size()) - 1;
    std::vector<std::string> calls;
    run_editor(dir, script, [&](int delivered) {
        if (delivered == last) fault_arm({fault_kind::none, 0});
        if (delivered == last + 1) {
            fault_disarm();
            calls = fault_calls();
        }
    });
    fault_disarm();
    return calls;
}

struct pass_case {
    const char* what;
    const char* keys;
    // The custom files that the pass shows, present or not (team list rows and the selection).
    std::vector<int> custom_files;
};

TEST(PassReadCalls, APassReadsEachFileItShowsOnce) {
    // The team list shows 21 rows: slots 0-20 (custom files 1-13) until the selection passes
    // them.
    const std::vector<int> first_rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const pass_case cases[] = {
        {"Down in the team list, on an inbuilt team", "<down>", first_rows},
        {"Down in the player list of custom team 1",
         "<down><down><down><down><down><down><down><down><right><down>", first_rows},
        {"Down in the team list to slot 22, the list scrolled to slots 2-22",
         "<down><down><down><down><down><down><down><down><down><down><down><down><down><down>"
         "<down><down><down><down><down><down><down><down>",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.what);
        memory_dir dir;
        league_and_one_custom(dir.path());
        const std::vector<std::string> calls = calls_of_last_redraw(dir.path(), keys(c.keys));
        if (std::getenv("FAULT_DEBUG")) {
            for (const auto& call : calls) std::printf("  %s\n", call.c_str());
        }
        std::map<std::string, int> counts = tally(calls);
        EXPECT_EQ(counts["open(./stat.qvd)"], 1);
        EXPECT_EQ(counts["fstat(./stat.qvd)"], 1);
        EXPECT_EQ(counts["pread(./stat.qvd)"], 1);
        EXPECT_EQ(counts["close(./stat.qvd)"], 1);
        int shown_opens = 1;
        for (int file : c.custom_files) {
            const std::string path = "./" + game_file_name(file);
            SCOPED_TRACE(path);
            EXPECT_EQ(counts["open(" + path + ")"], 1);
            // Only custom team 1 is there: the others are one failed open each.
            const int present = file == 1 ? 1 : 0;
            EXPECT_EQ(counts["fstat(" + path + ")"], present);
            EXPECT_EQ(counts["pread(" + path + ")"], present);
            EXPECT_EQ(counts["close(" + path + ")"], present);
            ++shown_opens;
        }
        int opens = 0;
        for (const auto& call : calls) opens += call.rfind("open(", 0) == 0 ? 1 : 0;
        EXPECT_EQ(opens, shown_opens) << "a file that the pass does not show was opened";
    }
}

}  // namespace
