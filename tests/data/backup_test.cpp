// Backups of the game's files in a temporary game directory: the run's folder, its manifest,
// pruning, hostile trees below .crease, the run's lock, and a backup that cannot be made
// blocking the write.
#include "data/backup.h"

#include <dirent.h>
#include <fcntl.h>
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
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "data/files.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Keeps every byte, NULs included, because the string is built from the iterator range and not
// from a C string; manifests and file contents can therefore be compared whole with ==.
std::string text_of(const std::string& path) {
    bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

bytes bytes_of(const std::string& text) {
    return bytes(text.begin(), text.end());
}

// The run folders below the game directory, oldest first: every entry of the backup folder.
std::vector<std::string> run_folders(const std::string& game) {
    std::vector<std::string> names;
    fs::path backups = fs::path(game) / BACKUP_DIR;
    // directory_iterator throws on a folder that does not exist, so a game directory without
    // backups gives an empty list here instead of ending the test.
    if (!fs::exists(backups)) return names;
    for (const auto& entry : fs::directory_iterator(backups))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order. The stamps have a fixed width, so sorting them
    // as text is sorting them by time, and a name with a suffix comes after the bare stamp it
    // extends: 20261225-130211 before 20261225-130211-0001.
    std::sort(names.begin(), names.end());
    return names;
}

// Everything below a folder, links not followed: each entry's kind, mode and bytes (a link's
// target), so that any change anywhere shows.
std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> tree;
    // By default this iterator lists a link to a folder but does not go down into it, so a tree
    // that links to another folder is recorded without that folder's contents.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        std::string path = entry.path().string();
        // lstat describes the link itself; stat would describe its target and would fail on a
        // dangling one, dropping it from the snapshot.
        if (lstat(path.c_str(), &info) != 0) continue;
        // st_mode holds the kind as well as the permission bits, so a file replaced by a folder,
        // or a changed permission, shows as a difference. An entry that is neither a link nor a
        // regular file is recorded by this alone; a FIFO must not be read here, since opening one
        // without a writer blocks.
        std::string what = std::to_string(info.st_mode) + ":";
        if (S_ISLNK(info.st_mode)) {
            what += fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(info.st_mode)) {
            what += text_of(path);
        }
        tree[fs::relative(entry.path(), root).string()] = what;
    }
    return tree;
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor that opendir
// itself holds. The number is too high by the same amount on each call, so only the difference
// between two calls means anything.
int open_descriptors() {
    int n = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (readdir(listing) != nullptr) ++n;
        closedir(listing);
    }
    return n;
}

// A run folder as this module leaves one: a copy of stat.qvd and a manifest naming it.
void make_run(const fs::path& folder, const std::string& first_line = "crease-backup 1") {
    // Makes the parents too, so a test can plant a run in a game directory that has no .crease
    // yet.
    fs::create_directories(folder);
    write_bytes((folder / "stat.qvd").string(), bytes(26, 1));
    // first_line is put in as it stands and may hold a newline: "crease-backup 2\nby import" gives
    // both header lines of version 2, with the copied line third.
    write_bytes((folder / BACKUP_MANIFEST).string(), bytes_of(first_line + "\ncopied stat.qvd\n"));
}

// Makes the older runs' folders, named by the stamps given.
void make_runs(const std::string& game, const std::vector<std::string>& stamps) {
    for (const auto& stamp : stamps) make_run(fs::path(game) / BACKUP_DIR / stamp);
}

// Appends a two-digit number to the prefix, so "20200101-0000" with a count of 20 gives
// 20200101-000000 to 20200101-000019, already in sorted order. The count must stay at 100 or
// below: a third digit would break both the order and the form of a run's name.
std::vector<std::string> stamps(const char* prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d", prefix, i);
        names.emplace_back(name);
    }
    return names;
}

// Gives each test a game directory with a main file and one custom team file, and a run started as
// the editor's. Starting the run makes no folder; the first backup does. TearDown ends the run
// again even where a test has ended it already, so backup_end has to bear a second call.
class Backup : public testing::Test {
   protected:
    void SetUp() override {
        fs::create_directory(dir.file("team"));
        write_bytes(dir.file("stat.qvd"), league_file({make_team("Northbridge")}));
        write_bytes(dir.file("team/team2.tm"), custom_file(make_team("Gullhaven")));
        backup_start(run, dir.path(), backup_maker::editor);
    }
    void TearDown() override { backup_end(run); }

    std::string backups() const { return dir.path() + "/" + BACKUP_DIR; }

    temp_dir dir;
    // Declared after dir and therefore destroyed before it, so the run never outlives the object
    // that stands for its game directory.
    backup_run run;
};

TEST_F(Backup, CopiesEachFileOnceAndRecordsAbsentOnesInTheManifest) {
    const bytes main_before = read_bytes(dir.file("stat.qvd"));
    EXPECT_EQ(backup_folder(run), "") << "no folder before the first backup";
    EXPECT_FALSE(fs::exists(dir.file(".crease")));

    // The leading "./" must not count as part of the name: the manifest below says stat.qvd, and
    // the later call without the "./" has to find this same entry.
    ASSERT_EQ(backup_words(backup_file(run, "./stat.qvd")), "");
    ASSERT_EQ(backup_words(backup_file(run, "team/team2.tm")), "");
    ASSERT_EQ(backup_words(backup_file(run, "team/team5.tm")), "");  // no such file
    // A file already taken is not taken again: the copy keeps what it held before the run.
    write_bytes(dir.file("stat.qvd"), bytes(5480, 1));
    // By now the file in the game directory holds 5480 bytes of 1. If this second call copied it,
    // the comparison with main_before further down would fail and the state from before the run
    // would be lost.
    ASSERT_EQ(backup_words(backup_file(run, "stat.qvd")), "");
    // team5.tm was recorded as absent by backup_file above, so this asks for an entry that exists.
    // It must succeed and add no second line to the manifest.
    ASSERT_EQ(backup_words(backup_absent(run, "team/team5.tm")), "");
    EXPECT_TRUE(backup_taken(run, "./team/team2.tm"));
    EXPECT_FALSE(backup_taken(run, "team/team3.tm"));

    std::vector<std::string> runs = run_folders(dir.path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(std::regex_match(runs[0], std::regex("[0-9]{8}-[0-9]{6}"))) << runs[0];
    std::string folder = backups() + "/" + runs[0];
    EXPECT_EQ(backup_folder(run), folder);
    EXPECT_EQ(read_bytes(folder + "/stat.qvd"), main_before);
    EXPECT_EQ(read_bytes(folder + "/team/team2.tm"), read_bytes(dir.file("team/team2.tm")));
    EXPECT_FALSE(fs::exists(folder + "/team/team5.tm"));
    // Compared whole, so the order counts as well: the entries stand in the order in which they
    // were first taken, and the two repeated calls have added nothing.
    EXPECT_EQ(text_of(folder + "/" + BACKUP_MANIFEST),
              "crease-backup 2\n"
              "by editor\n"
              "copied stat.qvd\n"
              "copied team/team2.tm\n"
              "absent team/team5.tm\n");

    // Read back through the data layer, as restore reads it.
    std::vector<std::string> listed;
    ASSERT_EQ(backup_words(backup_list_runs(dir.path(), listed)), "");
    EXPECT_EQ(listed, runs);
    backup_manifest manifest;
    ASSERT_EQ(backup_words(backup_read_manifest(dir.path(), runs[0], manifest)), "");
    EXPECT_EQ(manifest.version, 2);
    EXPECT_EQ(manifest.made_by, "editor");
    // Three entries for five calls. By index they are stat.qvd, team/team2.tm and team/team5.tm,
    // which is why the checks below look for the absent one at 2.
    ASSERT_EQ(manifest.items.size(), 3u);
    EXPECT_EQ(manifest.items[1].path, "team/team2.tm");
    EXPECT_FALSE(manifest.items[1].absent);
    EXPECT_TRUE(manifest.items[2].absent);
    bytes copy;
    unsigned mode = 0;
    ASSERT_EQ(backup_words(backup_read_copy(dir.path(), runs[0], "stat.qvd", copy, mode)), "");
    EXPECT_EQ(copy, main_before);
}

// Of 25 older runs and 3 new ones, 28 in all, 20 may stay, so the 8 oldest go: 20200101-000000 to
// 20200101-000007. The fixture's own run takes no file here and so adds no folder to the count.
TEST_F(Backup, RunsInTheSameSecondGetNamesOfTheirOwnAndOnlyTheNewest20Stay) {
    // 25 older runs, and things in the folder that are not runs.
    fs::path folder = backups();
    for (int i = 0; i < 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "20200101-0000%02d", i);
        make_run(folder / name);
        // A copy in a subfolder, which the manifest from make_run does not name. Pruning has to go
        // down into team and remove it, or the run's folder could not be removed.
        put_file((folder / name / "team" / "team1.tm").string(), bytes(26, 1));
    }
    fs::create_directory(folder / "keep-me");
    make_run(folder / "19990101-000000-1");  // not a name the editor makes

    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        backup_run next;
        // Each of these runs is ended before the next one starts, so no lock of an earlier one is
        // in play and the names alone have to keep them apart.
        backup_start(next, dir.path(), backup_maker::import);
        ASSERT_EQ(backup_words(backup_file(next, "stat.qvd")), "");
        made.push_back(fs::path(backup_folder(next)).filename().string());
        backup_end(next);
    }
    // Made within a second or two: distinct, and sorting in the order they were made.
    EXPECT_NE(made[0], made[1]);
    EXPECT_NE(made[1], made[2]);
    // Two runs of one second differ by the four-digit suffix, which the pattern below allows. The
    // order matters because pruning takes the names in sorted order for the order of age.
    EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));

    std::vector<std::string> runs = run_folders(dir.path());
    std::vector<std::string> timed;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(timed), [](const std::string& n) {
        return std::regex_match(n, std::regex("[0-9]{8}-[0-9]{6}(-[0-9]{4})?"));
    });
    // keep-me and 19990101-000000-1 do not match the pattern, the second because its suffix has
    // one digit where four are asked for. They are left out of the 20 here, just as pruning must
    // leave them out.
    ASSERT_EQ(timed.size(), 20u);
    EXPECT_EQ(timed.front(), "20200101-000008") << "the 8 oldest went";
    EXPECT_EQ(std::vector<std::string>(timed.end() - 3, timed.end()), made);
    EXPECT_TRUE(fs::exists(folder / "keep-me"));
    EXPECT_TRUE(fs::exists(folder / "19990101-000000-1"));
}

// Pruning makes room for a backup that was made: a backup that fails must cost no older run,
// and a run whose clock is behind the others' must keep its own folder.
TEST_F(Backup, PruningNeverCostsABackup) {
    const std::vector<std::string> older = stamps("20200101-0000", BACKUP_RUNS_KEPT);
    make_runs(dir.path(), older);
    // The copy of the 5480-byte main file fails at a file-size limit of 4096 bytes.
    int status = in_child([&] {
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write past
        // the limit fails with EFBIG instead, and the backup gets the chance to report it.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered, which needs no privilege; the hard limit from getrlimit
        // is passed back unchanged.
        limit.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        return backup_file(run, "stat.qvd").error == EFBIG ? 0 : 4;
    });
    ASSERT_EQ(status, 0) << "3: no limit, 4: the backup did not fail with EFBIG";
    // run_folders lists every entry of the backup folder, so this equality also shows that the
    // failed backup left no half-made folder of its own.
    EXPECT_EQ(run_folders(dir.path()), older) << "a failed backup removes no other run";

    // The second half needs a backup folder of its own without the 2020 runs. The run object in
    // this process is still unused, because only the child's copy of it tried a backup.
    fs::remove_all(fs::path(dir.path()) / ".crease");
    const std::vector<std::string> later = stamps("29991231-2359", BACKUP_RUNS_KEPT);
    make_runs(dir.path(), later);
    ASSERT_EQ(backup_words(backup_file(run, "stat.qvd")), "");
    ASSERT_NE(backup_folder(run), "");
    EXPECT_EQ(read_bytes(backup_folder(run) + "/stat.qvd"), read_bytes(dir.file("stat.qvd")));
    std::vector<std::string> runs = run_folders(dir.path());
    // The new run is stamped with the present time, so among runs stamped 2999 it is the oldest of
    // 21 and the one that pruning by age would choose. It must stay, and no newer run may go in
    // its place, so the count is one above the limit.
    EXPECT_EQ(runs.size(), later.size() + 1) << "the run's own folder stays, and so do the newer";
}

// A .crease tree such as an archive from someone else may carry, with links and things that
// are not runs. Beside the game directory, an outside folder that looks like backups, which
// nothing may touch.
struct hostile_case {
    // Also becomes part of the test's name through hostile_name, so it must be unique and made of
    // characters that GoogleTest accepts there, with no spaces or dashes.
    const char* name;
    // Plants the hostile entry of .crease/backups (or .crease itself) named name.
    std::function<void(const std::string& game, const std::string& outside,
                       const std::string& name)>
        plant;
    // The text that follows the game directory's path: the test puts the path in front and
    // compares the whole message.
    const char* refusal;                      // what the refused backup says; nullptr: it is made
    backup_fault fault = backup_fault::none;  // and its fault
    // A real run that holds something it must not: planted as the oldest, so that pruning
    // comes to it first. Anything else is planted as the oldest and as the newest entry, so
    // that counting it as a run would push out a real one.
    bool real_run = false;
};

// An outside folder full of files, among them what a run holds.
void fill_outside(const std::string& outside) {
    // Has a valid manifest, so a link to it looks like a run to a check that follows links. Only
    // looking at the link itself tells the two apart.
    make_run(fs::path(outside) / "looks-like-a-run");
    put_file(outside + "/private/secret.txt", bytes_of("not yours"));
    // Two more runs than are kept. If backups were made or pruned through a link to this folder,
    // the oldest ones here would be removed and the snapshot comparison would show it. Under the
    // name backups, it is also what .crease/backups leads to when .crease links to the outside
    // folder.
    make_runs(outside + "/backups", stamps("20000101-0000", BACKUP_RUNS_KEPT + 2));
}

std::vector<hostile_case> hostile_cases() {
    using fs::path;
    // The plant functions capture this helper by value, because they are called long after
    // hostile_cases has returned and a reference to a local would dangle by then.
    auto run_at = [](const std::string& game, const std::string& name) {
        return game + "/" + BACKUP_DIR + "/" + name;
    };
    return {
        {"ARunNamedLinkToAnOutsideFolder",
         [=](const std::string& game, const std::string& outside, const std::string& name) {
             fs::create_directory_symlink(outside + "/looks-like-a-run", run_at(game, name));
         },
         nullptr},
        {"ARunNamedLinkToAFile",
         [=](const std::string& game, const std::string& outside, const std::string& name) {
             fs::create_symlink(outside + "/private/secret.txt", run_at(game, name));
         },
         nullptr},
        {"CreaseIsALink",
         [](const std::string& game, const std::string& outside, const std::string&) {
             // These cases are planted twice, once for each hostile name. The first call clears
             // away the real runs; the second finds the link from the first. remove_all removes a
             // link and not what it leads to, so the outside folder stays whole and the link can
             // be made again.
             fs::remove_all(game + "/.crease");
             fs::create_directory_symlink(outside, game + "/.crease");
         },
         "/.crease is a link; crease keeps its backups only in a real folder", backup_fault::link},
        {"CreaseIsADanglingLink",
         [](const std::string& game, const std::string& outside, const std::string&) {
             fs::remove_all(game + "/.crease");
             // A check that follows links reports this path as not existing, which would make it
             // look like a game directory without backups. The refusal has to come from looking at
             // the link itself.
             fs::create_symlink(outside + "/nothing-here", game + "/.crease");
         },
         "/.crease is a link; crease keeps its backups only in a real folder", backup_fault::link},
        {"BackupsIsALink",
         [](const std::string& game, const std::string& outside, const std::string&) {
             fs::remove_all(game + "/.crease/backups");
             fs::create_directory_symlink(outside + "/backups", game + "/.crease/backups");
         },
         "/.crease/backups is a link; crease keeps its backups only in a real folder",
         backup_fault::link},
        {"BackupsIsAFile",
         [](const std::string& game, const std::string&, const std::string&) {
             fs::remove_all(game + "/.crease/backups");
             write_bytes(game + "/.crease/backups", bytes_of("x"));
         },
         "/.crease/backups is not a folder; crease keeps its backups only in a real folder",
         backup_fault::not_folder},
        {"ARunFolderWithoutAManifest",
         [=](const std::string& game, const std::string&, const std::string& name) {
             put_file(run_at(game, name) + "/stat.qvd", bytes(26, 1));
         },
         nullptr},
        {"ARunWithAManifestCreaseDidNotWrite",
         [=](const std::string& game, const std::string&, const std::string& name) {
             make_run(run_at(game, name), "my own notes");
         },
         nullptr},
        {"ARunWhoseManifestIsALink",
         [=](const std::string& game, const std::string& outside, const std::string& name) {
             fs::create_directories(run_at(game, name));
             // The target is a manifest with the right first line, so reading it through the link
             // would make this folder pass for a run.
             fs::create_symlink(outside + "/looks-like-a-run/MANIFEST",
                                run_at(game, name) + "/MANIFEST");
         },
         nullptr},
        {"ARunHoldingALinkToAnOutsideFolder",
         [=](const std::string& game, const std::string& outside, const std::string& name) {
             make_run(run_at(game, name));
             // The run is real and its manifest valid; only its contents are wrong. Removing it by
             // following the link would empty the outside folder, so pruning has to leave the run
             // alone and take the next oldest.
             fs::create_directory_symlink(outside + "/private", run_at(game, name) + "/team");
         },
         nullptr, backup_fault::none, true},
        {"ARunHoldingALinkToAnOutsideFileDeepDown",
         [=](const std::string& game, const std::string& outside, const std::string& name) {
             make_run(run_at(game, name));
             fs::create_directories(run_at(game, name) + "/team");
             fs::create_symlink(outside + "/private/secret.txt",
                                run_at(game, name) + "/team/team1.tm");
         },
         nullptr, backup_fault::none, true},
        {"ARunHoldingAFifo",
         [=](const std::string& game, const std::string&, const std::string& name) {
             make_run(run_at(game, name));
             std::string fifo = run_at(game, name) + "/team1.tm";
             ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         },
         nullptr, backup_fault::none, true},
    };
}

// An entry as it stands, links not followed.
std::map<std::string, std::string> entry_state(const std::string& path) {
    // The link test must come first, since is_directory follows links and would send a link to a
    // folder into tree_of. A single entry is stored under the empty key, so all three kinds can be
    // compared as the same map type.
    if (fs::is_symlink(path)) return {{"", fs::read_symlink(path).string()}};
    if (fs::is_directory(path)) return tree_of(path);
    return {{"", text_of(path)}};
}

// GoogleTest finds this function through the argument's namespace and prints the case's name with
// it; otherwise a failure would show the struct as raw bytes.
void PrintTo(const hostile_case& c, std::ostream* out) {
    *out << c.name;
}

class HostileTree : public testing::TestWithParam<hostile_case> {};

// Plants the case beside twenty real runs, takes snapshots, makes one backup and lists the runs. A
// refused case must give the same fault from the backup, the listing and both reads; an accepted
// one must lose exactly the oldest real run and leave the planted entry as it was. The outside
// folder is compared at the end in both branches.
TEST_P(HostileTree, NothingOutsideIsTouchedAndOnlyRealRunsArePrunedOrCounted) {
    const hostile_case& c = GetParam();
    temp_dir game;
    temp_dir outside;
    write_bytes(game.file("stat.qvd"), league_file({make_team("Northbridge")}));
    fill_outside(outside.path());
    // Twenty real runs, of which only the oldest is to go when the new one is made.
    const std::vector<std::string> twenty = stamps("20200101-0000", BACKUP_RUNS_KEPT);
    make_runs(game.path(), twenty);
    std::vector<std::string> hostile = {"19990101-000000"};
    // A real run is planted only as the oldest. As the newest it would rightly count towards the
    // twenty, and a second real run would be pushed out.
    if (!c.real_run) hostile.push_back("29990101-000000");
    // Has to come after the real runs are made, because some of the plants replace .crease or its
    // backups folder whole.
    for (const std::string& name : hostile) c.plant(game.path(), outside.path(), name);
    const std::string backups = game.path() + "/" + BACKUP_DIR;
    std::map<std::string, std::map<std::string, std::string>> hostile_before;
    if (c.refusal == nullptr) {
        for (const std::string& name : hostile)
            hostile_before[name] = entry_state(backups + "/" + name);
    }
    // Taken after the planting and before the backup, so a difference at the end can only come
    // from the calls under test.
    const auto outside_before = tree_of(outside.path());

    backup_run run;
    backup_start(run, game.path(), backup_maker::editor);
    backup_result result = backup_file(run, "stat.qvd");
    std::string folder = backup_folder(run);
    backup_end(run);
    std::vector<std::string> runs;
    backup_result listed = backup_list_runs(game.path(), runs);
    if (c.refusal != nullptr) {
        EXPECT_EQ(result.fault, c.fault);
        EXPECT_EQ(backup_words(result), game.path() + c.refusal);
        EXPECT_EQ(folder, "");
        // Nor are the runs listed or read from there.
        EXPECT_EQ(listed.fault, c.fault);
        EXPECT_EQ(backup_words(listed), game.path() + c.refusal);
        backup_manifest manifest;
        // A run of this name does exist in the outside folder's backups. In the cases that link
        // there, following the link would read it without an error, so the fault shows that the
        // link was not followed.
        EXPECT_EQ(backup_read_manifest(game.path(), "20000101-000000", manifest).fault, c.fault);
        bytes copy;
        unsigned mode = 0;
        EXPECT_EQ(backup_read_copy(game.path(), "20000101-000000", "stat.qvd", copy, mode).fault,
                  c.fault);
    } else {
        ASSERT_EQ(backup_words(result), "");
        EXPECT_TRUE(fs::exists(folder + "/stat.qvd"));
        for (const std::string& name : hostile) {
            std::string path = backups + "/" + name;
            // fs::exists on the path alone would follow a link and answer for its target;
            // symlink_status asks whether the entry itself is still there.
            ASSERT_TRUE(fs::exists(fs::symlink_status(path))) << name << " was removed";
            EXPECT_EQ(entry_state(path), hostile_before[name]) << name << " was changed";
        }
        EXPECT_FALSE(fs::exists(backups + "/" + twenty[0])) << "the oldest real run stays";
        // With the new run there are 21 that count, one too many, so only twenty[0] may go. If the
        // planted entry counted as well, twenty[1] would be gone too.
        for (size_t i = 1; i < twenty.size(); ++i)
            EXPECT_TRUE(fs::exists(backups + "/" + twenty[i]))
                << twenty[i] << " went: something not a run counted towards the 20";
        ASSERT_EQ(backup_words(listed), "");
        std::vector<std::string> expected(twenty.begin() + 1, twenty.end());
        expected.push_back(fs::path(folder).filename().string());
        // A real run that could not be removed is still listed. The list then has 21 names: the
        // planted one, the 19 that are left of the twenty, and the new one.
        if (c.real_run) expected.insert(expected.begin(), hostile[0]);
        EXPECT_EQ(runs, expected) << "what is not a real run is not listed";
    }
    EXPECT_EQ(tree_of(outside.path()), outside_before) << "the outside folder changed";
}

// Names each instance after its case, so a failure reads as the kind of hostile entry and not as
// an index.
std::string hostile_name(const testing::TestParamInfo<hostile_case>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Trees, HostileTree, testing::ValuesIn(hostile_cases()), hostile_name);

// A run held by a live backup_run, however old its name, is not pruned; ended, it is.
TEST_F(Backup, ARunStillHeldIsNeverPruned) {
    // Counted before the first backup, when the started run holds no descriptor yet. The later
    // checks against this number show that each run's descriptor is closed once it ends.
    const int descriptors = open_descriptors();
    ASSERT_EQ(backup_words(backup_file(run, "stat.qvd")), "");
    const std::string held = fs::path(backup_folder(run)).filename().string();
    EXPECT_EQ(open_descriptors(), descriptors + 1) << "the run holds its folder";
    // All of these are newer than the held run, so by age it is the first to go whenever another
    // backup prunes; only its lock keeps it.
    make_runs(dir.path(), stamps("29991231-2359", BACKUP_RUNS_KEPT));

    backup_run next;
    backup_start(next, dir.path(), backup_maker::editor);
    ASSERT_EQ(backup_words(backup_file(next, "team/team2.tm")), "");
    backup_end(next);
    EXPECT_TRUE(fs::exists(backups() + "/" + held)) << "pruned while its run was held";

    // Held in another process too: flock is the lock, not anything of this process.
    ASSERT_EQ(in_child([&] {
                  backup_end(run);
                  backup_run other;
                  backup_start(other, dir.path(), backup_maker::editor);
                  backup_result made = backup_file(other, "stat.qvd");
                  backup_end(other);
                  return made.fault == backup_fault::none ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(fs::exists(backups() + "/" + held)) << "pruned while the parent held it";

    backup_end(run);
    EXPECT_EQ(open_descriptors(), descriptors);
    // An ended run must refuse and not open a second folder, since its lock is gone and nothing
    // would keep the new copies from being pruned.
    EXPECT_EQ(backup_words(backup_file(run, "team/team3.tm")), "the backup run has ended")
        << "an ended run takes no more";
    EXPECT_EQ(backup_folder(run), backups() + "/" + held) << "the folder stays, named";
    // The same object is started again after its end. This backup prunes as the two before it did;
    // the only thing that has changed for the held run is that its lock is released.
    backup_start(next, dir.path(), backup_maker::editor);
    ASSERT_EQ(backup_words(backup_file(next, "team/team2.tm")), "");
    backup_end(next);
    EXPECT_FALSE(fs::exists(backups() + "/" + held)) << "ended, it goes as the oldest";
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(Backup, ForgettingTakesBackOneEntryAndTheLastTakesTheFolder) {
    ASSERT_EQ(backup_words(backup_file(run, "stat.qvd")), "");
    ASSERT_EQ(backup_words(backup_file(run, "team/team2.tm")), "");
    ASSERT_EQ(backup_words(backup_absent(run, "team/team4.tm")), "");
    const std::string folder = backup_folder(run);
    // Taken while the run holds its folder, unlike in the test above, so the count is expected to
    // fall by one when the last entry goes.
    const int descriptors = open_descriptors();

    backup_forget(run, "team/team9.tm");  // never taken: nothing changes
    backup_forget(run, "./team/team2.tm");
    EXPECT_FALSE(fs::exists(folder + "/team/team2.tm"));
    EXPECT_FALSE(backup_taken(run, "team/team2.tm"));
    // The manifest is written anew without the entry, and the others keep their order. Dropping
    // the copy but not its line would leave restore looking for a file that is gone.
    EXPECT_EQ(text_of(folder + "/" + BACKUP_MANIFEST),
              "crease-backup 2\nby editor\ncopied stat.qvd\nabsent team/team4.tm\n");
    // An absent entry has no copy, so only its line in the manifest goes.
    backup_forget(run, "team/team4.tm");
    EXPECT_EQ(text_of(folder + "/" + BACKUP_MANIFEST),
              "crease-backup 2\nby editor\ncopied stat.qvd\n");
    EXPECT_EQ(read_bytes(folder + "/stat.qvd"), read_bytes(dir.file("stat.qvd")));

    // The last entry taken back: no run is left, its descriptor closed, and the run starts
    // again with a folder of its own.
    backup_forget(run, "stat.qvd");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(backup_folder(run), "");
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(open_descriptors(), descriptors - 1);
    std::vector<std::string> runs;
    ASSERT_EQ(backup_words(backup_list_runs(dir.path(), runs)), "");
    EXPECT_TRUE(runs.empty());
    // No new backup_start is needed: the emptied run still knows its game directory and its maker,
    // as the "by editor" line in the new manifest shows.
    ASSERT_EQ(backup_words(backup_file(run, "team/team2.tm")), "");
    EXPECT_NE(backup_folder(run), "");
    EXPECT_EQ(text_of(backup_folder(run) + "/" + BACKUP_MANIFEST),
              "crease-backup 2\nby editor\ncopied team/team2.tm\n");

    // A copy left behind by a forget whose removal failed is no obstacle to taking the file
    // again: the manifest does not name it, and the new copy takes its place.
    write_bytes(backup_folder(run) + "/stat.qvd", bytes(3, 9));
    // The copy left in the folder has three bytes of 9. Taking the file must replace it, not fail
    // because the name exists and not keep the old bytes.
    ASSERT_EQ(backup_words(backup_file(run, "stat.qvd")), "");
    EXPECT_EQ(read_bytes(backup_folder(run) + "/stat.qvd"), read_bytes(dir.file("stat.qvd")));
}

// backup_remove_run, for a transaction's recovery: the run it made goes, by the rules of
// pruning, and nothing else.
TEST(BackupRemoveRun, RemovesOnlyWhatPruningWould) {
    struct remove_case {
        const char* name;
        std::function<void(const fs::path& folder, const std::string& outside)> plant;
        // True means that the call reports no error and that nothing is at the path afterwards,
        // which also holds where nothing was there to begin with. Recovery can thus be repeated
        // without failing on work already done.
        bool removed;
        const char* says;  // part of the reason it stays
    };
    const std::vector<remove_case> cases = {
        {"a real run", [](const fs::path& f, const std::string&) { make_run(f); }, true, ""},
        {"a real run, version 2",
         [](const fs::path& f, const std::string&) {
             make_run(f, "crease-backup 2\nby import");
             put_file((f / "team" / "team3.tm").string(), bytes(30, 3));
         },
         true, ""},
        {"nothing there", [](const fs::path&, const std::string&) {}, true, ""},
        {"a removal cut short, no MANIFEST",
         [](const fs::path& f, const std::string&) {
             // Pruning leaves a folder without a manifest alone, as the HostileTree cases show.
             // Here the caller names the run, so what is left of an earlier removal is finished
             // off.
             put_file((f / "team" / "team3.tm").string(), bytes(30, 3));
         },
         true, ""},
        {"a link to an outside run",
         [](const fs::path& f, const std::string& outside) {
             // Only the parent is made, because the run's own name has to be free for the link.
             fs::create_directories(f.parent_path());
             fs::create_directory_symlink(outside + "/looks-like-a-run", f);
         },
         false, "is not a backup run"},
        {"a run holding a link",
         [](const fs::path& f, const std::string& outside) {
             make_run(f);
             fs::create_directory_symlink(outside + "/private", f / "team");
         },
         false, "holds more than backup copies"},
        {"a run holding a FIFO",
         [](const fs::path& f, const std::string&) {
             make_run(f);
             ASSERT_EQ(mkfifo((f / "team1.tm").c_str(), 0600), 0);
         },
         false, "holds more than backup copies"},
        {"a folder with a MANIFEST crease did not write",
         [](const fs::path& f, const std::string&) { make_run(f, "my notes"); }, false,
         "is not a backup run"},
    };
    for (const remove_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir game;
        temp_dir outside;
        fill_outside(outside.path());
        const fs::path folder = fs::path(game.path()) / BACKUP_DIR / "20261225-130211";
        c.plant(folder, outside.path());
        const auto outside_before = tree_of(outside.path());
        const std::string error = backup_words(backup_remove_run(game.path(), "20261225-130211"));
        EXPECT_EQ(error.empty(), c.removed) << error;
        // Checked without following links, so a link that was rightly left in place counts as
        // still there.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder)), !c.removed);
        if (!c.removed) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
        EXPECT_EQ(tree_of(outside.path()), outside_before);
    }

    // A live run, a name no run has, and a .crease that is a link are refused too.
    temp_dir game;
    write_bytes(game.file("stat.qvd"), bytes(26, 7));
    backup_run live;
    backup_start(live, game.path(), backup_maker::restore);
    ASSERT_EQ(backup_words(backup_file(live, "stat.qvd")), "");
    const std::string name = fs::path(backup_folder(live)).filename().string();
    // live still holds its lock, so the removal is refused although the folder is a real run in
    // every other way. After backup_end the same call succeeds.
    EXPECT_EQ(backup_words(backup_remove_run(game.path(), name)),
              backup_folder(live) + " is in use by a running crease; left alone");
    backup_end(live);
    EXPECT_EQ(backup_words(backup_remove_run(game.path(), name)), "");
    EXPECT_FALSE(fs::exists(backup_folder(live)));
    // Refused for its form. A name is joined to the backup folder's path, so one with ".." in it
    // could lead out of that folder.
    EXPECT_EQ(backup_remove_run(game.path(), "../../etc").fault, backup_fault::not_run_name);
    fs::remove_all(game.file(".crease"));
    fs::create_directory_symlink(game.path(), game.file(".crease"));
    const std::string error = backup_words(backup_remove_run(game.path(), name));
    EXPECT_NE(error.find(".crease is a link"), std::string::npos) << error;
}

TEST_F(Backup, ACopyKeepsItsFilesPermissionsAndTheFoldersAreTheOwners) {
    // With the mask at 0, every permission bit that the module asks for reaches the disk. Under a
    // usual mask, such as 022, a mode that is too wide could be narrowed by the system and pass
    // unnoticed.
    const mode_t old_mask = umask(0);
    // 0444 is the awkward one: the copy must end without write permission although it has to be
    // written first. 0755 shows that execute bits are carried over too.
    for (mode_t mode : {0600, 0640, 0444, 0755}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(dir.file("stat.qvd").c_str(), mode), 0);
        backup_run next;
        backup_start(next, dir.path(), backup_maker::editor);
        ASSERT_EQ(backup_words(backup_file(next, "stat.qvd")), "");
        struct stat info {};
        ASSERT_EQ(stat((backup_folder(next) + "/stat.qvd").c_str(), &info), 0);
        // Masked with 07777, so the set-id and sticky bits are compared along with the usual nine;
        // what is masked off is the kind of file.
        EXPECT_EQ(info.st_mode & 07777, mode);
        ASSERT_EQ(stat((backup_folder(next) + "/" + BACKUP_MANIFEST).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << "the manifest is the owner's";
        ASSERT_EQ(stat(backup_folder(next).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << "the run's folder is the owner's";
        bytes copy;
        unsigned read_mode = 0;
        std::string run_name = fs::path(backup_folder(next)).filename().string();
        ASSERT_EQ(backup_words(backup_read_copy(dir.path(), run_name, "stat.qvd", copy, read_mode)),
                  "");
        EXPECT_EQ(read_mode, mode);
        backup_end(next);
    }
    ASSERT_EQ(chmod(dir.file("team/team2.tm").c_str(), 0600), 0);
    ASSERT_EQ(backup_words(backup_file(run, "team/team2.tm")), "");
    umask(old_mask);
    struct stat info {};
    ASSERT_EQ(stat((backup_folder(run) + "/team/team2.tm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "a 0600 file's copy is not world-readable";
    ASSERT_EQ(stat((backup_folder(run) + "/team").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(Backup, TheManifestSaysWhoMadeTheRun) {
    // Checks the maker both as the reader reports it and in the manifest's exact text, so a reader
    // and a writer that were wrong in the same way would still be caught.
    for (backup_maker by : {backup_maker::editor, backup_maker::import, backup_maker::restore}) {
        backup_run next;
        backup_start(next, dir.path(), by);
        ASSERT_EQ(backup_words(backup_file(next, "stat.qvd")), "");
        backup_manifest manifest;
        std::string name = fs::path(backup_folder(next)).filename().string();
        ASSERT_EQ(backup_words(backup_read_manifest(dir.path(), name, manifest)), "");
        const char* expected = by == backup_maker::editor   ? "editor"
                               : by == backup_maker::import ? "import"
                                                            : "restore";
        EXPECT_EQ(manifest.made_by, expected);
        EXPECT_EQ(text_of(backup_folder(next) + "/" + BACKUP_MANIFEST),
                  std::string("crease-backup 2\nby ") + expected + "\ncopied stat.qvd\n");
        // A run that failed is started again as made by the same program.
        backup_discard(next);
        EXPECT_EQ(next.by, by);
    }
}

TEST(BackupReadManifest, ReadsVersionsOneAndTwoAndRefusesWhatCreaseDidNotWrite) {
    struct manifest_case {
        const char* name;
        std::string text;
        int version;  // 0: refused
        // Compared whole with made_by when the manifest is accepted, where version 1 gives an
        // empty string because it has no "by" line. When it is refused, this is only a part to be
        // found in the message.
        const char* made_by_or_error;
        size_t items = 0;
    };
    // Each turn adds a well-formed line of 16 bytes until the limit is passed, so the text ends at
    // most 16 bytes above it. Nothing but the size can be the reason for the refusal.
    std::string huge = "crease-backup 2\nby editor\n";
    while (huge.size() <= static_cast<size_t>(BACKUP_MANIFEST_LIMIT)) huge += "copied stat.qvd\n";
    std::string binary;
    // 7919 is odd, so every 256 steps in a row give each byte value once; 4096 steps make 16 such
    // rounds. The bytes start 0, 239, 222 and are the same on every run, so a failure can be
    // repeated.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) % 256);
    // The NUL case passes its length, since a string built from the bare literal would stop at the
    // NUL: 16 bytes for the first line, 15 for "copied stat.qvd", then the NUL, the x and the
    // newline make 34. The name must be refused, not cut short to stat.qvd.
    const std::vector<manifest_case> cases = {
        {"version 1", "crease-backup 1\ncopied stat.qvd\nabsent team/team3.tm\n", 1, "", 2},
        {"version 1, no items, no last newline", "crease-backup 1", 1, "", 0},
        {"version 2 by import", "crease-backup 2\nby import\ncopied team/team1.tm\n", 2, "import",
         1},
        {"version 2 by restore, control bytes kept",
         "crease-backup 2\nby restore\ncopied team/\x1b[2Jx.tm\n", 2, "restore", 1},
        {"version 2 without its by line", "crease-backup 2\ncopied stat.qvd\n", 0,
         "names no program"},
        {"version 2 and nothing else", "crease-backup 2\n", 0, "does not say which program"},
        {"version 2 by someone else", "crease-backup 2\nby hand\n", 0, "names no program"},
        {"version 3", "crease-backup 3\nby editor\n", 0, "is not a backup manifest"},
        {"empty", "", 0, "is empty"},
        {"binary", binary, 0, "is not a backup manifest"},
        {"huge", huge, 0, "larger than 1 MiB"},
        {"dot dot", "crease-backup 1\ncopied ../outside\n", 0, "names no game file"},
        {"absolute", "crease-backup 1\nabsent /etc/passwd\n", 0, "names no game file"},
        {"nothing named", "crease-backup 1\ncopied \n", 0, "names no game file"},
        {"a NUL byte", std::string("crease-backup 1\ncopied stat.qvd\0x\n", 34), 0,
         "names no game file"},
        {"another word", "crease-backup 1\nmoved stat.qvd\n", 0, "names no game file"},
    };
    temp_dir game;
    const fs::path folder = fs::path(game.path()) / BACKUP_DIR / "20261225-130211";
    fs::create_directories(folder);
    for (const manifest_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the manifest of the same run for each case. The folder never holds any
        // copies, so reading a manifest must not depend on the files it names being there.
        write_bytes((folder / BACKUP_MANIFEST).string(), bytes_of(c.text));
        backup_manifest manifest;
        const std::string error =
            backup_words(backup_read_manifest(game.path(), "20261225-130211", manifest));
        const bool read = error.empty();
        ASSERT_EQ(read, c.version != 0) << error;
        if (read) {
            EXPECT_EQ(manifest.version, c.version);
            EXPECT_EQ(manifest.made_by, c.made_by_or_error);
            EXPECT_EQ(manifest.items.size(), c.items);
        } else {
            EXPECT_NE(error.find(c.made_by_or_error), std::string::npos) << error;
            EXPECT_NE(error.find(folder.string()), std::string::npos) << "names the manifest";
        }
    }

    // The manifest itself is read only as a regular file of the run, never through a link.
    temp_dir outside;
    // The text is a valid version 1 manifest, so the refusal below can only be due to the link.
    write_bytes(outside.file("MANIFEST"), bytes_of("crease-backup 1\ncopied stat.qvd\n"));
    fs::remove(folder / BACKUP_MANIFEST);
    fs::create_symlink(outside.file("MANIFEST"), folder / BACKUP_MANIFEST);
    backup_manifest manifest;
    EXPECT_EQ(backup_words(backup_read_manifest(game.path(), "20261225-130211", manifest)),
              (folder / BACKUP_MANIFEST).string() + " is a link, not a backup manifest");
    fs::remove(folder / BACKUP_MANIFEST);
    // Opening a FIFO for reading waits for a writer, and there is none here, so a plain open would
    // hang the test. The reader has to find out the kind without waiting.
    ASSERT_EQ(mkfifo((folder / BACKUP_MANIFEST).c_str(), 0600), 0);
    EXPECT_EQ(backup_words(backup_read_manifest(game.path(), "20261225-130211", manifest)),
              (folder / BACKUP_MANIFEST).string() + " is a FIFO, not a backup manifest");
    EXPECT_EQ(backup_words(backup_read_manifest(game.path(), "../../x", manifest)),
              "../../x is not the name of a backup run");
}

TEST(BackupReadCopy, ReadsOnlyRegularFilesOfTheRunItself) {
    temp_dir game;
    temp_dir outside;
    put_file(outside.file("private/secret.txt"), bytes_of("not yours"));
    const std::string run = "20261225-130211";
    const fs::path folder = fs::path(game.path()) / BACKUP_DIR / run;
    make_run(folder);
    // The manifest names only stat.qvd, yet this copy is expected to be readable: backup_read_copy
    // goes by the path inside the run and not by the manifest's entries.
    put_file((folder / "team" / "team1.tm").string(), bytes(30, 1));
    fs::create_symlink(outside.file("private/secret.txt"), folder / "team" / "team3.tm");
    ASSERT_EQ(mkfifo((folder / "team" / "team4.tm").c_str(), 0600), 0);
    fs::create_directory(folder / "team" / "team5.tm");
    fs::create_directory_symlink(outside.file("private"), folder / "linked");
    // A valid run name that is itself a link. The outside folder does hold private/secret.txt, so
    // following the link would give the bytes and not an error.
    fs::create_directory_symlink(outside.path(),
                                 fs::path(game.path()) / BACKUP_DIR / "20261225-130212");

    struct copy_case {
        const char* path;
        const char* run;
        std::string says;  // "" when read
    };
    const std::string at = folder.string() + "/";
    // Each step of the path is checked, not just the last: for linked/secret.txt the message names
    // linked, the folder that is a link. A file that is not there gets the system's reason
    // instead, and a path with ".." or a leading slash is refused before it can lead out of the
    // run.
    const std::vector<copy_case> cases = {
        {"team/team1.tm", run.c_str(), ""},
        {"./stat.qvd", run.c_str(), ""},
        {"team/team3.tm", run.c_str(), at + "team/team3.tm is a link, not a backup copy"},
        {"team/team4.tm", run.c_str(), at + "team/team4.tm is a FIFO, not a backup copy"},
        {"team/team5.tm", run.c_str(), at + "team/team5.tm is a folder, not a backup copy"},
        {"linked/secret.txt", run.c_str(), at + "linked is a link, not a folder of backup copies"},
        {"team/team6.tm", run.c_str(), "cannot read " + at + "team/team6.tm: No such file"},
        {"../20261225-130212/private/secret.txt", run.c_str(), "not a path inside"},
        {"/etc/passwd", run.c_str(), "not a path inside"},
        {"private/secret.txt", "20261225-130212",
         folder.parent_path().string() + "/20261225-130212 is a link, not a backup run"},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.path);
        bytes copy;
        unsigned mode = 0;
        const std::string error =
            backup_words(backup_read_copy(game.path(), c.run, c.path, copy, mode));
        const bool read = error.empty();
        EXPECT_EQ(read, c.says.empty()) << error;
        if (read) {
            EXPECT_EQ(copy, read_bytes(folder.string() + "/" + c.path));
            struct stat info {};
            ASSERT_EQ(stat((folder.string() + "/" + c.path).c_str(), &info), 0);
            EXPECT_EQ(mode, info.st_mode & 0777);
        } else {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            // A refused read hands out no bytes, so a caller that overlooked the error would not
            // be left with part of another file.
            EXPECT_TRUE(copy.empty());
        }
    }
}

TEST(BackupListRuns, ListsOnlyRealRunFolders) {
    temp_dir game;
    temp_dir outside;
    std::vector<std::string> runs;
    EXPECT_EQ(backup_words(backup_list_runs(game.path(), runs)), "")
        << "no .crease: no runs, no error";
    EXPECT_TRUE(runs.empty());
    // .crease without a backups folder inside is a state of its own and, like no .crease at all,
    // means no runs and no error.
    fs::create_directory(game.file(".crease"));
    EXPECT_EQ(backup_words(backup_list_runs(game.path(), runs)), "");
    EXPECT_TRUE(runs.empty());

    const fs::path backups = fs::path(game.path()) / BACKUP_DIR;
    // Made before the bare stamp so that the order of the result comes from the listing's own sort
    // and not from the order in which the folders were made.
    make_run(backups / "20261225-130211-0001");
    make_run(backups / "20261225-130211");
    make_run(backups / "not-a-run-name");
    fs::create_directories(backups / "20261225-130213");  // no manifest
    fs::create_directory_symlink(outside.path(), backups / "20261225-130214");
    // A regular file with a run's name and a manifest's first line: neither the name nor the text
    // makes it a run, since a run is a folder.
    write_bytes((backups / "20261225-130215").string(), bytes_of("crease-backup 1\n"));
    ASSERT_EQ(backup_words(backup_list_runs(game.path(), runs)), "");
    // Two of the six entries pass. The other four fail on one point each: the name, the manifest,
    // being a link, and being a file.
    EXPECT_EQ(runs, (std::vector<std::string>{"20261225-130211", "20261225-130211-0001"}));

    temp_dir missing;
    EXPECT_EQ(backup_words(backup_list_runs(missing.file("nowhere"), runs)),
              "cannot open " + missing.file("nowhere") + ": No such file or directory")
        << "a game directory that is not there is not one without backups";
}

TEST_F(Backup, ABackupThatCannotBeMadeBlocksTheWriteAndLeavesNothing) {
    // .crease is a file, so no folder can be made below it.
    write_bytes(dir.file(".crease"), bytes{'x'});
    // read_team and save_team work on paths relative to the current directory, as the plain
    // "stat.qvd" here is, so the test has to stand in the game directory.
    in_dir here(dir.path());
    path_buffers buffers;
    const bytes before = read_bytes("stat.qvd");
    ASSERT_EQ(read_team(0), 1);
    // Team is a global that the next read_team overwrites, so the record is copied now; save_team
    // needs it as it was read.
    TEAM_STRUCT read = Team;
    TEAM_STRUCT renamed = make_team("Southbridge");
    record_change change;
    // The arguments are the new record, the record as read, how it was read, the run to back up
    // into and the change to report. The backup comes before the write, so its failure has to
    // leave stat.qvd byte for byte as it was.
    write_result result = save_team(0, renamed, read, last_team_read, &run, change);
    EXPECT_EQ(result.fault, write_fault::backup);
    EXPECT_EQ(result.backup, backup_fault::not_folder);
    EXPECT_EQ(result.error, ENOTDIR);
    EXPECT_EQ(read_bytes("stat.qvd"), before);
    EXPECT_EQ(backup_folder(run), "");

    // A new custom team file, made and then refused for want of a backup, goes again.
    ASSERT_EQ(read_team(10), 0);
    result = save_team(10, renamed, TEAM_STRUCT{}, last_team_read, &run, change);
    EXPECT_EQ(result.fault, write_fault::backup);
    EXPECT_FALSE(fs::exists("team/team3.tm"));

    // A .crease that is a link to a folder is refused the same way, with ELOOP.
    temp_dir outside;
    fs::remove(".crease");
    fs::create_directory_symlink(outside.path(), ".crease");
    // Read again because the read of slot 10 replaced Team and last_team_read, and both must
    // describe slot 0 for this save.
    ASSERT_EQ(read_team(0), 1);
    result = save_team(0, renamed, Team, last_team_read, &run, change);
    EXPECT_EQ(result.fault, write_fault::backup);
    EXPECT_EQ(result.backup, backup_fault::link);
    EXPECT_EQ(result.error, ELOOP);
    EXPECT_EQ(read_bytes("stat.qvd"), before);
    // An empty outside folder shows that neither a backup folder nor a copy was made through the
    // link before the refusal.
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(Backup, AWriteRefusedAnywayLeavesNoFolder) {
    in_dir here(dir.path());
    path_buffers buffers;
    ASSERT_EQ(read_team(0), 1);
    // The record and the way it was read are both kept from before the file changes, since
    // save_team compares the file with them to notice a change made in between.
    TEAM_STRUCT read = Team;
    slot_read how = last_team_read;
    write_bytes("stat.qvd", league_file({make_team("Changed")}));
    record_change change;
    EXPECT_EQ(save_team(0, make_team("Mine"), read, how, &run, change).fault, write_fault::changed);
    // Without the team folder the new file for slot 9 cannot be made, so this save fails with a
    // system fault and not with a backup one.
    fs::remove_all("team");
    ASSERT_EQ(read_team(9), 0);
    EXPECT_EQ(save_team(9, make_team("Mine"), TEAM_STRUCT{}, last_team_read, &run, change).fault,
              write_fault::system);
    EXPECT_FALSE(fs::exists(".crease"));

    // The write that is made is backed up first: the copy holds the bytes from before it.
    const bytes before = read_bytes("stat.qvd");
    // The file now holds the team Changed, so it has to be read again; with the older record this
    // save would be refused as the first one was.
    ASSERT_EQ(read_team(0), 1);
    ASSERT_EQ(save_team(0, make_team("Mine"), Team, last_team_read, &run, change).fault,
              write_fault::none);
    EXPECT_EQ(read_bytes(backup_folder(run) + "/stat.qvd"), before);
}

}  // namespace
