// A record that its file holds only in part when the redraw reads it (the read comes back
// short: the seam shortens it, or another program cuts the file between its measure and the
// read) shows as an empty slot, never as a record filled out with zeros or stale bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fault/checks.h"
#include "fault/fault.h"
#include "support/fixtures.h"
#include "support/memory_dir.h"

namespace {

// Custom team 1 (the ninth slot) in the player list, then Down: the redraw after it reads its
// five players.
const key_script KEYS = keys("<down><down><down><down><down><down><down><down><right><down>");
const int REDRAW_KEY = static_cast<int>(KEYS.size()) - 1;

// The calls of the redraw after the last key, unfaulted.
std::vector<std::string> redraw_calls() {
    memory_dir dir;
    league_and_one_custom(dir.path());
    std::vector<std::string> calls;
    run_editor(dir.path(), KEYS, [&](int delivered) {
        if (delivered == REDRAW_KEY) fault_arm({fault_kind::none, 0});
        if (delivered == REDRAW_KEY + 1) {
            fault_disarm();
            calls = fault_calls();
        }
    });
    fault_disarm();
    return calls;
}

// The nth pread (1-based) of the custom file among the calls.
int nth_read_of_custom_file(const std::vector<std::string>& calls, int nth) {
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
        if (calls[static_cast<size_t>(i)] == "pread(./team/team1.tm)" && --nth == 0) return i + 1;
    }
    return 0;
}

// The rows of the screen that hold text.
bool screen_shows(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
        if (screen_row(row).find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(CutRecordRead, ARecordReadShortShowsAsAnEmptySlot) {
    const std::vector<std::string> calls = redraw_calls();
    if (std::getenv("FAULT_DEBUG")) {
        for (const auto& call : calls) std::printf("  %s\n", call.c_str());
    }
    // A pass reads the custom file once, its 211 bytes: read half, the third player's record
    // (100 to 137) is cut.
    const int custom_read = nth_read_of_custom_file(calls, 1);
    ASSERT_GT(custom_read, 0) << "the redraw never read the custom file";
    ASSERT_TRUE(fault_is_read(calls, custom_read));

    // A player record is 37 bytes after the file's 26-byte header: 20 of the third player's
    // are left.
    constexpr long INSIDE_THE_THIRD_PLAYER = 26 + 37 * 2 + 20;
    for (bool by_the_seam : {true, false}) {
        SCOPED_TRACE(by_the_seam ? "the read comes back short"
                                 : "the file is cut between its measure and the read");
        memory_dir dir;
        league_and_one_custom(dir.path());
        const std::string custom = dir.path() + "/team/team1.tm";
        bool shown_before = false;
        bool shown_after = false;
        bool injected = false;
        run_editor(dir.path(), KEYS, [&](int delivered) {
            if (delivered == REDRAW_KEY) {
                shown_before = screen_shows("*** Empty Player # 3 ***");
                if (by_the_seam) {
                    fault_arm({fault_kind::short_read_once, custom_read});
                } else {
                    fault_arm({fault_kind::none, 0});
                    fault_before(custom_read, [&] {
                        ASSERT_EQ(truncate(custom.c_str(), INSIDE_THE_THIRD_PLAYER), 0);
                    });
                }
            } else if (delivered == REDRAW_KEY + 1) {
                fault_disarm();
                injected = fault_injected() || !by_the_seam;
                shown_after = screen_shows("*** Empty Player # 3 ***");
            }
        });
        fault_disarm();
        EXPECT_FALSE(shown_before) << "the third player was empty before the cut";
        EXPECT_TRUE(injected);
        EXPECT_TRUE(shown_after) << "a record read in part was shown as a player";
    }
}

}  // namespace
