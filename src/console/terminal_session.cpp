// The terminal session: taking the terminal over (its type, modes and colours), and giving it
// back at the end, for a stop, or after a signal.
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/terminal.h"
#include "console/terminal_internal.h"

// Last, since term.h defines macros named like everyday words (lines, columns).
#include <curses.h>

namespace {

struct session_state {
    SCREEN* screen = nullptr;  // null while the editor does not hold the terminal
    // The modes as the user had them.
    termios saved_modes{};
    bool have_saved_modes = false;
    // A terminal without an alternate screen keeps the editor's screen after the exit unless
    // it is cleared: its clear sequence, without padding.
    bool has_alternate_screen = false;
    std::string clear_sequence;
};

session_state session;

// curses takes the terminal over, in the modes of a full-screen editor, reading its description:
// the only time it is read. False, with what is wrong after the terminal's name, when the type
// is unknown or the terminal cannot be used.
bool take_over(std::string& refusal) {
    termios shown_modes{};
    bool have_shown_modes = tcgetattr(STDOUT_FILENO, &shown_modes) == 0;
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        refusal = " is unknown";
        return false;
    }
    // What curses sends on taking the terminal over (such as the alternate screen) waits in its
    // buffer until the first refresh, so a terminal refused here has been sent nothing. The modes
    // that newterm set are put back; the screen is not let go, since that would send what waits.
    refusal = terminfo_refusal();
    if (!refusal.empty()) {
        if (have_shown_modes) tcsetattr(STDOUT_FILENO, TCSANOW, &shown_modes);
        return false;
    }
    session.screen = screen;
    set_term(session.screen);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // Drawing never stops to look for typed keys: a frame is small, and the keys typed meanwhile
    // are dropped anyway.
    typeahead(-1);
    // Ctrl-S and Ctrl-Q are keys like any other while the editor runs, not flow control that
    // freezes the screen. curses keeps the mode as its own, and endwin puts back the user's.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }
    return true;
}

// How the terminal shows colours: not at all with NO_COLOR set, or where it has none.
colour_mode choose_colours() {
    int colours = has_colors() ? tigetnum("colors") : 0;
    colour_choice choice =
        choose_colour_mode(colours, std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
    if (choice.mode != colour_mode::monochrome && has_colors()) {
        start_color();
        // What curses clears keeps the terminal's own colours, as the frames' default (-1) does.
        use_default_colors();
    }
    terminfo_colours_as_rgb(choice.rgb_sgr);
    return choice.mode;
}

// Prints the lines that the program left on its screen, as plain text.
void print_last_screen(const screen_model& screen) {
    int rows = screen.x == 1 ? screen.y - 1 : screen.y;
    for (int row = 0; row < rows; ++row) {
        std::string bytes;
        for (const cell& c : screen.cells[row]) bytes += static_cast<char>(c.ch);
        std::string line = terminal_text(bytes.data(), bytes.size());
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
// newterm keeps what it made for a terminal type that it then finds unknown: one allocation,
// before the program exits with the refusal, that the sanitizer's leak check is not to report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:new_prescr\n";
}
// And the refusal stays the one line on standard error.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif
#endif

bool terminal_open(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = !isatty(STDIN_FILENO) ? "standard input is not a terminal"
                                      : "standard output is not a terminal";
        return false;
    }
    // The character set was chosen at start (charset_choose): only it comes from the user's
    // locale, so numbers and the system's messages stay as the editor prints them.
    bool utf8 = charset_utf8_by_name() || std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    session.have_saved_modes = tcgetattr(STDIN_FILENO, &session.saved_modes) == 0;

    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') {
        error = std::string(type ? "TERM is empty" : "TERM is not set") +
                "; set it to your terminal's type, such as xterm-256color";
        return false;
    }
    std::string name = '"' + escaped_text(type) + '"';

    // Keys are decoded here, not by curses, so that ESC waits exactly the escape delay and an
    // Alt key is never taken for Esc.
    input_start();
    // The size is the terminal's own: curses would take these over it, and keep them even
    // when the terminal is resized.
    unsetenv("LINES");
    unsetenv("COLUMNS");

    // Our handlers go in first, so that curses leaves these signals to us.
    signals_install(session.have_saved_modes ? &session.saved_modes : nullptr);
    std::string refusal;
    if (!take_over(refusal)) {
        error = "the terminal type " + name + refusal;
        return false;
    }
    colour_mode colours = choose_colours();
    terminfo_load();
    crash_restore_set(terminfo_crash_restore());
    session.has_alternate_screen = terminfo_has_alternate_screen();
    session.clear_sequence = terminfo_clear();
    display_start(utf8, colours);
    return true;
}

bool session_active() {
    return session.screen != nullptr;
}

void session_hand_back() {
    display_end_frames();
    curs_set(1);
    endwin();
}

void session_take_again() {
    reset_prog_mode();
    refresh();
}

void terminal_close(bool show_last_screen) {
    if (session.screen == nullptr) return;
    session_hand_back();
    delscreen(session.screen);
    session.screen = nullptr;
    crash_restore_set("");
    if (session.have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &session.saved_modes);
    const screen_model* last = display_last_screen();
    if (show_last_screen && last) {
        if (!session.has_alternate_screen) std::fputs(session.clear_sequence.c_str(), stdout);
        print_last_screen(*last);
    }
}
