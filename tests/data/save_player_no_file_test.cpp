// A player's save never makes a file: into a custom slot whose file is missing it fails, and
// leaves neither the file nor a backup run behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/backup.h"
#include "data/files.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(SavePlayerIntoAMissingFile, FailsAndCreatesNothing) {
    temp_dir dir;
    in_dir here{dir.path()};
    path_buffers buffers;
    fs::create_directory("team");
    write_bytes("stat.qvd", league_file({make_team("Northbridge")}));

    for (bool with_backups : {false, true}) {
        SCOPED_TRACE(with_backups ? "with backups" : "without backups");
        ASSERT_EQ(read_player(8, 0), 0);
        ASSERT_EQ(last_player_read.state, slot_state::absent);
        const slot_read as_read = last_player_read;
        const PLAYER_STRUCT read_record{};
        const PLAYER_STRUCT record = make_player("Quill");
        backup_run run;
        backup_start(run, dir.path(), backup_maker::editor);
        record_change change;
        write_result result =
            save_player(8, 0, record, read_record, as_read, with_backups ? &run : nullptr, change);
        backup_end(run);
        EXPECT_NE(result.fault, write_fault::none);
        EXPECT_FALSE(fs::exists("team/team1.tm"));
        EXPECT_FALSE(fs::exists(".crease")) << "a backup run was left";
        EXPECT_EQ(backup_folder(run), "");
    }
}

}  // namespace
