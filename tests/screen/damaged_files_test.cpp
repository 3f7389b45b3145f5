// Damaged or foreign files of any length and content: the windows keep their places, nothing
// scrolls, and no read changes a byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>

#include "console/console.h"
#include "screen/screen.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// Writes a main file and a custom team file of random length and content, round after round, and
// draws the four windows from them for several team and player numbers. The title row, the status
// row and the team list are kept as text before the later windows are drawn, and the screen must
// still match them afterwards. At the end of a round both files are read back and must equal the
// bytes written.
bytes random_bytes(std::mt19937& random, size_t length) {
    bytes data(length);
    for (auto& byte : data) byte = static_cast<unsigned char>(random());
    return data;
}

TEST(DamagedFiles, NeverMoveTheScreenOrChangeAFile) {
    temp_dir dir;
    in_dir here(dir.path());
    path_buffers paths;
    mkdir(dir.file("team").c_str(), 0777);
    // The fixed seed gives the same files in the same order on each run, so the round number in a
    // failure message is enough to find the case again.
    std::mt19937 random(20261222);
    // Lengths around the edges of the two layouts, and anything else.
    const size_t lengths[] = {0, 1, 25, 26, 62, 63, 617, 618, 1000, 1001, 1224, 5479, 5480, 9000};
    for (int round = 0; round < 60; ++round) {
        size_t main_length = lengths[random() % std::size(lengths)];
        size_t custom_length = lengths[random() % std::size(lengths)];
        bytes main_file = random_bytes(random, main_length);
        bytes custom = random_bytes(random, custom_length);
        write_bytes(dir.file("stat.qvd"), main_file);
        write_bytes(dir.file("team/team1.tm"), custom);

        script_start({});
        draw_screen();
        write_status("Select a team to edit");
        std::string title = screen_row(1);
        std::string status = screen_row(25);
        for (int team : {0, 5, 8, 23}) {
            for (int player : {0, 15}) {
                auto t = static_cast<uint8_t>(team);
                auto p = static_cast<uint8_t>(player);
                update_team_list(t, 1);
                std::string team_list;
                // Kept before the other three windows are drawn, so text of theirs that runs past
                // column 80 into columns 1 to 20 shows up as a difference.
                for (int row = 2; row <= 23; ++row) team_list += screen_text(row, 1, 20);
                update_player_list(t, p, 1);
                update_player_stats(t, p, 13, 1);
                update_team_stats(t, 2, 1);
                ASSERT_EQ(screen_row(1), title) << "round " << round << ": the screen scrolled";
                std::string team_list_after;
                for (int row = 2; row <= 23; ++row) team_list_after += screen_text(row, 1, 20);
                ASSERT_EQ(team_list_after, team_list) << "round " << round << ": a row wrapped";
                ASSERT_EQ(screen_row(25), status) << "round " << round;
                ASSERT_EQ(screen_text(19, 22, 46), std::string(25, ' ')) << "round " << round;
                // Row 17 is directly below the last player details row, so an extra or wrapped
                // line would land here.
                ASSERT_EQ(screen_text(17, 48, 80), std::string(33, ' ')) << "round " << round;
            }
        }
        ASSERT_EQ(read_bytes(dir.file("stat.qvd")), main_file) << "round " << round;
        ASSERT_EQ(read_bytes(dir.file("team/team1.tm")), custom) << "round " << round;
    }
}

}  // namespace
