// A backup whose manifest cannot be replaced fails whole, and leaves its run able to take the
// file again: the retry copies it, whether it was the run's first backup or a later one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/backup.h"
#include "fault/checks.h"
#include "fault/fault.h"
#include "support/memory_dir.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct retry_case {
    const char* name;
    std::vector<std::string> taken_before;  // backed up, without a fault, first
    std::string failed;                     // then this one fails, and is taken again
};

void PrintTo(const retry_case& c, std::ostream* out) {
    *out << c.name;
}

// The last call, 1-based, that renames a manifest into place; 0 when there is none.
int manifest_rename(const std::vector<std::string>& calls) {
    int found = 0;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
        const std::string& call = calls[static_cast<size_t>(i)];
        if (call.rfind("renameat(", 0) == 0 &&
            call.find(std::string("/") + BACKUP_MANIFEST) != std::string::npos)
            found = i + 1;
    }
    return found;
}

std::string text_of(const std::string& path) {
    std::vector<unsigned char> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

class BackupRetry : public testing::TestWithParam<retry_case> {};

TEST_P(BackupRetry, AFailedManifestLeavesTheFileToBeCopiedOnTheRetry) {
    const retry_case& c = GetParam();
    // The calls of the backup that is to fail, unfaulted.
    int rename_at = 0;
    {
        memory_dir dir;
        league_and_one_custom(dir.path());
        backup_run run;
        backup_start(run, dir.path(), backup_maker::editor);
        for (const std::string& path : c.taken_before)
            ASSERT_EQ(backup_words(backup_file(run, path)), "");
        fault_arm({fault_kind::none, 0});
        backup_result result = backup_file(run, c.failed);
        fault_disarm();
        ASSERT_EQ(backup_words(result), "");
        rename_at = manifest_rename(fault_calls());
        backup_end(run);
    }
    ASSERT_GT(rename_at, 0) << "the backup never renamed its manifest";

    memory_dir dir;
    league_and_one_custom(dir.path());
    backup_run run;
    backup_start(run, dir.path(), backup_maker::editor);
    for (const std::string& path : c.taken_before)
        ASSERT_EQ(backup_words(backup_file(run, path)), "");
    fault_arm({fault_kind::error_once, rename_at});
    backup_result failed = backup_file(run, c.failed);
    fault_disarm();
    ASSERT_TRUE(fault_injected());
    EXPECT_EQ(failed.fault, backup_fault::failed)
        << "a backup whose manifest was not replaced was told as taken";
    EXPECT_FALSE(backup_taken(run, c.failed));

    EXPECT_EQ(backup_words(backup_file(run, c.failed)), "");
    const std::string folder = backup_folder(run);
    backup_end(run);
    ASSERT_NE(folder, "");
    EXPECT_EQ(read_bytes(folder + "/" + c.failed), read_bytes(dir.path() + "/" + c.failed))
        << "the retry did not copy " << c.failed;
    std::string expected = "crease-backup 2\nby editor\n";
    for (const std::string& path : c.taken_before) expected += "copied " + path + "\n";
    expected += "copied " + c.failed + "\n";
    EXPECT_EQ(text_of(folder + "/" + BACKUP_MANIFEST), expected);
    int runs = 0;
    std::error_code none;
    for (fs::directory_iterator it(dir.path() + "/" + BACKUP_DIR, none), end; it != end;
         it.increment(none))
        ++runs;
    EXPECT_EQ(runs, 1) << "the failed backup left a run folder of its own";
}

std::string case_name(const testing::TestParamInfo<retry_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Backups, BackupRetry,
                         testing::Values(retry_case{"TheRunsFirstBackup", {}, "stat.qvd"},
                                         retry_case{
                                             "TheRunsSecondFile", {"stat.qvd"}, "team/team1.tm"}),
                         case_name);

}  // namespace
