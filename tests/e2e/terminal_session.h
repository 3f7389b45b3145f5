// Runs a program in a pseudo-terminal and reads its screen through a terminal emulator
// (libvterm), as a user's xterm would show it.
//
// Rows and columns are 1-based, as in the editor's own screen map. Colours are reported as the
// editor's 16 console colour numbers (0 black, 1 blue, ... 15 white), by undoing the console
// layer's mapping to ANSI colour indexes; a cell in the terminal's default colour reads as
// default_colour, and any other colour (RGB, or an index above 15) as other_colour.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

constexpr int default_colour = -1;
constexpr int other_colour = -2;

// How long the screen must stay unchanged to count as settled, and the bound on waiting for it.
constexpr milliseconds settle_quiet{150};
constexpr milliseconds settle_bound{3000};
// The bound on waiting for an expected screen or for the program to exit. Generous, because the
// tests also run under sanitizers on a loaded machine; a passing test never waits this long.
constexpr milliseconds wait_bound{8000};

struct launch_options {
    std::string program = CREASE_BINARY;
    std::vector<std::string> args;  // after the program's name
    std::string directory;          // working directory; empty keeps the test's own
    // Set on top of the defaults TERM=xterm-256color, LANG=LC_ALL=C.UTF-8. The child's
    // environment holds only these and a few variables passed through from the test's own
    // (PATH, HOME, TMPDIR and the sanitizers' options), so that nothing of the caller's
    // terminal (COLUMNS, LINES, NO_COLOR, TERMINFO, ...) leaks in.
    std::map<std::string, std::string> env;
    std::vector<std::string> unset_env;  // removed after the above, e.g. "TERM"
    int rows = 25;
    int cols = 80;
};

enum class key { up, down, left, right, enter, escape, backspace };

struct cell {
    std::string text;  // UTF-8; a blank for an empty cell
    int fg = default_colour;
    int bg = default_colour;
    bool bold = false;
    bool underline = false;
    bool italic = false;
    bool blink = false;
    bool reverse = false;
};

struct cursor_state {
    int row = 1;
    int col = 1;
    bool visible = true;
};

class terminal_session {
   public:
    explicit terminal_session(launch_options options);
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    // Input. send writes the bytes as they are and does not wait. press sends one key, as the
    // terminal would send it in its current mode (the cursor keys are ESC [ A ... or, once the
    // program has asked for application cursor keys, ESC O A ...; Enter "\r", Esc "\x1b",
    // Backspace "\x7f"), and then waits for the screen to settle. type sends the text one
    // character at a time, settling after each.
    void send(std::string_view bytes);
    void press(key k);
    void type(std::string_view text);

    // Reads the program's output until nothing has come for `quiet`, or until `bound` has
    // passed (then false), or until the program has closed the terminal.
    bool settle(milliseconds quiet = settle_quiet, milliseconds bound = settle_bound);

    // Reads the program's output until the predicate holds (success) or `timeout` has passed or
    // the program has closed the terminal without it holding (failure, with the screen in the
    // message). `what` names the expectation in that message.
    testing::AssertionResult wait_for(const std::function<bool(const terminal_session&)>& pred,
                                      const std::string& what, milliseconds timeout = wait_bound);
    // Until row `row` contains `text`.
    testing::AssertionResult wait_for_text(int row, const std::string& text,
                                           milliseconds timeout = wait_bound);
    // Until some row contains `text`.
    testing::AssertionResult wait_for_text(const std::string& text,
                                           milliseconds timeout = wait_bound);

    // The screen.
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::string row_text(int row) const;  // the whole row, every cell, blanks included
    std::string text(int row, int col, int length) const;
    cell cell_at(int row, int col) const;
    int fg(int row, int col) const { return cell_at(row, col).fg; }
    int bg(int row, int col) const { return cell_at(row, col).bg; }
    cursor_state cursor() const { return cursor_; }
    bool alt_screen() const { return alt_screen_; }
    // Lines scrolled off the top of the normal screen so far.
    int scrolled_lines() const { return scrolled_lines_; }
    // Every row of the screen with its number, and the cursor: for failure messages.
    std::string dump() const;

    // Every byte the program has written to the terminal.
    const std::string& output() const { return output_; }
    // How many times the terminal has rung its bell (BEL outside any control sequence).
    int bells() const { return bells_; }

    void resize(int rows, int cols);
    void signal(int sig);

    // Waits for the program to end and reads what it wrote until then. The wait status (as
    // from waitpid), or nothing if it is still running after `timeout`.
    std::optional<int> wait_exit(milliseconds timeout = wait_bound);
    bool exited() const { return status_.has_value(); }

    // The terminal's modes as the program left them (tcgetattr through the master side, which
    // reads the terminal's own settings); still readable after the program has ended.
    termios modes() const;

   private:
    // Waits up to timeout for output and feeds all that is there to the emulator; true when
    // something came.
    bool pump(milliseconds timeout);
    bool reap();
    void feed(const char* bytes, size_t length);
    void send_replies();

    static int on_settermprop(VTermProp prop, VTermValue* value, void* user);
    static int on_movecursor(VTermPos pos, VTermPos old_pos, int visible, void* user);
    static int on_pushline(int cols, const VTermScreenCell* cells, void* user);
    static int on_bell(void* user);
    static void on_output(const char* bytes, size_t length, void* user);

    int rows_;
    int cols_;
    pid_t pid_ = -1;
    int master_ = -1;
    int pidfd_ = -1;
    bool closed_ = false;  // the program has closed its side of the terminal
    std::optional<int> status_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    cursor_state cursor_;
    bool alt_screen_ = false;
    int scrolled_lines_ = 0;
    int bells_ = 0;
    std::string output_;
    std::string replies_;  // from the emulator, not yet sent
};

// The wait status in words: "exit status 0", "killed by signal 15 (Terminated)".
std::string describe_status(int status);

// Fills dir with the sample game data (team files with invented teams and players) by running
// the sample program; the wait status of that program.
int make_sample_game(const std::string& dir);

}  // namespace e2e
