// A program on a pseudo-terminal of its own, and a terminal emulator (libvterm) that shows its
// output as an xterm would: the one harness of the end-to-end tests and of the benchmark. It
// needs nothing of GoogleTest, so that the benchmark, built without the tests, links it too.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where the program's standard error goes: the terminal, a pipe of its own, or /dev/null.
enum class pty_errors : uint8_t { terminal, pipe, null };

// The settings of a freshly opened terminal, as a shell would find them, so that a test can
// tell that the program put them back.
termios pty_sane_modes();

struct pty_options {
    int rows = 25;
    int cols = 80;
    termios modes = pty_sane_modes();  // the terminal's settings when the program starts
    // Whether the terminal is the program's controlling terminal; if not, it has none (as a
    // program started with setsid and no terminal).
    bool controlling = true;
    pty_errors errors = pty_errors::terminal;
};

// A program on a terminal of its own. The program alone holds the terminal's program side, so
// that closing master is a hangup. Killed, if still running, and reaped when it goes.
struct pty_program {
    pid_t pid = -1;
    int master = -1;  // non-blocking
    int pidfd = -1;   // readable once the program has ended; closed when it is reaped
    int errors = -1;  // the read side of standard error's pipe (non-blocking), for pty_errors::pipe
    bool closed = false;        // every holder of the program's side has closed it
    std::optional<int> status;  // the wait status, once reaped

    pty_program() = default;
    ~pty_program();
    pty_program(const pty_program&) = delete;
    pty_program& operator=(const pty_program&) = delete;
};

// Starts a program: in the child, once the terminal is its standard input and output (and its
// standard error, unless the options say otherwise), exec is called, and must not return.
// Everything exec needs must be made before (see prepared_command). Throws std::runtime_error
// when the terminal or the process cannot be made.
void pty_start(pty_program& program, const pty_options& options, const std::function<void()>& exec);

// Waits up to timeout for the program's output (and, with until_end, for its end too), then
// reads all that has come, each piece given to take as it is read. The count of bytes read.
size_t pty_pump(pty_program& program, std::chrono::microseconds timeout, bool until_end,
                const std::function<void(const char* bytes, size_t length)>& take);

// Writes all the bytes. While the terminal takes no more (the program is not reading), calls
// while_full, which may read the program's output that fills the way, until deadline. False
// when they could not all be written, with errno telling why.
bool pty_send(pty_program& program, std::string_view bytes,
              std::chrono::steady_clock::time_point deadline,
              const std::function<void()>& while_full);

// Takes the program's wait status if it has ended; true once it has.
bool pty_reap(pty_program& program);

// Closes the terminal's other side, as a user closes the terminal's window.
void pty_hang_up(pty_program& program);

// Sets the terminal's size, as a terminal window does when it is resized.
void pty_resize(pty_program& program, int rows, int cols);

// The bytes that have come on standard error's pipe so far.
std::string pty_errors_read(pty_program& program);

// A terminal emulator on the screen's cells, with what the terminal tells beside them. Rows
// and columns are 1-based. Not to be moved once opened: the emulator calls back into it.
struct pty_screen {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int cursor_row = 1;
    int cursor_col = 1;
    bool cursor_visible = true;
    bool alt_screen = false;
    int scrolled_lines = 0;  // lines scrolled off the top of the normal screen
    int bells = 0;           // BELs outside any control sequence
    std::string replies;     // what the terminal answers, for the program: see screen_replies

    pty_screen() = default;
    ~pty_screen();
    pty_screen(const pty_screen&) = delete;
    pty_screen& operator=(const pty_screen&) = delete;
};

// Opens an emulator of the size, in UTF-8, with the alternate screen, reset.
void screen_open(pty_screen& screen, int rows, int cols);

// What the program wrote, in UTF-8.
void screen_feed(pty_screen& screen, const char* bytes, size_t length);

// A key as the terminal sends it in its current mode (application cursor keys included): its
// bytes are left in replies.
void screen_key(pty_screen& screen, VTermKey key);

// Takes what the emulator answers (to a cursor position request, say) and the keys it made,
// to go to the program.
std::string screen_replies(pty_screen& screen);

void screen_resize(pty_screen& screen, int rows, int cols);
