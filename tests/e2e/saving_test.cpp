// Saving on the sample league in a real terminal: undo and redo byte for byte, the backups and
// the line that tells where they are, writes refused or failed in words, and what a run that
// ends on a signal tells of the changes it could not save.
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t PLAYER_0 = 744;  // player slot 0 of team 0 in the main file

class E2ESaving : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(make_sample_game(dir.path()));
        before = read_bytes(dir.file("stat.qvd"));
    }

    // Starts the editor with the arguments, and waits for its first screen.
    terminal_session& start(std::vector<std::string> args = {}) {
        launch_options options;
        options.args = std::move(args);
        session = start_editor(dir.path(), std::move(options));
        if (!session) throw std::runtime_error("no first screen");
        return *session;
    }

    // Arrows wait for the highlight to move; other keys for the editor to wait again.
    void press(key k, int times = 1) {
        if (k == key::up || k == key::down || k == key::left || k == key::right) {
            ASSERT_TRUE(move(*session, k, times));
            return;
        }
        for (int i = 0; i < times; ++i) {
            session->send_key(k);
            if (k != key::escape) {
                ASSERT_TRUE(session->wait_until_reading());
            }
        }
    }

    // Into the player details of player slot `player` of team slot `team`, on field `field`.
    void go_to_player_field(int team, int player, int field) {
        press(key::down, team);
        press(key::right);
        press(key::down, player);
        press(key::right);
        ASSERT_TRUE(session->wait_for_text(25, "Select which aspect of"));
        press(key::down, field);
    }

    // Enter on a text field: erases the current value, types the text and accepts it.
    void retype(const std::string& current, const std::string& text) {
        press(key::enter);
        ASSERT_TRUE(session->wait_for_text(25, ": " + current));
        session->send(std::string(current.size(), '\x7f'));
        session->send(text);
        ASSERT_TRUE(session->wait_for_text(25, ": " + text));
        press(key::enter);
    }

    // Enter on the Speed field of the player shown: waits until it shows its next value, which
    // is then saved.
    void step_speed() {
        int now = std::stoi(session->text(9, 63, 2));
        char next[16];
        std::snprintf(next, sizeof next, "%2d", now == 10 ? 0 : now + 1);
        session->send_key(key::enter);
        ASSERT_TRUE(session->wait_for(
            [&](const terminal_session& s) { return s.text(9, 63, 2) == next; }, "the next speed"));
        ASSERT_TRUE(session->wait_until_reading());
    }

    // Types a key as a character and waits for the status line to say what it should.
    testing::AssertionResult key_says(const std::string& key, const std::string& status) {
        session->send(key);
        return session->wait_for_text(25, status);
    }

    bytes main_file() const { return read_bytes(dir.file("stat.qvd")); }

    temp_dir dir;
    bytes before;
    std::unique_ptr<terminal_session> session;
};

TEST_F(E2ESaving, UndoAndRedoARenameAndASkillStepByteForByte) {
    const std::string name = field_text(before, PLAYER_0, 25);
    terminal_session& t = start();
    ASSERT_TRUE(key_says("u", "Nothing to undo"));

    go_to_player_field(0, 0, 0);
    retype(name, "Sunil Pryce");
    ASSERT_TRUE(t.wait_for_text(3, padded("Sunil Pryce", 25)));
    press(key::down, 6);
    const int speed = before[PLAYER_0 + 29];
    step_speed();
    const bytes renamed_and_stepped = main_file();
    ASSERT_EQ(renamed_and_stepped[PLAYER_0 + 29], speed == 10 ? 0 : speed + 1);
    ASSERT_EQ(field_text(renamed_and_stepped, PLAYER_0, 25), "Sunil Pryce");

    // Off to another team first: the undo comes back to show what it changed.
    press(key::left);
    press(key::left);
    press(key::down);
    ASSERT_TRUE(key_says("u", "Undone: Speed of Sunil Pryce"));
    EXPECT_TRUE(t.wait_for_text(3, padded(" Name: Sunil Pryce", 33)));
    ASSERT_TRUE(key_says("u", "Undone: Name of " + name));
    EXPECT_EQ(main_file(), before);
    EXPECT_TRUE(t.wait_for_text(3, padded(" Name: " + name, 33)));
    ASSERT_TRUE(key_says("\x12", "Redone: Name of Sunil Pryce"));
    ASSERT_TRUE(key_says("\x12", "Redone: Speed of Sunil Pryce"));
    EXPECT_EQ(main_file(), renamed_and_stepped);
    ASSERT_TRUE(key_says("\x12", "Nothing to redo"));

    // Another program changes the record: the undo would lose that, so it is refused.
    bytes other = main_file();
    other[PLAYER_0 + 30] ^= 1;
    write_bytes(dir.file("stat.qvd"), other);
    ASSERT_TRUE(key_says("u", "Cannot undo: stat.qvd was changed by another program"));
    EXPECT_EQ(main_file(), other);
}

TEST_F(E2ESaving, BackupsAreKeptAndToldAfterTheClosingLines) {
    terminal_session& t = start();
    go_to_player_field(0, 0, 6);
    step_speed();
    press(key::escape);
    ASSERT_TRUE(t.wait_exit());
    std::string folder_start = dir.path() + "/.crease/backups/";
    ASSERT_TRUE(t.wait_for_text("Backups of this run: " + folder_start.substr(0, 40)));
    // The line comes after the two closing lines.
    int closing = -1;
    int backups = -1;
    for (int row = 1; row <= t.rows(); ++row) {
        if (t.row_text(row).find("Crease: Cricket Team Editor.") != std::string::npos)
            closing = row;
        if (t.row_text(row).find("Backups of this run:") != std::string::npos) backups = row;
    }
    EXPECT_GT(backups, closing + 1) << t.dump();

    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(folder_start)) runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(read_bytes((runs[0] / "stat.qvd").string()), before);
    EXPECT_NE(main_file(), before);
}

TEST_F(E2ESaving, NoBackupKeepsNoneAndSaysNothingOfThem) {
    terminal_session& t = start({"--no-backup"});
    go_to_player_field(0, 0, 6);
    step_speed();
    press(key::escape);
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.output().find("Backups of this run"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file(".crease")));
    EXPECT_NE(main_file(), before);
}

// Under a file-size limit that ends inside the last player of the main file: the backup of the
// whole file fails first and nothing is written; without backups, the write stops part of the
// way into the record, and the record comes back whole.
TEST_F(E2ESaving, AFileSizeLimitInsideARecordLeavesItWhole) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
    struct Case {
        std::vector<std::string> args;
        std::string status;
    };
    for (const Case& c : {
             Case{{}, "Not saved: could not back up stat.qvd: File too large"},
             Case{{"--no-backup"}, "Could not save Fenwick Downs: File too large"},
         }) {
        SCOPED_TRACE(c.status);
        write_bytes(dir.file("stat.qvd"), before);
        std::vector<std::string> args = {"--fsize=5460", CREASE_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        launch_options options;
        options.program = "/usr/bin/prlimit";
        options.args = args;
        session = start_editor(dir.path(), std::move(options));
        ASSERT_TRUE(session);
        terminal_session& t = *session;
        go_to_player_field(7, 15, 0);
        const std::string name = field_text(before, 5443, 25);
        retype(name, "Zyxwvu Zyxwvu");
        EXPECT_TRUE(t.wait_for_text(25, c.status));
        EXPECT_EQ(main_file(), before);
        EXPECT_FALSE(fs::exists(dir.file(".crease/backups")) &&
                     !fs::is_empty(dir.file(".crease/backups")))
            << "a failed backup leaves no folder";
        press(key::escape);
        ASSERT_TRUE(t.wait_exit());
        EXPECT_TRUE(t.wait_for_text("crease: " + c.status));
    }
}

TEST_F(E2ESaving, ADeviceInPlaceOfTheMainFileIsNeverWritten) {
    fs::remove(dir.file("stat.qvd"));
    fs::create_symlink("/dev/null", dir.file("stat.qvd"));
    terminal_session& t = start();
    press(key::left);
    retype("", "Northbridge");
    EXPECT_TRUE(t.wait_for_text(25, "Could not save Northbridge: not a regular file"));
    press(key::left);
    press(key::down, 6);
    press(key::enter);
    EXPECT_TRUE(t.wait_for_text(25, "Not saved: stat.qvd is not a regular file"));
    EXPECT_TRUE(fs::is_symlink(dir.file("stat.qvd")));
}

// A signal to quit and a crash, sent from outside, tell the same list on standard error: the
// changes not saved, in the order they failed, and the backups. A crash handler can format
// nothing, so what it writes is the text that the editor kept ready.
class E2ESignalReport : public E2ESaving, public testing::WithParamInterface<int> {};

TEST_P(E2ESignalReport, TellsTheUnsavedChangesAndTheBackupsOnStandardError) {
    int sig = GetParam();
    // Standard error to a file of its own, and no core file in the game directory.
    std::string errors = dir.file("errors");
    launch_options options;
    options.program = "/bin/sh";
    options.args = {"-c", "ulimit -c 0 && exec \"$0\" 2>\"$1\"", CREASE_BINARY, errors};
    session = start_editor(dir.path(), std::move(options));
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    // Team 0's edit is saved, which makes the backups. Team slot 10 has no file and so no name:
    // its player's edits are not saved.
    go_to_player_field(0, 0, 6);
    step_speed();
    press(key::left);
    press(key::left);
    press(key::down, 10);
    press(key::right);
    press(key::right);
    press(key::enter);
    ASSERT_TRUE(t.wait_for_text(25, "Not saved: the team has no name"));
    press(key::down);
    press(key::enter);

    t.signal(sig);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << describe_status(*status);
    EXPECT_FALSE(t.alt_screen()) << t.dump();
    EXPECT_TRUE(t.cursor().visible) << t.dump();
    termios modes = t.modes();
    EXPECT_NE(modes.c_lflag & ICANON, 0u) << "ICANON is off";
    EXPECT_NE(modes.c_lflag & ECHO, 0u) << "ECHO is off";

    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(dir.file(".crease/backups"))) {
        if (entry.is_directory()) runs.push_back(entry.path());
    }
    ASSERT_EQ(runs.size(), 1u);
    const bytes told = read_bytes(errors);
    EXPECT_EQ(std::string(told.begin(), told.end()),
              "crease: Not saved: the team has no name (Speed of the unnamed player)\n"
              "crease: Not saved: the team has no name (Acceleration of the unnamed player)\n"
              "Backups of this run: " +
                  fs::canonical(runs[0]).string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, E2ESignalReport, testing::Values(SIGTERM, SIGABRT, SIGSEGV),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

}  // namespace
}  // namespace e2e
