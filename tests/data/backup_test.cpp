// Backups of the game's files in a temporary game directory: the run's folder, its manifest,
// pruning, and a backup that cannot be made blocking the write.
#include "data/backup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "data/files.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const std::string& path) {
    bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

// The run folders below the game directory, oldest first.
std::vector<std::string> run_folders(const std::string& game) {
    std::vector<std::string> names;
    fs::path backups = fs::path(game) / BACKUP_DIR;
    if (!fs::exists(backups)) return names;
    for (const auto& entry : fs::directory_iterator(backups))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body in a child process and gives its exit status, or -1 when it did not exit.
int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(body());
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Makes the older runs' folders, named by the stamps given.
void make_runs(const std::string& game, const std::vector<std::string>& stamps) {
    fs::path backups = fs::path(game) / BACKUP_DIR;
    for (const auto& stamp : stamps) {
        fs::create_directories(backups / stamp);
        write_bytes((backups / stamp / "stat.qvd").string(), bytes(26, 1));
    }
}

std::vector<std::string> stamps(const char* prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d", prefix, i);
        names.emplace_back(name);
    }
    return names;
}

class Backup : public testing::Test {
   protected:
    void SetUp() override {
        fs::create_directory(dir.file("team"));
        write_bytes(dir.file("stat.qvd"), league_file({make_team("Northbridge")}));
        write_bytes(dir.file("team/team2.tm"), custom_file(make_team("Gullhaven")));
        backup_start(run, dir.path());
    }

    temp_dir dir;
    backup_run run;
    std::string error;
};

TEST_F(Backup, CopiesEachFileOnceAndRecordsAbsentOnesInTheManifest) {
    const bytes main_before = read_bytes(dir.file("stat.qvd"));
    EXPECT_EQ(backup_folder(run), "") << "no folder before the first backup";
    EXPECT_FALSE(fs::exists(dir.file(".crease")));

    ASSERT_EQ(backup_file(run, "./stat.qvd", error), 0) << error;
    ASSERT_EQ(backup_file(run, "team/team2.tm", error), 0) << error;
    ASSERT_EQ(backup_file(run, "team/team5.tm", error), 0) << error;  // no such file
    // A file already taken is not taken again: the copy keeps what it held before the run.
    write_bytes(dir.file("stat.qvd"), bytes(5480, 1));
    ASSERT_EQ(backup_file(run, "stat.qvd", error), 0) << error;
    ASSERT_EQ(backup_absent(run, "team/team5.tm", error), 0) << error;

    std::vector<std::string> runs = run_folders(dir.path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(std::regex_match(runs[0], std::regex("[0-9]{8}-[0-9]{6}"))) << runs[0];
    std::string folder = dir.path() + "/" + BACKUP_DIR + "/" + runs[0];
    EXPECT_EQ(backup_folder(run), folder);
    EXPECT_EQ(read_bytes(folder + "/stat.qvd"), main_before);
    EXPECT_EQ(read_bytes(folder + "/team/team2.tm"), read_bytes(dir.file("team/team2.tm")));
    EXPECT_FALSE(fs::exists(folder + "/team/team5.tm"));
    EXPECT_EQ(text_of(folder + "/" + BACKUP_MANIFEST),
              "crease-backup 1\n"
              "copied stat.qvd\n"
              "copied team/team2.tm\n"
              "absent team/team5.tm\n");
}

TEST_F(Backup, RunsInTheSameSecondGetNamesOfTheirOwnAndOnlyTheNewest20Stay) {
    // 25 older runs, and things in the folder that are not runs.
    fs::path backups = fs::path(dir.path()) / BACKUP_DIR;
    fs::create_directories(backups);
    for (int i = 0; i < 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "20200101-0000%02d", i);
        fs::create_directories(backups / name / "team");
        write_bytes((backups / name / "team" / "team1.tm").string(), bytes(26, 1));
    }
    fs::create_directory(backups / "keep-me");
    fs::create_directory(backups / "19990101-000000-1");  // not a name the editor makes

    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        backup_run next;
        backup_start(next, dir.path());
        ASSERT_EQ(backup_file(next, "stat.qvd", error), 0) << error;
        made.push_back(fs::path(backup_folder(next)).filename().string());
    }
    // Made within a second or two: distinct, and sorting in the order they were made.
    EXPECT_NE(made[0], made[1]);
    EXPECT_NE(made[1], made[2]);
    EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));

    std::vector<std::string> runs = run_folders(dir.path());
    std::vector<std::string> timed;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(timed), [](const std::string& n) {
        return std::regex_match(n, std::regex("[0-9]{8}-[0-9]{6}(-[0-9]{4})?"));
    });
    ASSERT_EQ(timed.size(), 20u);
    EXPECT_EQ(timed.front(), "20200101-000008") << "the 8 oldest went";
    EXPECT_EQ(std::vector<std::string>(timed.end() - 3, timed.end()), made);
    EXPECT_TRUE(fs::exists(backups / "keep-me"));
    EXPECT_TRUE(fs::exists(backups / "19990101-000000-1"));
}

// Pruning makes room for a backup that was made: a backup that fails must cost no older run,
// and a run whose clock is behind the others' must keep its own folder.
TEST_F(Backup, PruningNeverCostsABackup) {
    const std::vector<std::string> older = stamps("20200101-0000", BACKUP_RUNS_KEPT);
    make_runs(dir.path(), older);
    // The copy of the 5480-byte main file fails at a file-size limit of 4096 bytes.
    int status = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        std::string words;
        return backup_file(run, "stat.qvd", words) == EFBIG ? 0 : 4;
    });
    ASSERT_EQ(status, 0) << "3: no limit, 4: the backup did not fail with EFBIG";
    EXPECT_EQ(run_folders(dir.path()), older) << "a failed backup removes no other run";

    fs::remove_all(fs::path(dir.path()) / ".crease");
    const std::vector<std::string> later = stamps("29991231-2359", BACKUP_RUNS_KEPT);
    make_runs(dir.path(), later);
    ASSERT_EQ(backup_file(run, "stat.qvd", error), 0) << error;
    ASSERT_NE(backup_folder(run), "");
    EXPECT_EQ(read_bytes(backup_folder(run) + "/stat.qvd"), read_bytes(dir.file("stat.qvd")));
    std::vector<std::string> runs = run_folders(dir.path());
    EXPECT_EQ(runs.size(), later.size() + 1) << "the run's own folder stays, and so do the newer";
}

TEST_F(Backup, ABackupThatCannotBeMadeBlocksTheWriteAndLeavesNothing) {
    // .crease is a file, so no folder can be made below it.
    write_bytes(dir.file(".crease"), bytes{'x'});
    in_dir here(dir.path());
    path_buffers buffers;
    const bytes before = read_bytes("stat.qvd");
    ASSERT_EQ(read_team(0), 1);
    TEAM_STRUCT read = Team;
    TEAM_STRUCT renamed = make_team("Southbridge");
    record_change change;
    write_result result = save_team(0, renamed, read, last_team_read, &run, change);
    EXPECT_EQ(result.fault, write_fault::backup);
    EXPECT_EQ(result.error, ENOTDIR);
    EXPECT_EQ(read_bytes("stat.qvd"), before);
    EXPECT_EQ(backup_folder(run), "");

    // A new custom team file, made and then refused for want of a backup, goes again.
    ASSERT_EQ(read_team(10), 0);
    result = save_team(10, renamed, TEAM_STRUCT{}, last_team_read, &run, change);
    EXPECT_EQ(result.fault, write_fault::backup);
    EXPECT_FALSE(fs::exists("team/team3.tm"));
}

TEST_F(Backup, AWriteRefusedAnywayLeavesNoFolder) {
    in_dir here(dir.path());
    path_buffers buffers;
    ASSERT_EQ(read_team(0), 1);
    TEAM_STRUCT read = Team;
    slot_read how = last_team_read;
    write_bytes("stat.qvd", league_file({make_team("Changed")}));
    record_change change;
    EXPECT_EQ(save_team(0, make_team("Mine"), read, how, &run, change).fault, write_fault::changed);
    fs::remove_all("team");
    ASSERT_EQ(read_team(9), 0);
    EXPECT_EQ(save_team(9, make_team("Mine"), TEAM_STRUCT{}, last_team_read, &run, change).fault,
              write_fault::system);
    EXPECT_FALSE(fs::exists(".crease"));

    // The write that is made is backed up first: the copy holds the bytes from before it.
    const bytes before = read_bytes("stat.qvd");
    ASSERT_EQ(read_team(0), 1);
    ASSERT_EQ(save_team(0, make_team("Mine"), Team, last_team_read, &run, change).fault,
              write_fault::none);
    EXPECT_EQ(read_bytes(backup_folder(run) + "/stat.qvd"), before);
}

}  // namespace
