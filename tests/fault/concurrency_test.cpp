// Another program writes into a game file at each call of crease import and of crease restore in
// turn: one byte of a record, in place, as the editor or the game would. A record that the
// command does not write keeps that byte, and the command's own changes are then all made, or it
// refuses, naming the file, and changes nothing. A record that it does write is either refused
// or was written before the other program's byte, which then stands: the other program's bytes
// are never lost without a word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/layout.h"
#include "fault/command_runs.h"
#include "fault/fault.h"

namespace {

struct command_case {
    const char* name;
    std::function<void(const memory_dir& dir)> setup;
    std::function<std::vector<std::string>(const memory_dir& dir)> args;
};

// The byte that the other program writes: the batting skill of one player.
struct other_write {
    const char* name;
    const char* file;  // inside the game directory
    int player;        // 0-based, of the file's first team record
    bool command_writes_it;
};

// Where that byte lies in the file as it is now.
size_t offset_of(const std::string& path, int player) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("no file " + path);
    record_place at;
    if (!player_place(info.st_size, 0, player, at)) throw std::runtime_error("no such player");
    return static_cast<size_t>(at.offset) + offsetof(PLAYER_STRUCT, batting);
}

// Writes one byte in place, as another program would.
void write_byte(const std::string& path, size_t offset, unsigned char value) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || pwrite(fd, &value, 1, static_cast<off_t>(offset)) != 1) {
        throw std::runtime_error("the other program could not write " + path);
    }
    close(fd);
}

std::map<std::string, std::string> with_byte(std::map<std::string, std::string> files,
                                             const std::string& file, size_t offset,
                                             unsigned char value) {
    files.at(file).at(offset) = static_cast<char>(value);
    return files;
}

struct race_case {
    command_case command;
    other_write other;
};

void PrintTo(const race_case& c, std::ostream* out) {
    *out << c.command.name << " " << c.other.name;
}

// Whether a call of the command reads the bytes of the game file file (not of a backup of it).
bool reads(const std::string& call, const std::string& game, const std::string& file) {
    if (call.rfind("read(", 0) != 0 && call.rfind("pread(", 0) != 0 && call.rfind("fread(", 0) != 0)
        return false;
    return call.find(game + "/" + file + ")") != std::string::npos ||
           call.find("(" + file + ")") != std::string::npos;
}

// Whether a call writes into the game file file.
bool is_write_of(const std::string& call, const std::string& game, const std::string& file) {
    return (call.rfind("pwrite(", 0) == 0 || call.rfind("write(", 0) == 0) &&
           (call.find(game + "/" + file + ")") != std::string::npos ||
            call.find("(" + file + ")") != std::string::npos);
}

class CommandRaces : public ::testing::TestWithParam<race_case> {};

TEST_P(CommandRaces, AnotherProgramsByteIsNeverLostWithoutAWord) {
    const race_case& c = GetParam();
    // The clean run: the calls, the old files and the command's own result.
    std::vector<std::string> calls;
    std::map<std::string, std::string> old_files;
    std::map<std::string, std::string> new_files;
    size_t offset = 0;
    unsigned char theirs = 0;
    int first_read = 0;
    std::string clean_game;  // the game directory that the clean run's calls name
    {
        memory_dir dir;
        c.command.setup(dir);
        const std::string game = game_of(dir);
        clean_game = game;
        old_files = game_contents(game);
        offset = offset_of(game + "/" + c.other.file, c.other.player);
        caught_stderr err(dir.file("err"));
        fault_arm({fault_kind::none, 0});
        int status = run_in_process(c.command.args(dir));
        fault_disarm();
        ASSERT_EQ(status, 0) << err.text();
        calls = fault_calls();
        new_files = game_contents(game);
        for (int i = 0; i < static_cast<int>(calls.size()) && first_read == 0; ++i) {
            if (reads(calls[static_cast<size_t>(i)], game, c.other.file)) first_read = i + 1;
        }
    }
    ASSERT_GT(first_read, 0) << "the command never reads " << c.other.file;
    const unsigned char old_byte = static_cast<unsigned char>(old_files.at(c.other.file)[offset]);
    const unsigned char new_byte = static_cast<unsigned char>(new_files.at(c.other.file)[offset]);
    ASSERT_EQ(old_byte != new_byte, c.other.command_writes_it) << "the case is not what it says";
    for (unsigned char v : {uint8_t{7}, uint8_t{3}, uint8_t{1}}) {
        if (v != old_byte && v != new_byte) {
            theirs = v;
            break;
        }
    }
    // The other program's byte before the command read the file is just the file it found:
    // the command's result on that file.
    std::map<std::string, std::string> found_first;
    {
        memory_dir dir;
        c.command.setup(dir);
        const std::string game = game_of(dir);
        write_byte(game + "/" + c.other.file, offset, theirs);
        caught_stderr err(dir.file("err"));
        ASSERT_EQ(run_in_process(c.command.args(dir)), 0) << err.text();
        found_first = game_contents(game);
    }
    const auto refused = with_byte(old_files, c.other.file, offset, theirs);
    const auto theirs_after = with_byte(new_files, c.other.file, offset, theirs);

    int done = 0;
    int refusals = 0;
    int gap = 0;
    for (int at = 1; at <= static_cast<int>(calls.size()); ++at) {
        memory_dir dir;
        c.command.setup(dir);
        const std::string game = game_of(dir);
        const std::string path = game + "/" + c.other.file;
        const std::set<std::string> runs_before = runs_of(game);
        bool wrote = false;
        int status = 0;
        std::string err_text;
        {
            caught_stderr err(dir.file("err"));
            fault_arm({fault_kind::none, 0});
            fault_before(at, [&] {
                write_byte(path, offset, theirs);
                wrote = true;
            });
            status = run_in_process(c.command.args(dir));
            fault_disarm();
            err_text = err.text();
        }
        const auto now = game_contents(game);
        const std::string where = "the other program wrote before call " + std::to_string(at) +
                                  ", " + calls[static_cast<size_t>(at) - 1] + "; exit status " +
                                  std::to_string(status) + "; standard error:\n" + err_text;
        ASSERT_TRUE(wrote) << where << "the command ended before that call";
        if (status == 0) {
            ++done;
            bool before_it_read = at <= first_read && now == found_first;
            // Between the read that checks a record and the write of it there is no call at all:
            // a change made in that gap, and only there, no program can see. (The gap is one
            // call wide only when the check is the call just before the write.)
            const bool in_the_gap =
                c.other.command_writes_it && at >= 2 &&
                is_write_of(calls[static_cast<size_t>(at) - 1], clean_game, c.other.file) &&
                reads(calls[static_cast<size_t>(at) - 2], clean_game, c.other.file);
            if (in_the_gap && now == new_files) {
                ++gap;
                continue;
            }
            EXPECT_TRUE(now == theirs_after || before_it_read)
                << where << "done, but not as the command and then the other program make it: "
                << differences(theirs_after, now);
        } else {
            ++refusals;
            EXPECT_EQ(differences(refused, now), "")
                << where << "refused, but not as the other program left the files";
            EXPECT_NE(err_text.find(c.other.file), std::string::npos)
                << where << "the refusal does not name the file";
            EXPECT_EQ(runs_of(game), runs_before) << where << "a refusal left a backup run";
        }
        EXPECT_EQ(leftovers(game), "") << where;
        if (HasFailure()) return;
    }
    std::printf(
        "[ figures  ] %s, %s: %zu calls, %d done, %d refused, %d in the gap between a "
        "record's check and its write\n",
        c.command.name, c.other.name, calls.size(), done, refusals, gap);
    EXPECT_LE(gap, 1) << "more than one call lies between the check and the write";
}

std::vector<race_case> cases() {
    const command_case import{
        "Import", league_and_import_file, [](const memory_dir& dir) {
            return std::vector<std::string>{"import", dir.file("edit.csv"), game_of(dir)};
        }};
    const command_case restore{
        "RestoreAnImport",
        [](const memory_dir& dir) {
            league_and_import_file(dir);
            if (run_quietly({"import", dir.file("edit.csv"), game_of(dir)}, dir) != 0) {
                throw std::runtime_error("the import failed");
            }
        },
        [](const memory_dir& dir) {
            return std::vector<std::string>{"restore", game_of(dir)};
        }};
    // The import writes player 2 of team slot 1 and player 3 of custom team 1 (IMPORT_CSV).
    const other_write writes[] = {
        {"AnotherPlayerOfTheMainFile", "stat.qvd", 4, false},
        {"AnotherPlayerOfACustomFile", "team/team1.tm", 0, false},
        {"TheImportedPlayerOfTheMainFile", "stat.qvd", 1, true},
        {"TheImportedPlayerOfACustomFile", "team/team1.tm", 2, true},
    };
    std::vector<race_case> all;
    for (const command_case& command : {import, restore}) {
        for (const other_write& other : writes) all.push_back({command, other});
    }
    return all;
}

std::string case_name(const ::testing::TestParamInfo<race_case>& info) {
    return std::string(info.param.command.name) + "_" + info.param.other.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandRaces, ::testing::ValuesIn(cases()), case_name);

}  // namespace
