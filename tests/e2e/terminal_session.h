// Runs a program in a pseudo-terminal and reads its screen through a terminal emulator
// (libvterm), as a user's xterm would show it.
//
// Rows and columns are 1-based, as in the editor's own screen map. Colours are reported through
// the session's palette, from the ANSI colour index (0-15) that the program sent; a cell in the
// terminal's default colour reads as default_colour, index 130 (the 256-colour palette's brown)
// as index 3, and any other colour (RGB, or an index above 15) as other_colour.
//
// Nothing here waits for a screen by itself: after sending keys, wait for the screen that they
// lead to (wait_for), then, where the rest of the screen matters too, for the program to wait
// for input again (wait_until_reading); a quiet period (quiet_for) only shows that nothing
// changed.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/process.h"
#include "support/pty.h"

namespace e2e {

constexpr int default_colour = -1;
constexpr int other_colour = -2;
constexpr int brown_index = 130;

// The number each ANSI colour index 0-15 is reported as.
using palette = std::array<int, 16>;
constexpr palette ansi_palette = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

struct launch_options : command {
    int rows = 25;
    int cols = 80;
    palette colours = ansi_palette;
    // How the terminal reads the program's text: UTF-8, or else one byte a character,
    // ISO-8859-1, as the terminal of a user in such a locale does.
    bool utf8 = true;
};

enum class key { up, down, left, right, enter, escape, backspace };

struct cell {
    std::string text;  // UTF-8; a blank for an empty cell
    int fg = default_colour;
    int bg = default_colour;
    int fg_rgb = -1;  // 0xRRGGBB, where the program gave the colour as RGB; else -1
    int bg_rgb = -1;
    int fg_index = -1;  // the palette index the program gave, where it gave one; else -1
    int bg_index = -1;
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

    // Input; neither waits for what it leads to. send writes the bytes as they are. send_key
    // sends one key as the terminal would send it in its current mode (the cursor keys are
    // ESC [ A ... or, once the program has asked for application cursor keys, ESC O A ...;
    // Enter "\r", Esc "\x1b", Backspace "\x7f").
    void send(std::string_view bytes);
    void send_key(key k);

    // Reads the program's output for `quiet`: success when nothing came, so that the screen is
    // as it was; failure, with what came, as soon as something does.
    testing::AssertionResult quiet_for(milliseconds quiet);

    // Reads the program's output until the program waits for input, asleep in a read, poll or
    // select with all that was sent to it read, and everything it wrote before that read here.
    // A program that draws a whole screen and then waits for a key shows that screen complete
    // once this returns; which screen it is, the caller first waits for (wait_for). Failure
    // after `timeout`.
    testing::AssertionResult wait_until_reading(milliseconds timeout = wait_bound);
    // Until the program has taken every byte sent to it from the terminal and waits for more.
    testing::AssertionResult wait_until_input_taken(milliseconds timeout = wait_bound);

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
    // The colours of columns first to last of a row, as "fg/bg" runs: "14/1 x20, 7/0".
    std::string colours_of(int row, int first, int last) const;
    cursor_state cursor() const {
        return {screen_.cursor_row, screen_.cursor_col, screen_.cursor_visible};
    }
    bool alt_screen() const { return screen_.alt_screen; }
    // Lines scrolled off the top of the normal screen so far.
    int scrolled_lines() const { return screen_.scrolled_lines; }
    // Every row of the screen with its number, and the cursor: for failure messages.
    std::string dump() const;

    // Every byte the program has written to the terminal.
    const std::string& output() const { return output_; }
    // How many times the terminal has rung its bell (BEL outside any control sequence).
    int bells() const { return screen_.bells; }

    void resize(int rows, int cols);
    void signal(int sig);

    // Waits for the program to end and reads what it wrote until then. The wait status (as
    // from waitpid), or nothing if it is still running after `timeout`.
    std::optional<int> wait_exit(milliseconds timeout = wait_bound);
    bool exited() const { return program_.status.has_value(); }

    // The terminal's modes as the program left them (tcgetattr through the master side, which
    // reads the terminal's own settings); still readable after the program has ended.
    termios modes() const;

   private:
    // Waits up to timeout for output and feeds all that is there to the emulator; true when
    // something came.
    bool pump(milliseconds timeout);
    bool program_reading() const;
    // How many bytes sent to the program wait in the terminal for it to read them.
    int unread_input() const;
    // How many bytes the program has read so far, from any file (0 once it has gone).
    unsigned long long bytes_read() const;
    // Whether the program has read at least as many bytes as it had read before the last send,
    // and that send besides: then nothing sent is still on its way to the program.
    bool sent_input_read() const;
    void feed(const char* bytes, size_t length);
    void send_replies();

    int rows_;
    int cols_;
    palette colours_;
    bool utf8_;
    unsigned long long read_goal_ = 0;  // see sent_input_read
    pty_program program_;
    pty_screen screen_;
    std::string output_;
};

// The first place in a program's output where an ESC does not begin a complete control
// sequence of the kinds that a curses program sends (CSI, a character set choice, or one of
// the two-byte commands), or npos. A string command (OSC, DCS, ...) counts as stray: a curses
// program has no reason to send one, and it is what a title-setting text would make.
size_t stray_escape(const std::string& output);

// Up to 60 bytes of the output around `at`, control bytes shown as \xNN: for failure messages.
std::string output_around(const std::string& output, size_t at);

}  // namespace e2e
