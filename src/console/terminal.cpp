// The console's screen and keyboard on a real terminal, through ncursesw. This is the only file
// that talks to the terminal.
#include "console/terminal.h"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <utility>

#include "console/backend.h"
#include "console/cp437.h"
#include "console/keys.h"
#include "console/screen_model.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace {

SCREEN* terminal = nullptr;
bool utf8 = false;
bool use_colour = false;  // colours shown as colours; otherwise through attributes
int colours = 0;          // how many colours the terminal has
bool too_small = false;
const screen_model* last_screen = nullptr;
// What curses was last given of the screen model; not valid after anything else drew.
screen_model handed;
bool handed_valid = false;
std::map<std::pair<int, int>, short> colour_pairs;

struct termios saved_termios;
bool have_saved_termios = false;
// What puts the terminal back, prepared while it is safe to, for the crash handler.
char restore_sequence[256];
size_t restore_length = 0;

volatile sig_atomic_t quit_signal = 0;

constexpr int KEY_WAIT_MS = 100;  // how often a waiting read looks for a quit signal
constexpr int ESCAPE_DELAY_MS = 25;

// Console colours are numbered blue = 1, red = 4; terminals number red = 1, blue = 4.
constexpr short ANSI_OF[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void on_quit_signal(int sig) {
    quit_signal = sig;
}

// A crash: put the terminal back with what is safe in a signal handler, then die of the signal.
void on_crash_signal(int sig) {
    if (restore_length > 0) {
        ssize_t ignored = write(STDOUT_FILENO, restore_sequence, restore_length);
        (void)ignored;
    }
    if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_signal_handlers() {
    struct sigaction quit {};
    quit.sa_handler = on_quit_signal;
    sigemptyset(&quit.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGXCPU}) {
        sigaction(sig, &quit, nullptr);
    }
    // A write past the file-size limit then fails like any other, and the editor says so,
    // instead of dying in the middle of a save.
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction crash {};
    crash.sa_handler = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &crash, nullptr);
}

void add_capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
    size_t length = std::strlen(value);
    if (restore_length + length >= sizeof(restore_sequence)) return;
    std::memcpy(restore_sequence + restore_length, value, length);
    restore_length += length;
}

// A signal to quit came: give the terminal back, then end as that signal ends a program.
void quit_if_signalled() {
    int sig = quit_signal;
    if (sig == 0) return;
    terminal_close(false);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

short colour_pair(int fg, int bg) {
    auto found = colour_pairs.find({fg, bg});
    if (found != colour_pairs.end()) return found->second;
    auto pair = static_cast<short>(colour_pairs.size() + 1);
    if (pair >= COLOR_PAIRS) return 0;
    init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
    colour_pairs[{fg, bg}] = pair;
    return pair;
}

// The attributes and colour pair of a cell's colours.
attr_t cell_attributes(const cell& c, short& pair) {
    pair = 0;
    if (!use_colour) {
        // Without colours: what stands on a coloured background is reversed, yellow (inbuilt
        // teams, headings) is bold and light red (empty slots) dim.
        attr_t attributes = A_NORMAL;
        if (c.bg != 0) attributes |= A_REVERSE;
        if (c.fg == 14) attributes |= A_BOLD;
        if (c.fg == 12) attributes |= A_DIM;
        return attributes;
    }
    int fg = ANSI_OF[c.fg & 7];
    int bg = ANSI_OF[c.bg & 7];
    attr_t attributes = A_NORMAL;
    if (colours >= 16) {
        if (c.fg & 8) fg += 8;
        if (c.bg & 8) bg += 8;
    } else {
        if (c.fg & 8) attributes |= A_BOLD;
        // Dark grey is bold black here, which many terminals show as black: on black it would
        // vanish, so it shows as light grey instead.
        if (fg == COLOR_BLACK && bg == COLOR_BLACK && c.fg != c.bg) {
            fg = COLOR_WHITE;
            attributes &= ~A_BOLD;
        }
    }
    pair = colour_pair(fg, bg);
    return attributes;
}

// Line-drawing stand-ins for the box and block bytes, on a terminal without Unicode.
chtype line_drawing(uint8_t byte) {
    switch (byte) {
        case 0xB0:
        case 0xB1:
        case 0xB2: return ACS_CKBOARD;
        case 0xB3:
        case 0xBA: return ACS_VLINE;
        case 0xC4:
        case 0xCD: return ACS_HLINE;
        case 0xB4:
        case 0xB5:
        case 0xB6:
        case 0xB9: return ACS_RTEE;
        case 0xC3:
        case 0xC6:
        case 0xC7:
        case 0xCC: return ACS_LTEE;
        case 0xC1:
        case 0xCA:
        case 0xCF:
        case 0xD0: return ACS_BTEE;
        case 0xC2:
        case 0xCB:
        case 0xD1:
        case 0xD2: return ACS_TTEE;
        case 0xC5:
        case 0xCE:
        case 0xD7:
        case 0xD8: return ACS_PLUS;
        case 0xBF:
        case 0xB7:
        case 0xB8:
        case 0xBB: return ACS_URCORNER;
        case 0xD9:
        case 0xBC:
        case 0xBD:
        case 0xBE: return ACS_LRCORNER;
        case 0xC0:
        case 0xC8:
        case 0xD3:
        case 0xD4: return ACS_LLCORNER;
        case 0xDA:
        case 0xC9:
        case 0xD5:
        case 0xD6: return ACS_ULCORNER;
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: return ACS_BLOCK;
        default: return 0;
    }
}

void draw_cell(int row, int column, const cell& c) {
    short pair = 0;
    attr_t attributes = cell_attributes(c, pair);
    if (utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(CP437[c.ch]), 0};
        cchar_t wide;
        setcchar(&wide, text, attributes, pair, nullptr);
        mvadd_wch(row, column, &wide);
        return;
    }
    chtype shown = '?';
    if (c.ch == 0) {
        shown = ' ';
    } else if (c.ch >= 0x20 && c.ch < 0x7F) {
        shown = c.ch;
    } else if (chtype line = line_drawing(c.ch)) {
        shown = line;
    }
    mvaddch(row, column, shown | attributes | static_cast<chtype>(COLOR_PAIR(pair)));
}

void draw_size_notice() {
    erase();
    handed_valid = false;
    const char* times = utf8 ? "\u00D7" : "x";
    char need[80];
    char have[80];
    std::snprintf(need, sizeof need, "Crease needs a terminal of at least %d %s %d.", SCREEN_WIDTH,
                  times, SCREEN_HEIGHT);
    std::snprintf(have, sizeof have, "This one is %d %s %d: please make it larger.", COLS, times,
                  LINES);
    int row = LINES / 2 - 1;
    if (row < 0) row = 0;
    for (const char* line : {need, have}) {
        int width = static_cast<int>(std::strlen(line)) - (utf8 ? 1 : 0);
        int column = (COLS - width) / 2;
        mvaddstr(row++, column < 0 ? 0 : column, line);
    }
    curs_set(0);
    refresh();
}

bool same_cell(const cell& a, const cell& b) {
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg;
}

// Hands curses only the cells that changed since the last show, and leaves the hidden cursor
// wherever drawing left it.
void draw_screen_model(const screen_model& screen) {
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        for (int column = 0; column < SCREEN_WIDTH; ++column) {
            const cell& c = screen.cells[row][column];
            if (handed_valid && same_cell(handed.cells[row][column], c)) continue;
            draw_cell(row, column, c);
        }
    }
    handed = screen;
    handed_valid = true;
    switch (screen.cursor) {
        case 0: curs_set(0); break;
        case 1: curs_set(2); break;
        default: curs_set(1); break;
    }
    leaveok(stdscr, screen.cursor == 0 ? TRUE : FALSE);
    if (screen.cursor != 0) move(screen.y - 1, screen.x - 1);
    refresh();
}

void on_resize() {
    too_small = LINES < SCREEN_HEIGHT || COLS < SCREEN_WIDTH;
    if (too_small) {
        draw_size_notice();
        return;
    }
    erase();
    handed_valid = false;
    if (last_screen) draw_screen_model(*last_screen);
}

// The console's keystroke for what the terminal read; false for a key the console has none for.
bool translate_key(int kind, wint_t ch, keystroke& key) {
    if (kind == KEY_CODE_YES) {
        switch (ch) {
            case KEY_UP: key = {SCAN_UP, KEY_EXTENDED}; return true;
            case KEY_DOWN: key = {SCAN_DOWN, KEY_EXTENDED}; return true;
            case KEY_LEFT: key = {SCAN_LEFT, KEY_EXTENDED}; return true;
            case KEY_RIGHT: key = {SCAN_RIGHT, KEY_EXTENDED}; return true;
            case KEY_HOME: key = {SCAN_HOME, KEY_EXTENDED}; return true;
            case KEY_END: key = {SCAN_END, KEY_EXTENDED}; return true;
            case KEY_PPAGE: key = {SCAN_PGUP, KEY_EXTENDED}; return true;
            case KEY_NPAGE: key = {SCAN_PGDN, KEY_EXTENDED}; return true;
            case KEY_IC: key = {SCAN_INSERT, KEY_EXTENDED}; return true;
            case KEY_DC: key = {SCAN_DELETE, KEY_EXTENDED}; return true;
            case KEY_ENTER: key = {SCAN_ENTER, KEY_ENTER_CODE}; return true;
            case KEY_BACKSPACE: key = {SCAN_BACKSPACE, KEY_BACKSPACE_CODE}; return true;
            default:
                if (ch >= static_cast<wint_t>(KEY_F(1)) && ch <= static_cast<wint_t>(KEY_F(10))) {
                    key = {static_cast<uint8_t>(SCAN_F1 + (ch - KEY_F(1))), KEY_EXTENDED};
                    return true;
                }
                return false;
        }
    }
    switch (ch) {
        case '\r':
        case '\n': key = {SCAN_ENTER, KEY_ENTER_CODE}; return true;
        case 8:
        case 127: key = {SCAN_BACKSPACE, KEY_BACKSPACE_CODE}; return true;
        case 27: key = {SCAN_ESC, KEY_ESC_CODE}; return true;
        default: break;
    }
    if (ch < 32) {
        key = {0, static_cast<uint8_t>(ch)};
        return true;
    }
    int byte = cp437_from_unicode(static_cast<char32_t>(ch));
    if (byte < 0) return false;
    key = {0, static_cast<uint8_t>(byte)};
    return true;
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
    // Only the character set comes from the user's locale: numbers and the system's messages
    // stay as the editor prints them ("Version 1.00"), since the screen shows code page 437.
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    have_saved_termios = tcgetattr(STDIN_FILENO, &saved_termios) == 0;

    // The terminal's description is looked at before curses takes the terminal over, so that
    // an unusable one is refused with the screen untouched.
    const char* type = std::getenv("TERM");
    std::string name = std::string("\"") + (type ? type : "") + "\"";
    int lookup_error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &lookup_error) != OK) {
        error = "the terminal type " + name + " is unknown";
        return false;
    }
    // A terminal that cannot place the cursor (such as "dumb") would only show garbage.
    char* place_cursor = tigetstr("cup");
    bool can_place_cursor = place_cursor != nullptr && place_cursor != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!can_place_cursor) {
        error = "the terminal type " + name +
                " cannot place the cursor, which a full-screen editor needs";
        return false;
    }

    // Our handlers go in first, so that curses leaves these signals to us.
    install_signal_handlers();
    terminal = newterm(nullptr, stdout, stdin);
    if (terminal == nullptr) {
        error = "the terminal type " + name + " is unknown";
        return false;
    }
    set_term(terminal);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(ESCAPE_DELAY_MS);
    // Drawing never stops to look for typed keys: a frame is small, and the keys typed meanwhile
    // are dropped anyway.
    typeahead(-1);

    const char* no_color = std::getenv("NO_COLOR");
    use_colour = has_colors() && !(no_color && *no_color);
    if (use_colour) {
        start_color();
        // Every cell is drawn with a colour pair of its own, never pair 0: with the terminal's
        // own colours as pair 0, what curses puts back after each refresh is shorter.
        use_default_colors();
        colours = COLORS;
    }
    add_capability("sgr0");
    add_capability("cnorm");
    add_capability("rmkx");
    add_capability("rmcup");
    too_small = LINES < SCREEN_HEIGHT || COLS < SCREEN_WIDTH;
    if (too_small) draw_size_notice();
    return true;
}

std::string terminal_text(const char* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        char32_t ch = CP437[static_cast<uint8_t>(bytes[i])];
        if (ch < 0x80) {
            text += static_cast<char>(ch);
            continue;
        }
        char encoded[MB_LEN_MAX];
        std::mbstate_t state{};
        size_t size = utf8 ? std::wcrtomb(encoded, static_cast<wchar_t>(ch), &state)
                           : static_cast<size_t>(-1);
        if (size == static_cast<size_t>(-1)) {
            text += '?';
        } else {
            text.append(encoded, size);
        }
    }
    return text;
}

void terminal_close(bool show_last_screen) {
    if (terminal == nullptr) return;
    curs_set(1);
    endwin();
    delscreen(terminal);
    terminal = nullptr;
    restore_length = 0;
    if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    if (show_last_screen && last_screen) print_last_screen(*last_screen);
}

void backend_show(const screen_model& screen) {
    last_screen = &screen;
    if (terminal == nullptr || too_small) return;
    draw_screen_model(screen);
}

bool backend_next_key(bool wait, keystroke& key) {
    if (terminal == nullptr) return false;
    for (;;) {
        timeout(wait ? KEY_WAIT_MS : 0);
        wint_t ch = 0;
        int kind = get_wch(&ch);
        quit_if_signalled();
        if (kind == ERR) {
            if (!wait) return false;
            continue;
        }
        if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
            on_resize();
            continue;
        }
        // While the screen cannot be shown, no key may edit anything.
        if (too_small) continue;
        if (translate_key(kind, ch, key)) return true;
    }
}
