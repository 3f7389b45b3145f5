// A save whose backup is refused tells why, by the backup's own fault, on the status line and in
// the run's report: what stands in .crease, and the game folder itself gone from under the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "console/console.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string status_text() {
    std::string text = screen_text(25, 3, 76);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Runs a save of team 0's emblem in game, with on_save called just before its key; gives the
// status line after it and the reason the report keeps, whole (the status line cuts it at its
// end).
void save_emblem(const std::string& game, std::string& status, std::string& why,
                 const std::function<void()>& on_save = {}) {
    key_script script = keys("<left><down><down><enter>");
    const int keys_given = static_cast<int>(script.size());
    run_report report;
    run_editor_reporting(game, script, editor_options{}, report, [&](int delivered) {
        if (delivered == keys_given - 1 && on_save) on_save();
        if (delivered == keys_given) status = status_text();
    });
    why = report.unsaved.empty() ? "" : report.unsaved.front().why;
}

struct refusal_case {
    const char* name;
    std::function<void(const std::string& game, const std::string& outside)> plant;
    const char* reason;  // after "Not saved: could not back up stat.qvd: "
};

TEST(BackupRefusal, TheStatusLineTellsTheBackupsOwnReason) {
    const std::vector<refusal_case> cases = {
        {".crease is a link",
         [](const std::string& game, const std::string& outside) {
             fs::create_directory_symlink(outside, game + "/.crease");
         },
         "a link stands in .crease; crease keeps backups only in real folders"},
        {".crease is a file",
         [](const std::string& game, const std::string&) { write_bytes(game + "/.crease", {'x'}); },
         "a file stands in .crease; crease keeps backups only in real folders"},
        {".crease/backups is a link",
         [](const std::string& game, const std::string& outside) {
             fs::create_directory(game + "/.crease");
             fs::create_directory_symlink(outside, game + "/.crease/backups");
         },
         "a link stands in .crease; crease keeps backups only in real folders"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir game;
        temp_dir outside;
        const bytes before = league_file({make_team("Northbridge", "NB", 3)});
        write_bytes(game.file("stat.qvd"), before);
        c.plant(game.path(), outside.path());
        std::string status, why;
        save_emblem(game.path(), status, why);
        const std::string expected =
            std::string("Not saved: could not back up stat.qvd: ") + c.reason;
        EXPECT_EQ(why, expected);
        EXPECT_EQ(status, expected.substr(0, 74));
        EXPECT_EQ(read_bytes(game.file("stat.qvd")), before);
        EXPECT_TRUE(fs::is_empty(outside.path()));
    }
}

// The run reaches the game's files for its copies by the game folder's path at the start. Moved
// away meanwhile, with a file put in its place, that path reaches no folder: told as it is, not
// as something standing in .crease, which is fine.
TEST(BackupRefusal, AGameFolderReplacedByAFileIsNotToldAsSomethingInCrease) {
    temp_dir parent;
    const std::string game = parent.file("game");
    const std::string moved = parent.file("moved");
    fs::create_directory(game);
    const bytes before = league_file({make_team("Northbridge", "NB", 3)});
    write_bytes(game + "/stat.qvd", before);
    fs::create_directory(game + "/.crease");
    std::string status, why;
    save_emblem(game, status, why, [&] {
        fs::rename(game, moved);
        write_bytes(game, {'x'});
    });
    fs::remove(game);
    fs::rename(moved, game);
    EXPECT_EQ(why, "Not saved: could not back up stat.qvd: Not a directory");
    EXPECT_EQ(status, why);
    EXPECT_EQ(read_bytes(game + "/stat.qvd"), before);
}

}  // namespace
