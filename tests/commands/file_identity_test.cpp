// What crease import and crease restore, run as the real program, keep of the files they write:
// the same file (its inode, so a hard link sees the change), its permissions and its owner; the
// permissions in the backup copies and in a file that a restore makes again, under the umask;
// and a file-size limit, which makes the write fail and be put back instead of ending the
// program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct file_id {
    ino_t inode = 0;
    dev_t device = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

file_id id_of(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
    return {info.st_ino, info.st_dev, static_cast<mode_t>(info.st_mode & 07777), info.st_uid,
            info.st_gid};
}

// The offset of a player's batting byte in a file of the sample: the single-team layout for a
// file of at most 1000 bytes, the league layout above.
size_t batting_offset(const std::string& path, int team_record, int player) {
    size_t length = fs::file_size(path);
    size_t first = length <= 1000 ? 26 : 744 + 592 * static_cast<size_t>(team_record);
    return first + 37 * static_cast<size_t>(player) + 34;
}

// A CSV that changes the batting skill of each player given (team slot and player slot, from 1)
// to another value than the file holds.
std::string batting_edit(const std::string& game, const std::vector<std::pair<int, int>>& players) {
    std::string csv = "team_slot,player_slot,batting\r\n";
    for (const auto& [slot, player] : players) {
        std::string file = slot <= 8 ? "stat.qvd" : "team/team" + std::to_string(slot - 8) + ".tm";
        std::string path = game + "/" + file;
        unsigned char now =
            read_bytes(path).at(batting_offset(path, slot <= 8 ? slot - 1 : 0, player - 1));
        csv += std::to_string(slot) + "," + std::to_string(player) + "," +
               std::to_string((now + 1) % 11) + "\r\n";
    }
    return csv;
}

std::string newest_run(const std::string& game) {
    std::set<std::string> runs;
    for (const auto& entry : fs::directory_iterator(game + "/.crease/backups"))
        runs.insert(entry.path().filename().string());
    return runs.empty() ? "" : *runs.rbegin();
}

// Runs crease under a shell, so that the umask or a limit applies to it alone.
program_result crease_under_shell(const std::string& setting,
                                  const std::vector<std::string>& args) {
    std::string command = setting + " && exec \"$0\"";
    for (size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
    std::vector<std::string> all = {"/bin/sh", "-c", command, CREASE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(all);
}

// The two files an import changes here, stat.qvd and custom team 1, and their hard links.
struct identity_case {
    temp_dir dir;
    std::string game = dir.file("game");
    std::vector<std::string> files = {"stat.qvd", "team/team1.tm"};
    std::vector<mode_t> modes = {0640, 0604};

    identity_case() {
        make_sample(game);
        for (size_t i = 0; i < files.size(); ++i) {
            chmod((game + "/" + files[i]).c_str(), modes[i]);
            std::string link = dir.file("link" + std::to_string(i));
            if (::link((game + "/" + files[i]).c_str(), link.c_str()) != 0)
                throw std::runtime_error("cannot link " + files[i]);
        }
    }

    std::string link(size_t i) const { return dir.file("link" + std::to_string(i)); }
};

// Each file is the one it was, with its mode, and its hard link holds what it holds.
void expect_same_files(const identity_case& c, const std::vector<file_id>& before,
                       const char* after_what) {
    for (size_t i = 0; i < c.files.size(); ++i) {
        const std::string path = c.game + "/" + c.files[i];
        const file_id now = id_of(path);
        EXPECT_EQ(now.inode, before[i].inode) << c.files[i] << " was replaced by " << after_what;
        EXPECT_EQ(now.device, before[i].device) << c.files[i];
        EXPECT_EQ(now.mode, before[i].mode)
            << c.files[i] << std::oct << " changed mode to 0" << now.mode << " in " << after_what;
        EXPECT_EQ(now.owner, before[i].owner) << c.files[i] << " changed owner in " << after_what;
        EXPECT_EQ(now.group, before[i].group) << c.files[i] << " changed group in " << after_what;
        EXPECT_TRUE(read_bytes(c.link(i)) == read_bytes(path))
            << "the hard link to " << c.files[i] << " does not see " << after_what;
    }
}

void import_and_restore_keep_the_files(identity_case& c) {
    std::vector<file_id> before;
    std::vector<bytes> old_bytes;
    for (const std::string& file : c.files) {
        before.push_back(id_of(c.game + "/" + file));
        old_bytes.push_back(read_bytes(c.game + "/" + file));
    }
    program_result imported =
        crease({"import", "-", c.game}, with_input(batting_edit(c.game, {{1, 1}, {9, 1}})));
    ASSERT_EQ(imported.status, 0) << imported.err;
    for (size_t i = 0; i < c.files.size(); ++i)
        ASSERT_TRUE(read_bytes(c.game + "/" + c.files[i]) != old_bytes[i]) << "not imported";
    expect_same_files(c, before, "the import");
    // The backups keep the modes.
    const std::string run = c.game + "/.crease/backups/" + newest_run(c.game);
    for (size_t i = 0; i < c.files.size(); ++i)
        EXPECT_EQ(id_of(run + "/" + c.files[i]).mode, c.modes[i])
            << "the backup of " << c.files[i] << std::oct << " has mode 0"
            << id_of(run + "/" + c.files[i]).mode;

    program_result restored = crease({"restore", c.game});
    ASSERT_EQ(restored.status, 0) << restored.err;
    for (size_t i = 0; i < c.files.size(); ++i)
        EXPECT_TRUE(read_bytes(c.game + "/" + c.files[i]) == old_bytes[i]) << "not put back";
    expect_same_files(c, before, "the restore");
}

TEST(FileIdentity, ImportAndRestoreWriteIntoTheSameFilesWithTheirModes) {
    identity_case c;
    import_and_restore_keep_the_files(c);
}

TEST(FileIdentity, ImportAndRestoreKeepEachFilesOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user and group";
    identity_case c;
    const uid_t owners[] = {4242, 4343};
    const gid_t groups[] = {4244, 4345};
    for (size_t i = 0; i < c.files.size(); ++i) {
        ASSERT_EQ(chown((c.game + "/" + c.files[i]).c_str(), owners[i], groups[i]), 0);
    }
    import_and_restore_keep_the_files(c);
    for (size_t i = 0; i < c.files.size(); ++i) {
        EXPECT_EQ(id_of(c.game + "/" + c.files[i]).owner, owners[i]);
        EXPECT_EQ(id_of(c.game + "/" + c.files[i]).group, groups[i]);
    }
}

// A custom file backed up by an import and removed since: the restore makes it again, with the
// copy's permissions less the umask, and never more than 0666 less the umask.
TEST(FileIdentity, AFileThatRestoreMakesHasTheCopysModeLessTheUmask) {
    struct mode_case {
        mode_t file;
        mode_t umask;
        mode_t made;
    };
    const mode_case cases[] = {
        {0644, 077, 0600}, {0640, 022, 0640}, {0600, 0, 0600},
        {0666, 002, 0664}, {0755, 022, 0644}, {0777, 0, 0666},
    };
    for (const mode_case& m : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::oct << "file 0" << m.file << ", umask 0" << m.umask);
        temp_dir dir;
        const std::string game = dir.file("game");
        make_sample(game);
        const std::string path = game + "/team/team2.tm";
        const bytes old_bytes = read_bytes(path);
        ASSERT_EQ(chmod(path.c_str(), m.file), 0);
        program_result imported =
            crease({"import", "-", game}, with_input(batting_edit(game, {{10, 1}})));
        ASSERT_EQ(imported.status, 0) << imported.err;
        ASSERT_EQ(unlink(path.c_str()), 0);
        char setting[32];
        std::snprintf(setting, sizeof setting, "umask %03o", static_cast<unsigned>(m.umask));
        program_result restored = crease_under_shell(setting, {"restore", game});
        ASSERT_EQ(restored.status, 0) << restored.err;
        ASSERT_TRUE(fs::exists(path)) << "the restore did not make the file again";
        EXPECT_TRUE(read_bytes(path) == old_bytes) << "not the copy's bytes";
        EXPECT_EQ(id_of(path).mode, m.made) << std::oct << "made with 0" << id_of(path).mode;
    }
}

// Under a file-size limit below the record's offset, the write fails with EFBIG, the program
// lives on to say so, and the files are as they were: with a backup (the copy is too big) and
// without one (the record's write is).
TEST(FileLimits, AWriteBeyondTheFileSizeLimitFailsAndIsPutBack) {
    for (const char* backup_option : {"--no-backup", ""}) {
        SCOPED_TRACE(*backup_option ? backup_option : "with a backup");
        temp_dir dir;
        const std::string game = dir.file("game");
        make_sample(game);
        // Player 16 of team slot 8 lies at byte 5413 of stat.qvd, beyond 4 blocks of either
        // size a shell's ulimit counts in; the journal of one record keeps well under them.
        const std::string csv = batting_edit(game, {{8, 16}});
        const std::string csv_path = dir.file("edit.csv");
        write_bytes(csv_path, bytes(csv.begin(), csv.end()));
        const auto before = game_files(game);
        std::vector<std::string> args = {"import"};
        if (*backup_option) args.push_back(backup_option);
        args.push_back(csv_path);
        args.push_back(game);
        program_result r = crease_under_shell("ulimit -f 4", args);
        EXPECT_EQ(r.status, 1) << "ended by SIGXFSZ, or not told as failed: " << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_TRUE(game_files(game) == before) << "the files changed";
        EXPECT_FALSE(fs::exists(game + "/.crease/journal"));
    }
}

}  // namespace
