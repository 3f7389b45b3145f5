// crease import is all or nothing: with each system call that writes failing in turn, the
// game's files end either as they were or as the import makes them, never in between.
//
// Linked with -Wl,--wrap for write, fsync and rename, so that the commands' calls come here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/commands.h"
#include "commands/run_program.h"
#include "support/temp_dir.h"

namespace {

int calls = 0;
int fail_at = 0;  // the call that fails, counted from 1; 0 for none
// Run at the first fsync, which is the import's backup: another program's change in between.
std::function<void()> at_first_sync;

bool fails_now() {
    return ++calls == fail_at;
}

}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);

ssize_t __wrap_write(int fd, const void* data, size_t size) {
    if (fd > 2 && fails_now()) {
        errno = ENOSPC;
        return -1;
    }
    return __real_write(fd, data, size);
}

int __wrap_fsync(int fd) {
    if (at_first_sync) {
        auto change = std::move(at_first_sync);
        at_first_sync = nullptr;
        change();
    }
    if (fails_now()) {
        errno = EIO;
        return -1;
    }
    return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to) {
    if (fails_now()) {
        errno = EXDEV;
        return -1;
    }
    return __real_rename(from, to);
}
}

namespace {

int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run_command(static_cast<int>(args.size()), argv.data());
}

int import_file(const std::string& file, const std::string& game) {
    return run({"import", file, game});
}

TEST(ImportFaults, LeaveEveryGameFileAsItWas) {
    temp_dir dir;
    std::string pristine = dir.file("pristine");
    make_sample(pristine);
    program_result exported = crease({"export", pristine});
    csv_table table = csv_table::parse(exported.out);
    table.cell(1, 1, "batting") = "10";   // stat.qvd
    table.cell(9, 3, "name") = "Edited";  // team/team1.tm
    for (int p = 1; p <= 16; ++p)
        table.cell(20, p, "team_name") = "Created";  // team/team12.tm, made
    std::string edit = dir.file("edit.csv");
    std::ofstream(edit) << table.write();

    std::string expected_dir = dir.file("expected");
    make_sample(expected_dir);
    fail_at = 0;
    ASSERT_EQ(import_file(edit, expected_dir), 0);
    auto before = game_files(pristine);
    auto after = game_files(expected_dir);
    ASSERT_EQ(after.size(), before.size() + 1);

    int failures = 0;
    for (int call = 1;; ++call) {
        // Only the import's own calls count: the programs that set the case up run unfailed.
        fail_at = 0;
        std::string game = dir.file("game" + std::to_string(call));
        make_sample(game);
        fail_at = call;
        calls = 0;
        int status = import_file(edit, game);
        fail_at = 0;
        if (calls < call) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(game_files(game), after);
            break;
        }
        ++failures;
        EXPECT_EQ(status, 1) << "call " << call;
        EXPECT_EQ(game_files(game), before) << "call " << call;
        std::filesystem::remove_all(game);
    }
    // The backup's copies and manifest, and three files each written, synced and renamed.
    EXPECT_GE(failures, 9);
}

// The same for a restore of that import: the files stay as the import left them, or are all put
// back.
TEST(ImportFaults, LeaveARestoreAllOrNothingToo) {
    temp_dir dir;
    std::string pristine = dir.file("pristine");
    make_sample(pristine);
    csv_table table = csv_table::parse(crease({"export", pristine}).out);
    table.cell(1, 1, "batting") = "10";
    for (int p = 1; p <= 16; ++p) table.cell(20, p, "team_name") = "Created";
    std::string edit = dir.file("edit.csv");
    std::ofstream(edit) << table.write();
    auto before = game_files(pristine);

    int failures = 0;
    for (int call = 1;; ++call) {
        fail_at = 0;
        std::string game = dir.file("game" + std::to_string(call));
        make_sample(game);
        ASSERT_EQ(import_file(edit, game), 0);
        auto imported = game_files(game);
        fail_at = call;
        calls = 0;
        int status = run({"restore", game});
        fail_at = 0;
        if (calls < call) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(game_files(game), before);
            break;
        }
        ++failures;
        EXPECT_EQ(status, 1) << "call " << call;
        EXPECT_EQ(game_files(game), imported) << "call " << call;
        std::filesystem::remove_all(game);
    }
    EXPECT_GE(failures, 6);
}

// Another program's change to a file after the import read it (here while the backup is taken)
// is never written over. A change to another record of the file is kept beside the import's; a
// change to a record that the import writes stops it, and it puts back what it had written.
TEST(ImportFaults, NeverWriteOverAnotherProgramsChange) {
    struct change_case {
        const char* name;
        size_t offset;  // in team/team1.tm: player 1's name, or player 3's, whom the import rates
        bool import_written;
    };
    for (const change_case& c : {change_case{"another record", 40, true},
                                 change_case{"the record the import writes", 100, false}}) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        std::string game = dir.file("game");
        make_sample(game);
        csv_table table = csv_table::parse(crease({"export", game}).out);
        table.cell(1, 1, "batting") = "10";  // stat.qvd, written first
        table.cell(9, 3, "batting") = "10";  // team/team1.tm, changed meanwhile
        std::string edit = dir.file("edit.csv");
        std::ofstream(edit) << table.write();
        auto before = game_files(game);
        bytes theirs = before["team/team1.tm"];
        theirs[c.offset] ^= 0xFF;
        at_first_sync = [&] {
            std::ofstream(game + "/team/team1.tm", std::ios::binary)
                .write(reinterpret_cast<const char*>(theirs.data()),
                       static_cast<std::streamsize>(theirs.size()));
        };
        int status = import_file(edit, game);
        ASSERT_EQ(at_first_sync, nullptr) << "the import made no sync to change the file at";
        auto after = game_files(game);
        if (c.import_written) {
            EXPECT_EQ(status, 0);
            EXPECT_NE(after["stat.qvd"], before["stat.qvd"]);
            bytes both = theirs;
            both[100 + 34] = 10;  // player 3's batting
            EXPECT_EQ(after["team/team1.tm"], both);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(after["stat.qvd"], before["stat.qvd"]);
            EXPECT_EQ(after["team/team1.tm"], theirs);
        }
    }
}

}  // namespace
