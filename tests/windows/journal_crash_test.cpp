// A transaction cut short where a crash would cut it, at each of its steps, and put back by the
// next start's recovery: on POSIX and on Windows alike (where it runs under Wine). The crash is
// a child run of this program that ends itself at the step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/journal.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

bytes filled(size_t size, unsigned char seed) {
    bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(seed + i * 7);
    return data;
}

// The game before: stat.qvd and two custom files, one of which the change removes.
struct before_game {
    bytes stat = filled(400, 1);
    bytes team1 = filled(120, 2);
    bytes team3 = filled(90, 3);
};

// Two pieces of stat.qvd changed, team1 grown, team2 made, team3 removed.
std::vector<file_change> the_changes(const before_game& game) {
    bytes stat = game.stat;
    stat[10] ^= 0xFF;
    stat[300] ^= 0xFF;
    bytes team1 = game.team1;
    team1.resize(200, 0x55);
    std::vector<file_change> changes(4);
    changes[0] = {"stat.qvd", true, game.stat, true, stat};
    changes[1] = {"team/team1.tm", true, game.team1, true, team1};
    changes[2] = {"team/team2.tm", false, {}, true, filled(60, 9)};
    changes[3] = {"team/team3.tm", true, game.team3, false, {}};
    return changes;
}

void make_game(const fs::path& dir, const before_game& game) {
    fs::create_directories(dir / "team");
    write_file(dir / "stat.qvd", game.stat);
    write_file(dir / "team" / "team1.tm", game.team1);
    write_file(dir / "team" / "team3.tm", game.team3);
}

std::string utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

int crash_step = -1;
void crash_at(int step) {
    if (step == crash_step) std::_Exit(3);
}

// The child's part: the transaction, ended by the process itself at the step that
// CREASE_CRASH_STEP names, in CREASE_CRASH_DIR. Skipped when run on its own.
TEST(JournalCrashChild, EndsAtTheStep) {
    const char* dir = std::getenv("CREASE_CRASH_DIR");
    const char* step = std::getenv("CREASE_CRASH_STEP");
    if (dir == nullptr || step == nullptr) GTEST_SKIP() << "run by JournalCrash";
    crash_step = std::atoi(step);
    transaction_step_hook = crash_at;
    write_transaction(dir, "import", the_changes(before_game{}), nullptr);
    std::_Exit(0);  // past the last step: the transaction is whole
}

std::string self;  // this program, for the child runs

TEST(JournalCrash, EveryStepCutShortIsPutBackAtTheNextStart) {
    ASSERT_FALSE(self.empty());
    before_game game;
    std::vector<file_change> changes = the_changes(game);
    static const unsigned program = std::random_device{}();
    fs::path top = fs::temp_directory_path() / ("crease-crash-" + std::to_string(program));
    int steps_seen = 0;
    for (int step = 0; step < 20; ++step) {
        SCOPED_TRACE("crash at step " + std::to_string(step));
        fs::path dir = top / std::to_string(step);
        fs::remove_all(dir);
        make_game(dir, game);
        std::string command = "\"" + self + "\" --gtest_filter=JournalCrashChild.EndsAtTheStep";
#ifdef _WIN32
        _putenv_s("CREASE_CRASH_DIR", utf8(dir).c_str());
        _putenv_s("CREASE_CRASH_STEP", std::to_string(step).c_str());
        // cmd takes the whole line in quotes once more.
        int status = std::system(("\"" + command + " >NUL 2>&1\"").c_str());
#else
        setenv("CREASE_CRASH_DIR", utf8(dir).c_str(), 1);
        setenv("CREASE_CRASH_STEP", std::to_string(step).c_str(), 1);
        int raw = std::system((command + " >/dev/null 2>&1").c_str());
        int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
        if (status == 0) {
            // The transaction ran to its end: the new bytes, and no journal.
            EXPECT_EQ(read_file(dir / "stat.qvd"), changes[0].after);
            EXPECT_EQ(read_file(dir / "team" / "team1.tm"), changes[1].after);
            EXPECT_EQ(read_file(dir / "team" / "team2.tm"), changes[2].after);
            EXPECT_FALSE(fs::exists(dir / "team" / "team3.tm"));
            EXPECT_FALSE(fs::exists(dir / ".crease" / "journal"));
            break;
        }
        ASSERT_EQ(status, 3);
        ++steps_seen;
        EXPECT_TRUE(fs::exists(dir / ".crease" / "journal"));
        std::string message;
        EXPECT_EQ(recover_journal(utf8(dir), message), recovery_state::put_back);
        // Before the first write it says that none had changed yet.
        const char* told =
            step == 0 ? "found an interrupted import of " : "put back an interrupted import of ";
        EXPECT_NE(message.find(told), std::string::npos) << message;
        EXPECT_EQ(read_file(dir / "stat.qvd"), game.stat);
        EXPECT_EQ(read_file(dir / "team" / "team1.tm"), game.team1);
        EXPECT_EQ(read_file(dir / "team" / "team3.tm"), game.team3);
        EXPECT_FALSE(fs::exists(dir / "team" / "team2.tm"));
        EXPECT_FALSE(fs::exists(dir / ".crease" / "journal"));
        // Once put back, a second start finds nothing to do.
        EXPECT_EQ(recover_journal(utf8(dir), message), recovery_state::none);
    }
    // A write and a truncation in two files, a creation and a removal, and the step after them.
    EXPECT_GE(steps_seen, 5);
    std::error_code ignored;
    fs::remove_all(top, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    self = argv[0];
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
