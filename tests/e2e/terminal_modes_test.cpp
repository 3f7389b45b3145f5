// The terminal's modes while the editor runs and after it quits, and what a start maps of curses.
#include <termios.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// The editor in the sample game, started from a shell that first gives the terminal modes of
// its own (not the pseudo-terminal's defaults), then writes them (stty -g) and its process id.
std::unique_ptr<terminal_session> start_from_shell(const temp_dir& game, const temp_dir& run) {
    launch_options options;
    options.program = "/bin/sh";
    options.args = {"-c",
                    "stty erase '^H' -echoe tostop ixoff && stty -g > \"$1\" && "
                    "echo $$ > \"$2\" && exec \"$0\"",
                    CREASE_BINARY, run.file("modes"), run.file("pid")};
    return start_editor(game.path(), options);
}

// Modes as stty -g writes them: the four flags, then the control characters, in hexadecimal.
termios modes_from_stty(const std::string& file) {
    termios modes{};
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    std::vector<unsigned long> fields;
    std::stringstream parts(text);
    for (std::string part; std::getline(parts, part, ':');) {
        fields.push_back(std::strtoul(part.c_str(), nullptr, 16));
    }
    if (fields.size() < 4) return modes;
    modes.c_iflag = static_cast<tcflag_t>(fields[0]);
    modes.c_oflag = static_cast<tcflag_t>(fields[1]);
    modes.c_cflag = static_cast<tcflag_t>(fields[2]);
    modes.c_lflag = static_cast<tcflag_t>(fields[3]);
    for (size_t i = 4; i < fields.size() && i - 4 < NCCS; ++i) {
        modes.c_cc[i - 4] = static_cast<cc_t>(fields[i]);
    }
    return modes;
}

TEST(E2ETerminalModes, TheEditorReadsKeyByKeyAndQuittingGivesTheUserHisModesBack) {
    temp_dir game, run;
    ASSERT_TRUE(make_sample_game(game.path()));
    auto t = start_from_shell(game, run);
    ASSERT_TRUE(t);
    termios user = modes_from_stty(run.file("modes"));
    ASSERT_NE(user.c_lflag & TOSTOP, 0u) << "the shell's modes were not read";

    // Each key as typed and unechoed, no translation of return or newline, Ctrl-S and Ctrl-Q
    // as keys; the signal keys still signal, without throwing away what was typed; the rest as
    // the user had it.
    termios running = t->modes();
    struct flag_case {
        const char* name;
        tcflag_t termios::*field;
        tcflag_t flag;
        bool on;
    };
    const flag_case flags[] = {
        {"ICANON", &termios::c_lflag, ICANON, false}, {"ECHO", &termios::c_lflag, ECHO, false},
        {"ISIG", &termios::c_lflag, ISIG, true},      {"NOFLSH", &termios::c_lflag, NOFLSH, true},
        {"TOSTOP", &termios::c_lflag, TOSTOP, true},  {"ECHOE", &termios::c_lflag, ECHOE, false},
        {"ICRNL", &termios::c_iflag, ICRNL, false},   {"IXON", &termios::c_iflag, IXON, false},
        {"IXOFF", &termios::c_iflag, IXOFF, false},   {"ONLCR", &termios::c_oflag, ONLCR, false},
        {"OPOST", &termios::c_oflag, OPOST, true},
    };
    for (const flag_case& f : flags) {
        EXPECT_EQ((running.*f.field & f.flag) != 0, f.on) << f.name << " while the editor runs";
    }
    EXPECT_EQ(running.c_cflag, user.c_cflag);
    EXPECT_EQ(running.c_cc[VMIN], 1);
    EXPECT_EQ(running.c_cc[VTIME], 0);
    EXPECT_EQ(running.c_cc[VERASE], '\b');

    t->send_key(key::escape);
    auto status = t->wait_exit();
    ASSERT_TRUE(status) << t->dump();
    termios after = t->modes();
    EXPECT_EQ(after.c_iflag, user.c_iflag);
    EXPECT_EQ(after.c_oflag, user.c_oflag);
    EXPECT_EQ(after.c_cflag, user.c_cflag);
    EXPECT_EQ(after.c_lflag, user.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        EXPECT_EQ(after.c_cc[i], user.c_cc[i]) << "control character " << i;
}

// curses' screen library is neither loaded nor relocated: the terminal's description comes from
// its terminfo library alone.
TEST(E2ETerminalModes, AStartMapsNoCursesScreenLibrary) {
    temp_dir game, run;
    ASSERT_TRUE(make_sample_game(game.path()));
    auto t = start_from_shell(game, run);
    ASSERT_TRUE(t);
    int pid = 0;
    std::ifstream(run.file("pid")) >> pid;
    ASSERT_GT(pid, 0);
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int files = 0;
    for (std::string line; std::getline(maps, line);) {
        size_t path = line.find('/');
        if (path == std::string::npos) continue;
        ++files;
        EXPECT_EQ(line.find("libncurses", path), std::string::npos) << line.substr(path);
    }
    EXPECT_GT(files, 0) << "no maps of process " << pid;
}

}  // namespace
}  // namespace e2e
