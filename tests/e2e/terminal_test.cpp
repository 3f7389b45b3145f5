// The editor as a citizen of a modern terminal: code page 437 names shown and typed, a name's
// bytes never reaching the terminal as control, a terminal too small for the screen, monochrome
// on request, and the command line with its exit statuses.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/game_files.h"
#include "e2e/terminal_session.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

void put_text(bytes& file, size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), file.begin() + static_cast<long>(at));
}

launch_options in_dir_options(const std::string& dir) {
    launch_options options;
    options.directory = dir;
    return options;
}

testing::AssertionResult first_screen_up(terminal_session& t) {
    auto up = t.wait_for_text(25, first_prompt);
    t.settle();
    return up;
}

// Sample league

TEST(E2ECodePage, AnAccentedNameShowsItsLetterInOneCell) {
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    ASSERT_EQ(field_text(read_bytes(dir.file("stat.qvd")), 744 + 37, 25), "Andr\x82 Dubois");
    terminal_session t(in_dir_options(dir.path()));
    ASSERT_TRUE(first_screen_up(t));

    EXPECT_EQ(t.text(4, 22, 25), padded("Andr\u00e9 Dubois", 25));
    EXPECT_EQ(t.cell_at(4, 26).text, "\u00e9");
    EXPECT_EQ(t.cell_at(4, 27).text, " ");
    t.press(key::right);
    t.press(key::down);
    EXPECT_TRUE(t.wait_for_text(3, " Name: Andr\u00e9 Dubois "));
    EXPECT_EQ(t.text(3, 48, 33), padded(" Name: Andr\u00e9 Dubois", 33));
}

// A main file of team 0 alone, with the given team name and player names; every other record
// is zero bytes.
bytes league_with(const std::string& team_name, const std::vector<std::string>& players) {
    bytes file(5480, 0);
    put_text(file, 0, team_name);
    put_text(file, 25, "EV");
    for (size_t p = 0; p < players.size(); ++p) put_text(file, 744 + 37 * p, players[p]);
    return file;
}

// The first place in the program's output where an ESC does not begin a complete control
// sequence of the kinds that a curses program sends (CSI, a character set choice, or one of
// the two-byte commands), or npos. A string command (OSC, DCS, ...) counts as stray: the
// editor has no reason to send one, and it is what a title-setting name would make.
size_t stray_escape(const std::string& out) {
    auto in = [&](size_t i, int lo, int hi) {
        return i < out.size() && static_cast<unsigned char>(out[i]) >= lo &&
               static_cast<unsigned char>(out[i]) <= hi;
    };
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\x1b') continue;
        if (i + 1 >= out.size()) return i;
        char next = out[i + 1];
        if (next == '[') {
            size_t j = i + 2;
            while (in(j, 0x30, 0x3F)) ++j;
            while (in(j, 0x20, 0x2F)) ++j;
            if (!in(j, 0x40, 0x7E)) return i;
            i = j;
        } else if (next == '(' || next == ')') {
            if (!in(i + 2, 0x30, 0x7E)) return i;
            i += 2;
        } else if (std::strchr("78=>DEHMc", next) != nullptr) {
            i += 1;
        } else {
            return i;
        }
    }
    return std::string::npos;
}

std::string around(const std::string& out, size_t at) {
    size_t from = at < 20 ? 0 : at - 20;
    std::string shown;
    for (char c : out.substr(from, 60)) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

TEST(E2ECodePage, ControlBytesInNamesShowAsPicturesAndNeverReachTheTerminal) {
    temp_dir dir;
    // A team name that would set the terminal's title and ring its bell, a player name that
    // would clear the screen and home the cursor, and one of the other pictures and letters.
    write_bytes(dir.file("stat.qvd"),
                league_with("X\x1b]2;owned\x07Y",
                            {"Ab\x1b[2J\x1b[HCd\x07", "\x82\x9C\xDB\x01\x7F\x0D\x0A\x1B\x07"}));
    terminal_session t(in_dir_options(dir.path()));
    ASSERT_TRUE(first_screen_up(t));

    EXPECT_EQ(t.text(3, 1, 20), padded("X\u2190]2;owned\u2022Y", 20));
    EXPECT_EQ(t.text(3, 22, 25), padded("Ab\u2190[2J\u2190[HCd\u2022", 25));
    EXPECT_EQ(t.text(4, 22, 25),
              padded("\u00e9\u00a3\u2588\u263a\u2302\u266a\u25d9\u2190\u2022", 25));
    EXPECT_EQ(t.text(3, 48, 33), padded(" Name: Ab\u2190[2J\u2190[HCd\u2022", 33));
    EXPECT_EQ(t.text(21, 22, 37), padded(" Team name: X\u2190]2;owned\u2022Y", 37));
    // The rest of the screen stands: the name did not clear it or move the cursor home.
    EXPECT_NE(t.row_text(1).find("Crease: Cricket Team Editor"), std::string::npos) << t.dump();
    EXPECT_NE(t.row_text(9).find(" Speed:         0"), std::string::npos) << t.dump();

    // And the same after a redraw of every window, with the focus moved through them.
    for (key k : {key::right, key::down, key::right, key::right, key::left}) t.press(k);
    EXPECT_EQ(t.text(4, 22, 25),
              padded("\u00e9\u00a3\u2588\u263a\u2302\u266a\u25d9\u2190\u2022", 25));

    EXPECT_EQ(t.bells(), 0);
    EXPECT_EQ(t.output().find('\x07'), std::string::npos)
        << "a BEL in the output: ..." << around(t.output(), t.output().find('\x07'));
    size_t stray = stray_escape(t.output());
    EXPECT_EQ(stray, std::string::npos)
        << "a stray ESC in the output: ..." << around(t.output(), stray);
}

TEST(E2ECodePage, WithoutUnicodeBoxCharactersUseLineDrawingAndOthersAQuestionMark) {
    temp_dir dir;
    write_bytes(dir.file("stat.qvd"), league_with("\xC9\xCD\xBB\xB3\xDB\xB1", {"Andr\x82 \x9C"
                                                                               "5"}));
    launch_options options = in_dir_options(dir.path());
    options.env["LANG"] = "C";
    options.env["LC_ALL"] = "C";
    terminal_session t(options);
    ASSERT_TRUE(first_screen_up(t));
    // Double lines come out as the single lines that the terminal's line-drawing set has; this
    // terminal's set has no solid block, and curses stands "#" in for it.
    EXPECT_EQ(t.text(3, 1, 6), "\u250c\u2500\u2510\u2502#\u2592") << t.dump();
    EXPECT_EQ(t.text(3, 22, 8), "Andr? ?5");
}

TEST(E2ECodePage, TypedLettersAreStoredAsTheirCodePageBytes) {
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    const std::string old_name = field_text(read_bytes(dir.file("stat.qvd")), 744, 25);
    ASSERT_LE(old_name.size(), 17u);
    terminal_session t(in_dir_options(dir.path()));
    ASSERT_TRUE(first_screen_up(t));
    t.press(key::right);
    t.press(key::right);
    t.press(key::enter);
    ASSERT_TRUE(t.wait_for_text(25, "Enter a new player name: " + old_name));

    // e acute and u umlaut are in code page 437; the euro sign is not, and is dropped.
    t.send("\u00e9\u20ac\u00fc");
    ASSERT_TRUE(t.wait_for_text(25, "Enter a new player name: " + old_name + "\u00e9\u00fc"));
    t.press(key::enter);
    EXPECT_TRUE(t.wait_for_text(3, padded(old_name + "\u00e9\u00fc", 25)));
    bytes league = read_bytes(dir.file("stat.qvd"));
    EXPECT_EQ(field_text(league, 744, 25), old_name + "\x82\x81");
}

TEST(E2ESaveFailure, AFileSizeLimitFailsTheSaveInWordsAndTheEditorLivesOn) {
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    const bytes before = read_bytes(dir.file("stat.qvd"));
    // Under a limit of one block, writing the first player (byte 744 on) is refused.
    launch_options options = in_dir_options(dir.path());
    options.program = "/bin/sh";
    options.args = {"-c", std::string("ulimit -f 1 && exec '") + CREASE_BINARY + "'"};
    terminal_session t(options);
    ASSERT_TRUE(first_screen_up(t));
    t.press(key::right);
    t.press(key::right);
    t.press(key::enter);
    ASSERT_TRUE(t.wait_for_text(25, "Enter a new player name: "));
    t.type("X");
    t.press(key::enter);
    EXPECT_TRUE(t.wait_for_text(25, "Could not save Northbridge: File too large"));
    t.press(key::escape);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.dump();
    EXPECT_EQ(describe_status(*status), "exit status 0");
    // The failure is told once more after the exit, on the user's own screen.
    EXPECT_TRUE(t.wait_for_text("crease: Could not save Northbridge: File too large"));
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), before);
}

// Terminal size

TEST(E2ETerminalSize, TooSmallShowsANoticeIgnoresKeysAndComesBackWhereItWas) {
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    terminal_session t(in_dir_options(dir.path()));
    ASSERT_TRUE(first_screen_up(t));
    // Kestrel Bay's third player, the Speed field: a key here would step it and save.
    t.press(key::down);
    t.press(key::right);
    t.press(key::down);
    t.press(key::down);
    t.press(key::right);
    for (int i = 0; i < 6; ++i) t.press(key::down);
    ASSERT_TRUE(t.wait_for_text(25, "Select which aspect of"));
    std::vector<std::string> before;
    for (int row = 1; row <= 25; ++row) before.push_back(t.row_text(row));
    auto files = game_files(dir.path());
    const size_t speed_at = 744 + 592 + 37 * 2 + 29;
    const int speed = files["stat.qvd"][speed_at];
    const int stepped = speed >= 10 ? 0 : speed + 1;

    t.resize(20, 60);
    ASSERT_TRUE(t.wait_for_text("Crease needs a terminal of at least 80 \u00d7 25."));
    ASSERT_TRUE(t.wait_for_text("This one is 60 \u00d7 20: please make it larger."));
    for (int row = 1; row <= 20; ++row) {
        EXPECT_EQ(t.row_text(row).find("Player Details"), std::string::npos) << t.dump();
    }
    for (key k : {key::enter, key::down, key::enter, key::left, key::up, key::escape}) {
        t.press(k);
    }
    t.send("Zq\x1b[C\r");
    t.settle();
    EXPECT_FALSE(t.exited()) << "a key ended the editor while its screen was not shown\n"
                             << t.dump();
    EXPECT_EQ(game_files(dir.path()), files)
        << "a key changed a file while the screen was not shown";
    EXPECT_TRUE(t.wait_for_text("This one is 60 \u00d7 20: please make it larger."));

    t.resize(25, 80);
    ASSERT_TRUE(t.wait_for_text(2, "Player Details"));
    t.settle();
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(t.row_text(row), before[static_cast<size_t>(row - 1)]) << "row " << row;
    }
    for (int col = 48; col <= 80; ++col) {
        EXPECT_EQ(t.bg(9, col), 3) << "the Speed field lost its highlight, column " << col;
    }
    // A larger terminal shows the same screen at its top-left, the rest blank.
    t.resize(30, 100);
    t.settle();
    for (int row = 1; row <= 30; ++row) {
        std::string expected = row <= 25
                                   ? before[static_cast<size_t>(row - 1)] + std::string(20, ' ')
                                   : std::string(100, ' ');
        EXPECT_EQ(t.row_text(row), expected) << "row " << row << "\n" << t.dump();
    }

    // The keys pressed meanwhile were dropped, not kept: one Enter now steps the skill once.
    t.press(key::enter);
    char shown[40];
    std::snprintf(shown, sizeof shown, " Speed:        %2d", stepped);
    EXPECT_TRUE(t.wait_for_text(9, shown));
    EXPECT_EQ(read_bytes(dir.file("stat.qvd"))[speed_at], stepped);
}

TEST(E2ETerminalSize, OneRowOrColumnShortIsTooSmallFromTheStart) {
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    launch_options options = in_dir_options(dir.path());
    options.rows = 24;
    terminal_session t(std::move(options));
    ASSERT_TRUE(t.wait_for_text("This one is 80 \u00d7 24: please make it larger."));
    EXPECT_TRUE(t.wait_for_text("Crease needs a terminal of at least 80 \u00d7 25."));
    t.resize(25, 79);
    EXPECT_TRUE(t.wait_for_text("This one is 79 \u00d7 25: please make it larger."));
    t.press(key::down);
    t.resize(25, 80);
    EXPECT_TRUE(first_screen_up(t));
    EXPECT_EQ(t.text(2, 1, 20), "    Team List       ");
    EXPECT_EQ(t.bg(3, 1), 1) << "the Down pressed while too small moved the selection";
}

// Colour conventions

TEST(E2EMonochrome, NoColorDrawsInDefaultColoursWithTheHighlightReversed) {
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    launch_options options = in_dir_options(dir.path());
    options.env["NO_COLOR"] = "1";
    terminal_session t(std::move(options));
    ASSERT_TRUE(first_screen_up(t));

    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            cell c = t.cell_at(row, col);
            ASSERT_TRUE(c.fg == default_colour && c.bg == default_colour)
                << "row " << row << ", column " << col << " is in colour " << c.fg << " on " << c.bg
                << "\n"
                << t.dump();
        }
    }
    auto reversed = [&](int row, int from, int to) {
        int count = 0;
        for (int col = from; col <= to; ++col) count += t.cell_at(row, col).reverse;
        return count;
    };
    // The highlighted team, and no other row of the lists or details.
    EXPECT_EQ(reversed(3, 1, 20), 20);
    for (int row = 4; row <= 23; ++row) EXPECT_EQ(reversed(row, 1, 20), 0) << "row " << row;
    for (int row = 3; row <= 18; ++row) EXPECT_EQ(reversed(row, 22, 46), 0) << "row " << row;
    // Inbuilt teams stand out in bold from custom teams and empty slots.
    ASSERT_EQ(t.text(4, 1, 20), padded("Kestrel Bay", 20));
    ASSERT_EQ(t.text(11, 1, 20), "Lower Brackenholt CC");
    ASSERT_EQ(t.text(13, 1, 20), "* Empty Slot (11) * ");
    EXPECT_TRUE(t.cell_at(4, 1).bold);
    EXPECT_FALSE(t.cell_at(11, 1).bold);
    EXPECT_FALSE(t.cell_at(13, 1).bold);

    t.press(key::down);
    EXPECT_EQ(reversed(3, 1, 20), 0);
    EXPECT_EQ(reversed(4, 1, 20), 20);
    t.press(key::right);
    t.press(key::right);
    EXPECT_EQ(reversed(3, 48, 80), 33);
    EXPECT_EQ(reversed(4, 48, 80), 0);
    EXPECT_EQ(reversed(4, 1, 20), 0) << "the team list kept its highlight without the focus";
}

TEST(E2EMonochrome, AnEmptyNoColorKeepsTheColours) {
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    launch_options options = in_dir_options(dir.path());
    options.env["NO_COLOR"] = "";
    terminal_session t(std::move(options));
    ASSERT_TRUE(first_screen_up(t));
    EXPECT_EQ(t.fg(3, 1), 14);
    EXPECT_EQ(t.bg(3, 1), 1);
    EXPECT_FALSE(t.cell_at(3, 1).reverse);
}

TEST(E2EEightColours, BrightTextShowsThroughBold) {
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    launch_options options = in_dir_options(dir.path());
    options.env["TERM"] = "xterm";  // eight colours
    terminal_session t(std::move(options));
    ASSERT_TRUE(first_screen_up(t));
    struct Case {
        int row, column;
        int fg, bg;  // as the terminal has them: the dark colour of each pair
        bool bold;
    };
    for (const Case& c : {
             Case{1, 10, 6, 1, true},    // yellow on blue: the title bar
             Case{2, 5, 6, 6, true},     // yellow on brown: a window header
             Case{4, 1, 6, 0, true},     // an inbuilt team in yellow
             Case{11, 1, 7, 0, true},    // a custom team in white
             Case{13, 1, 4, 0, true},    // an empty slot in light red
             Case{25, 5, 3, 1, true},    // the status line in light cyan on blue
             Case{24, 30, 7, 0, false},  // the cleared screen, light grey on black
         }) {
        EXPECT_EQ(t.fg(c.row, c.column), c.fg) << c.row << ":" << c.column << "\n" << t.dump();
        EXPECT_EQ(t.bg(c.row, c.column), c.bg) << c.row << ":" << c.column;
        EXPECT_EQ(t.cell_at(c.row, c.column).bold, c.bold) << c.row << ":" << c.column;
    }
}

// The command line, run without the emulator: standard input, output and error each a file,
// a pipe or a pseudo-terminal, as the case needs.

enum class stream { null, file, pipe, pty };

struct run_result {
    int status = -1;
    std::string out;  // standard output, whether a pipe or the terminal
    std::string err;
};

struct run_options {
    std::vector<std::string> args;
    stream in = stream::null;
    stream out = stream::pipe;
    std::string input_file;  // for stream::file
    std::map<std::string, std::string> env;
};

// Reads whatever is there on fd into text; false at its end.
bool drain(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && errno == EAGAIN;  // 0 or EIO: closed
        }
    }
}

run_result run_crease(const run_options& options);

run_result run_crease(std::vector<std::string> args) {
    run_options options;
    options.args = std::move(args);
    return run_crease(options);
}

run_result run_crease(const run_options& options) {
    run_result result;
    std::vector<std::string> argv_strings{CREASE_BINARY};
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    std::map<std::string, std::string> env{
        {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    for (const auto& [name, value] : options.env) env[name] = value;
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (auto& s : strings) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    int master = -1, slave = -1;
    if (options.in == stream::pty || options.out == stream::pty) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return result;
        }
    }
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(err_pipe, O_CLOEXEC) != 0 ||
        (options.out == stream::pipe && pipe2(out_pipe, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    int in_fd = -1;
    if (options.in == stream::null) in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (options.in == stream::file) in_fd = open(options.input_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (options.in == stream::pty) in_fd = slave;
    int out_fd = options.out == stream::pty ? slave : out_pipe[1];
    if (in_fd < 0) {
        ADD_FAILURE() << "cannot open the program's standard input";
        return result;
    }

    pid_t pid = fork();
    if (pid == 0) {
        if (options.in == stream::pty || options.out == stream::pty) setsid();
        dup2(in_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (options.in != stream::pty) close(in_fd);
    if (slave >= 0) close(slave);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }

    int out_read = options.out == stream::pty ? master : out_pipe[0];
    for (int fd : {out_read, err_pipe[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool out_open = true, err_open = true, running = true;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (out_open || err_open || running) {
        auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end; its error output so far: " << result.err;
            break;
        }
        pollfd fds[3];
        nfds_t count = 0;
        if (out_open) fds[count++] = {out_read, POLLIN, 0};
        if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
        if (running) fds[count++] = {pidfd, POLLIN, 0};
        poll(fds, count, static_cast<int>(left.count()));
        if (out_open) out_open = drain(out_read, result.out);
        if (err_open) err_open = drain(err_pipe[0], result.err);
        if (running && waitpid(pid, &status, WNOHANG) == pid) {
            running = false;
            result.status = status;
        }
    }
    close(pidfd);
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    close(err_pipe[0]);
    if (master >= 0) close(master);
    return result;
}

std::string lines_of(const std::string& text) {
    return std::to_string(std::count(text.begin(), text.end(), '\n')) + " lines";
}

TEST(E2ECommandLine, HelpPrintsTheUsageAndSucceeds) {
    run_result r = run_crease({"--help"});
    EXPECT_EQ(describe_status(r.status), "exit status 0");
    EXPECT_EQ(r.out.rfind("Usage: crease [GAME_DIR]\n", 0), 0u) << r.out;
    for (const char* part : {"stat.qvd", "team/team1.tm", "Enter", "Esc", "Left", "Up"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << "the usage does not mention " << part;
    }
    EXPECT_EQ(r.err, "");
}

TEST(E2ECommandLine, VersionPrintsOneLineAndSucceeds) {
    run_result r = run_crease({"--version"});
    EXPECT_EQ(describe_status(r.status), "exit status 0");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("crease [0-9]+(\\.[0-9]+)+\n"))) << r.out;
    EXPECT_EQ(r.err, "");
}

// A command line that cannot be used: status 2, nothing on standard output, and the reason on
// standard error.
struct refusal {
    const char* label;
    std::vector<std::string> args;  // "DIR" stands for the game directory
    std::vector<std::string> said;  // each in the error output
    bool usage;                     // the usage follows the reason
};

void PrintTo(const refusal& c, std::ostream* os) {
    *os << c.label;
}

class E2EBadCommandLine : public testing::TestWithParam<refusal> {};

TEST_P(E2EBadCommandLine, ExitsWithStatusTwoAndSaysWhy) {
    const refusal& c = GetParam();
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    auto with_dir = [&](std::string s) {
        if (size_t at = s.find("DIR"); at != std::string::npos) s.replace(at, 3, dir.path());
        return s;
    };
    run_options options;
    for (const auto& arg : c.args) options.args.push_back(with_dir(arg));
    run_result r = run_crease(options);
    EXPECT_EQ(describe_status(r.status), "exit status 2");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("crease: ", 0), 0u) << r.err;
    for (const auto& part : c.said) {
        EXPECT_NE(r.err.find(with_dir(part)), std::string::npos)
            << "the error output does not say \"" << with_dir(part) << "\":\n"
            << r.err;
    }
    bool has_usage = r.err.find("Usage: crease") != std::string::npos;
    EXPECT_EQ(has_usage, c.usage) << r.err;
    if (!c.usage) {
        EXPECT_EQ(lines_of(r.err), "1 lines") << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2EBadCommandLine,
    testing::Values(
        refusal{"UnknownLongOption", {"--frobnicate"}, {"--frobnicate"}, true},
        refusal{"UnknownShortOption", {"-q", "DIR"}, {"-q"}, true},
        refusal{"TwoDirectories", {"DIR", "DIR"}, {}, true},
        refusal{"MissingDirectory",
                {"DIR/no-such-game"},
                {"DIR/no-such-game", "No such file or directory"},
                false},
        refusal{"FileForDirectory", {"DIR/stat.qvd"}, {"DIR/stat.qvd", "Not a directory"}, false}),
    [](const testing::TestParamInfo<refusal>& param) { return std::string(param.param.label); });

// No terminal to paint on: one line that says so, status 2, and nothing painted.
struct no_terminal {
    const char* label;
    stream in, out;
    std::map<std::string, std::string> env;
    const char* said;
};

void PrintTo(const no_terminal& c, std::ostream* os) {
    *os << c.label;
}

class E2ENoTerminal : public testing::TestWithParam<no_terminal> {};

TEST_P(E2ENoTerminal, SaysSoInOneLineAndPaintsNothing) {
    const no_terminal& c = GetParam();
    temp_dir dir;
    ASSERT_EQ(describe_status(make_sample_game(dir.path())), "exit status 0");
    auto files = game_files(dir.path());
    run_options options;
    options.args = {dir.path()};
    options.in = c.in;
    options.out = c.out;
    options.input_file = dir.file("stat.qvd");
    options.env = c.env;
    run_result r = run_crease(options);
    EXPECT_EQ(describe_status(r.status), "exit status 2");
    EXPECT_EQ(r.err.rfind("crease: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err), "1 lines") << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "something was painted: " << r.out;
    EXPECT_EQ(game_files(dir.path()), files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2ENoTerminal,
    testing::Values(no_terminal{"InputFromAFile", stream::file, stream::pty, {}, "standard input"},
                    no_terminal{"OutputToAPipe", stream::pty, stream::pipe, {}, "standard output"},
                    no_terminal{"UnknownTerminalType",
                                stream::pty,
                                stream::pty,
                                {{"TERM", "no-such-term"}},
                                "no-such-term"},
                    no_terminal{"TerminalThatCannotPlaceTheCursor",
                                stream::pty,
                                stream::pty,
                                {{"TERM", "dumb"}},
                                "\"dumb\""}),
    [](const testing::TestParamInfo<no_terminal>& param) {
        return std::string(param.param.label);
    });

}  // namespace
}  // namespace e2e
