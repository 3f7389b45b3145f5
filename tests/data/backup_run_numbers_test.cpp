// A run made in the same second as others takes the number one past the highest of them, so
// that run names keep sorting in the order the runs were made.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "data/backup.h"
#include "support/fixtures.h"
#include "support/memory_dir.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string utc_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return stamp;
}

// A folder that counts as a real run: it holds a manifest that this program writes.
void make_run(const fs::path& folder) {
    fs::create_directories(folder);
    std::string text = "crease-backup 2\nby editor\ncopied stat.qvd\n";
    write_bytes((folder / BACKUP_MANIFEST).string(), bytes(text.begin(), text.end()));
}

// The run made in dir after runs STAMP and STAMP-0005 of this second, made in the order given;
// empty when the second turned over meanwhile, and the new run proves nothing.
std::string run_after_two(const std::string& dir, bool plain_first) {
    write_bytes(dir + "/stat.qvd", league_file({make_team("Northbridge")}));
    const std::string stamp = utc_stamp();
    const fs::path backups = fs::path(dir) / BACKUP_DIR;
    make_run(backups / (plain_first ? stamp : stamp + "-0005"));
    make_run(backups / (plain_first ? stamp + "-0005" : stamp));
    backup_run run;
    backup_start(run, dir, backup_maker::editor);
    EXPECT_EQ(backup_words(backup_file(run, "stat.qvd")), "");
    const std::string made = fs::path(backup_folder(run)).filename().string();
    backup_end(run);
    return made.compare(0, 15, stamp) == 0 ? made.substr(15) : "";
}

TEST(BackupRunNumbers, ANewRunInTheSameSecondSortsAfterTheHighestNumber) {
    // A folder lists its entries in an order of the file system's choosing, often the order
    // they were made in, or its reverse: both orders are tried, so that the highest number is
    // not the last one listed in one of them.
    for (bool plain_first : {true, false}) {
        SCOPED_TRACE(plain_first ? "STAMP made first" : "STAMP-0005 made first");
        std::string suffix;
        for (int attempt = 0; attempt < 5 && suffix.empty(); ++attempt) {
            memory_dir dir;
            suffix = run_after_two(dir.path(), plain_first);
        }
        if (suffix.empty()) GTEST_SKIP() << "the second turned over every time";
        EXPECT_EQ(suffix, "-0006");
    }
}

}  // namespace
