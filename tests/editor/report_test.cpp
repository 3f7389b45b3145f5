// The run's report keeps each field's failed save until that same field is saved: a good save
// of another field of the same player leaves it listed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(RunReport, AGoodSaveOfOneFieldKeepsAnotherFieldsFailureListed) {
    temp_dir dir;
    const std::string path = dir.file("stat.qvd");
    mkdir(dir.file("team").c_str(), 0777);
    std::vector<PLAYER_STRUCT> squad{make_player("Someone"), make_player("Someone"),
                                     make_player("Aiden Ashby")};
    squad[2].batting = 4;
    const auto league = [&] { return league_file({make_team("Northbridge", "NB", 3)}, {squad}); };
    write_bytes(path, league());

    // Player 2's batting (field 11) is stepped just after another program changed its
    // fielding skill: refused. Then its bowling (field 12) is stepped, and saved.
    key_script script =
        keys("<right><down><down><right>" + repeat("<down>", 11) + "<enter><down><enter>");
    const int batting_step = static_cast<int>(script.size()) - 3;
    run_report report;
    run_editor_reporting(dir.path(), script, {}, report, [&](int delivered) {
        if (delivered == batting_step) {
            squad[2].fielding = static_cast<uint8_t>(squad[2].fielding ^ 1);
            write_bytes(path, league());
        }
    });

    PLAYER_STRUCT saved = squad[2];
    saved.bowling = static_cast<uint8_t>(saved.bowling + 1);
    squad[2] = saved;
    EXPECT_EQ(read_bytes(path), league()) << "the bowling step was not saved";
    ASSERT_EQ(report.unsaved.size(), 1u);
    EXPECT_EQ(report.unsaved[0].what, "Batting of Aiden Ashby");
    EXPECT_NE(report.text.find("(Batting of Aiden Ashby)"), std::string::npos) << report.text;
}

}  // namespace
