// The terminal session: taking the terminal over (its type, modes and colours) with termios and
// the terminal's description, and giving it back at the end, for a stop, or after a signal.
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
#include <term.h>

namespace {

struct session_state {
    bool active = false;  // false while the editor does not hold the terminal
    // The modes as the user had them, and as the editor runs in.
    termios saved_modes{};
    bool have_saved_modes = false;
    termios program_modes{};
    bool have_program_modes = false;
    bool colour = false;  // the terminal's default colours are set on taking it over
    // A terminal without an alternate screen keeps the editor's screen after the exit unless
    // it is cleared: its clear sequence, without padding.
    bool has_alternate_screen = false;
    std::string clear_sequence;
};

session_state session;

// The modes of a full-screen editor, from the user's: each key as it is typed, unechoed, with no
// translation of return or newline either way; the signal keys still signal, without flushing
// what was typed; and Ctrl-S and Ctrl-Q are keys like any other, not flow control that freezes
// the screen.
termios program_modes_of(termios modes) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    modes.c_lflag |= ISIG | NOFLSH;
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
    modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

// Reads the terminal's description (the only time it is read) and puts the terminal in the
// program's modes; nothing is sent to it yet. False, with what is wrong after the terminal's
// name, when the type is unknown or the terminal cannot be used.
bool take_over(std::string& refusal) {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) {  // 0 is OK, as curses names it
        refusal = " is unknown";
        return false;
    }
    refusal = terminfo_refusal();
    if (!refusal.empty()) return false;
    session.active = true;
    if (session.have_saved_modes) {
        session.program_modes = program_modes_of(session.saved_modes);
        session.have_program_modes = true;
        tcsetattr(STDOUT_FILENO, TCSADRAIN, &session.program_modes);
    }
    return true;
}

// How the terminal shows colours: not at all with NO_COLOR set, or where it has none.
colour_mode choose_colours() {
    colour_choice choice = choose_colour_mode(terminfo_colour_count(), std::getenv("COLORTERM"),
                                              std::getenv("NO_COLOR"));
    // What is cleared keeps the terminal's own colours, as the frames' default (-1) does.
    session.colour = choice.mode != colour_mode::monochrome && terminfo_has_colours();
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

    // Keys are decoded here, so that ESC waits exactly the escape delay and an Alt key is never
    // taken for Esc.
    input_start();
    // The size is the terminal's own: reading the description would take these over it, and
    // keep them even when the terminal is resized.
    unsetenv("LINES");
    unsetenv("COLUMNS");

    signals_install(session.have_saved_modes ? &session.saved_modes : nullptr);
    std::string refusal;
    if (!take_over(refusal)) {
        error = "the terminal type " + name + refusal;
        return false;
    }
    colour_mode colours = choose_colours();
    terminfo_load();
    // What takes the terminal over goes out with the display's first clear, which follows at once.
    display_take_over(session.colour);
    crash_restore_set(terminfo_crash_restore());
    session.has_alternate_screen = terminfo_has_alternate_screen();
    session.clear_sequence = terminfo_clear();
    display_start(utf8, colours);
    return true;
}

bool session_active() {
    return session.active;
}

void session_hand_back() {
    display_end_frames();
    terminal_write(terminfo_give_back(display_rows()));
    if (session.have_saved_modes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &session.saved_modes);
}

void session_take_again() {
    if (session.have_program_modes) {
        tcsetattr(STDOUT_FILENO, TCSADRAIN, &session.program_modes);
    }
    display_take_over(session.colour);
}

void terminal_close(bool show_last_screen) {
    if (!session.active) return;
    session_hand_back();
    session.active = false;
    crash_restore_set("");
    const screen_model* last = display_last_screen();
    if (show_last_screen && last) {
        if (!session.has_alternate_screen) std::fputs(session.clear_sequence.c_str(), stdout);
        print_last_screen(*last);
    }
}
