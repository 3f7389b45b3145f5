// The editor ended from outside at any moment: SIGTERM, SIGINT and SIGHUP sent across two
// hundred saves, while it waits for a key, while it saves and while it redraws; and its
// terminal closed while it redraws, with and without a hangup signal. Every time it gives the
// terminal back, ends within 100 ms, and leaves no record torn.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "e2e/crease.h"
#include "support/memory_dir.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

using clock_type = std::chrono::steady_clock;

// Long enough for a loaded machine to schedule the program; a program that finishes a pass
// and goes, as it should, takes a millisecond or two.
constexpr milliseconds exit_bound{100};

// Speed of the first player of the first team, in the sample league: Enter in its field of the
// player details steps it and saves.
constexpr size_t SPEED_AT = 744 + 29;

int stepped(int value, int steps) {
    for (int i = 0; i < steps; ++i) value = value >= 10 ? 0 : value + 1;
    return value;
}

// The game's files after the run: as before, but for the speed byte, which holds a value that
// some number of whole saves gives. Empty when so.
std::string torn(const std::map<std::string, bytes>& before,
                 const std::map<std::string, bytes>& after, int saves_sent) {
    if (after.size() != before.size()) return "files came or went";
    for (const auto& [path, content] : before) {
        const bytes& now = after.at(path);
        if (path != "stat.qvd") {
            if (now != content) return path + " changed";
            continue;
        }
        if (now.size() != content.size()) return "stat.qvd changed its length";
        for (size_t i = 0; i < now.size(); ++i) {
            if (i != SPEED_AT && now[i] != content[i]) {
                return "stat.qvd byte " + std::to_string(i) + " changed";
            }
        }
        bool whole = false;
        for (int saves = 0; saves <= saves_sent; ++saves) {
            whole |= now[SPEED_AT] == stepped(content[SPEED_AT], saves);
        }
        if (!whole)
            return "the speed is " + std::to_string(now[SPEED_AT]) + ", which no save gives";
    }
    return "";
}

std::string modes_restored(const termios& modes) {
    if (!(modes.c_lflag & ICANON)) return "the terminal is left without line editing";
    if (!(modes.c_lflag & ECHO)) return "the terminal is left without echo";
    if (!(modes.c_iflag & IXON)) return "the terminal is left without flow control";
    return "";
}

TEST(E2ESignals, SignalsAtAnyMomentAcrossTwoHundredSavesEndAtOnceAndTearNothing) {
    constexpr int SAVES = 200;
    constexpr int MOST_SAVES_PER_RUN = 20;
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::mt19937 random(20261222);
    int saves_sent = 0;
    int run = 0;
    for (; saves_sent < SAVES; ++run) {
        memory_dir dir;
        ASSERT_TRUE(make_sample_game(dir.path()));
        const auto before = game_files(dir.path());
        auto session = start_editor(dir.path());
        ASSERT_TRUE(session);
        terminal_session& t = *session;
        ASSERT_TRUE(move(t, key::right, 2));
        ASSERT_TRUE(move(t, key::down, 6));

        // Saves one after the other; the signal comes after a random number of them, at one of
        // three moments: in the key wait, just after a key (in its save or the redraw after it),
        // or part way through the output of the redraw.
        int last = static_cast<int>(random() % MOST_SAVES_PER_RUN);
        int moment = static_cast<int>(random() % 3);
        int runs_sent = 0;
        for (int save = 0; save <= last; ++save) {
            t.send_key(key::enter);
            ++runs_sent;
            if (save < last || moment == 0) {
                ASSERT_TRUE(t.wait_until_reading()) << "run " << run << ", save " << save;
            } else if (moment == 2) {
                size_t had = t.output().size();
                t.wait_for([&](const terminal_session& s) { return s.output().size() > had; },
                           "some of the redraw", milliseconds(2000));
            }
        }
        saves_sent += runs_sent;
        int sig = signals[run % 3];
        auto sent = clock_type::now();
        t.signal(sig);
        auto status = t.wait_exit();
        auto took = std::chrono::duration_cast<milliseconds>(clock_type::now() - sent);
        ASSERT_TRUE(status) << "run " << run << ": still running after signal " << sig;
        std::string where = "run " + std::to_string(run) + ", signal " + std::to_string(sig) +
                            ", moment " + std::to_string(moment);
        EXPECT_LT(took.count(), exit_bound.count()) << where;
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig)
            << where << ": " << describe_status(*status);
        EXPECT_EQ(modes_restored(t.modes()), "") << where;
        EXPECT_FALSE(t.alt_screen()) << where << ": the alternate screen is left on";
        EXPECT_TRUE(t.cursor().visible) << where << ": the cursor is left hidden";
        EXPECT_EQ(torn(before, game_files(dir.path()), runs_sent), "") << where;
        if (testing::Test::HasFailure()) return;
    }
    std::printf("[ figures  ] %d saves, %d signals, every record whole\n", saves_sent, run);
}

class E2EClosedMidRedraw : public testing::TestWithParam<bool> {};

TEST_P(E2EClosedMidRedraw, EndsAtOnceAndChangesNothing) {
    memory_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    const auto before = game_files(dir.path());
    for (int round = 0; round < 5; ++round) {
        bare_editor editor(dir.path(), GetParam());
        ASSERT_TRUE(editor.wait_for_output(first_prompt));
        // Keys that each make a whole redraw, and the terminal gone while it is drawn.
        std::string keys;
        for (int i = 0; i <= round; ++i) keys += "\x1b[B\x1b[C\x1b[C\x1b[D";
        editor.send(keys);
        milliseconds took{};
        ASSERT_TRUE(editor.hang_up_and_wait(took))
            << "still running after its terminal closed, round " << round;
        EXPECT_LT(took.count(), exit_bound.count()) << "round " << round;
    }
    EXPECT_EQ(game_files(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Terminals, E2EClosedMidRedraw, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Controlling"
                                                            : "NoControllingTerminal");
                         });

}  // namespace
}  // namespace e2e
