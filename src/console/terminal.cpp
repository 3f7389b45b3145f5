// The console's screen and keyboard on a real terminal, through ncursesw. This
// is the only file that talks to the terminal.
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
#include "console/frame_writer.h"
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
// Frames go out through the frame writer, one write each; curses only clears
// the screen, shows the size notice, and reads the keys.
frame_writer writer;
terminal_sequences sequences;
terminal_cell glyphs[256];  // what each byte shows as, its pen aside
terminal_pen pens[16][16];  // the pen of each text and background colour
terminal_cell frame_cells[SCREEN_HEIGHT * SCREEN_WIDTH];
std::string frame_bytes;

struct termios saved_termios;
bool have_saved_termios = false;
// What puts the terminal back, prepared while it is safe to, for the crash
// handler.
char restore_sequence[256];
size_t restore_length = 0;

volatile sig_atomic_t quit_signal = 0;
void (*quit_tell)(void*) = nullptr;
void* quit_context = nullptr;

constexpr int KEY_WAIT_MS = 100;  // how often a waiting read looks for a quit signal
constexpr int ESCAPE_DELAY_MS = 25;

// Console colours are numbered blue = 1, red = 4; terminals number red = 1,
// blue = 4.
constexpr short ANSI_OF[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void on_quit_signal(int sig) {
    quit_signal = sig;
}

// A crash: put the terminal back with what is safe in a signal handler, then
// die of the signal.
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
    // A write past the file-size limit then fails like any other, and the editor
    // says so, instead of dying in the middle of a save.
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

// A signal to quit came: give the terminal back, then end as that signal ends a
// program.
void quit_if_signalled() {
    int sig = quit_signal;
    if (sig == 0) return;
    terminal_close(false);
    if (quit_tell != nullptr) quit_tell(quit_context);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

// How the terminal shows a text and background colour.
terminal_pen pen_of(uint8_t fg_colour, uint8_t bg_colour) {
    terminal_pen pen;
    if (!use_colour) {
        // Without colours: what stands on a coloured background is reversed, yellow
        // (inbuilt teams, headings) is bold and light red (empty slots) dim.
        pen.reverse = bg_colour != 0;
        pen.bold = fg_colour == 14;
        pen.dim = fg_colour == 12;
        return pen;
    }
    int fg = ANSI_OF[fg_colour & 7];
    int bg = ANSI_OF[bg_colour & 7];
    if (colours >= 16) {
        if (fg_colour & 8) fg += 8;
        if (bg_colour & 8) bg += 8;
    } else {
        pen.bold = (fg_colour & 8) != 0;
        // Dark grey is bold black here, which many terminals show as black: on
        // black it would vanish, so it shows as light grey instead.
        if (fg == COLOR_BLACK && bg == COLOR_BLACK && fg_colour != bg_colour) {
            fg = COLOR_WHITE;
            pen.bold = false;
        }
    }
    pen.fg = fg;
    pen.bg = bg;
    return pen;
}

// Line-drawing stand-ins for the box and block bytes, on a terminal without
// Unicode.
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

// The terminal's character for a line-drawing one, where its description (acsc) has it. Where
// it has not, curses' own stand-in: + for corners and tees, | and -, : and #.
bool terminal_line_character(char line, char& shown) {
    const char* pairs = tigetstr("acsc");
    if (pairs != nullptr && pairs != reinterpret_cast<char*>(-1)) {
        for (const char* p = pairs; p[0] != '\0' && p[1] != '\0'; p += 2) {
            if (p[0] == line) {
                shown = p[1];
                return true;
            }
        }
    }
    switch (line) {
        case 'a': shown = ':'; break;
        case 'x': shown = '|'; break;
        case 'q': shown = '-'; break;
        case '0': shown = '#'; break;
        default: shown = '+'; break;
    }
    return false;
}

// What each byte shows as: its character in UTF-8 where the terminal has it,
// else ASCII, a line-drawing stand-in or "?".
void prepare_glyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        terminal_cell& g = glyphs[byte];
        g = terminal_cell{};
        if (utf8) {
            std::mbstate_t state{};
            char text[MB_LEN_MAX];
            size_t length = std::wcrtomb(text, static_cast<wchar_t>(CP437[byte]), &state);
            if (length == static_cast<size_t>(-1) || length > sizeof g.text) {
                g.text[0] = '?';
                length = 1;
            } else {
                std::memcpy(g.text, text, length);
            }
            g.length = static_cast<uint8_t>(length);
            continue;
        }
        chtype shown = '?';
        auto b = static_cast<uint8_t>(byte);
        if (b == 0) {
            shown = ' ';
        } else if (b >= 0x20 && b < 0x7F) {
            shown = b;
        } else if (chtype line = line_drawing(b)) {
            shown = line;
        }
        g.text[0] = static_cast<char>(shown & A_CHARTEXT);
        if (shown & A_ALTCHARSET) {
            g.pen.line_drawing = terminal_line_character(g.text[0], g.text[0]);
        }
    }
}

// A capability's string without its padding ("$<5>"), which only curses acts
// on.
std::string without_delays(const char* value) {
    std::string text;
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return text;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            if (const char* close = std::strchr(p, '>')) {
                p = close;
                continue;
            }
        }
        text += *p;
    }
    return text;
}

const char* cap_cup = nullptr;
const char* cap_hpa = nullptr;
const char* cap_vpa = nullptr;
const char* cap_cuf = nullptr;
const char* cap_ech = nullptr;
const char* cap_setaf = nullptr;
const char* cap_setab = nullptr;

std::string with_params(const char* cap, int a, int b = 0) {
    return without_delays(tiparm(cap, a, b));
}

const char* found(const char* name) {
    char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// The terminal's sequences for the frame writer, from its description.
void prepare_sequences() {
    terminal_sequences s;
    cap_cup = found("cup");
    cap_hpa = found("hpa");
    cap_vpa = found("vpa");
    cap_cuf = found("cuf");
    cap_ech = found("ech");
    cap_setaf = found("setaf");
    cap_setab = found("setab");
    s.go_to = [](int row, int column) { return with_params(cap_cup, row, column); };
    if (cap_hpa) s.go_to_column = [](int column) { return with_params(cap_hpa, column); };
    if (cap_vpa) s.go_to_row = [](int row) { return with_params(cap_vpa, row); };
    if (cap_cuf) s.move_right = [](int n) { return with_params(cap_cuf, n); };
    if (cap_ech) s.erase = [](int count) { return with_params(cap_ech, count); };
    if (use_colour && cap_setaf) s.foreground = [](int c) { return with_params(cap_setaf, c); };
    if (use_colour && cap_setab) s.background = [](int c) { return with_params(cap_setab, c); };
    s.line_start = without_delays(found("cr"));
    // nonl() has turned the newline translation off, so a newline only moves down.
    s.down = without_delays(found("cud1"));
    s.back = without_delays(found("cub1"));
    s.clear_to_eol = without_delays(found("el"));
    s.reset_attributes = without_delays(found("sgr0"));
    s.bold = without_delays(found("bold"));
    s.dim = without_delays(found("dim"));
    s.reverse = without_delays(found("rev"));
    s.line_drawing_on = without_delays(found("smacs"));
    s.line_drawing_off = without_delays(found("rmacs"));
    s.hide_cursor = without_delays(found("civis"));
    s.normal_cursor = without_delays(found("cnorm"));
    s.solid_cursor = without_delays(found("cvvis"));
    s.erase_uses_background = tigetflag("bce") > 0;
    s.last_column_safe = tigetflag("am") <= 0 || tigetflag("xenl") > 0;
    sequences = s;
    for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 16; ++bg) {
            pens[fg][bg] = pen_of(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg));
        }
    }
}

// Writes all of the bytes, in one write unless the terminal takes them in
// parts.
void write_out(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the terminal has gone; the key wait finds out
        }
    }
}

// Before curses draws: the terminal's attributes and cursor as curses left
// them, and a screen that curses redraws whole, since it knows nothing of the
// frames.
void hand_over_to_curses() {
    std::string reset;
    write_frame_end(writer, reset);
    write_out(reset);
    frame_writer_forget(writer);
    clearok(curscr, TRUE);
}

void draw_size_notice() {
    hand_over_to_curses();
    erase();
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

// Shows the screen model: only what changed since the last frame, in one write.
void draw_screen_model(const screen_model& screen) {
    terminal_cell* out = frame_cells;
    for (const auto& row : screen.cells) {
        for (const cell& c : row) {
            *out = glyphs[c.ch];
            bool line = out->pen.line_drawing;
            out->pen = pens[c.fg & 15][c.bg & 15];
            out->pen.line_drawing = line;
            ++out;
        }
    }
    frame_bytes.clear();
    write_frame(writer, frame_cells, screen.y - 1, screen.x - 1, screen.cursor, frame_bytes);
    write_out(frame_bytes);
}

void on_resize() {
    too_small = LINES < SCREEN_HEIGHT || COLS < SCREEN_WIDTH;
    if (too_small) {
        draw_size_notice();
        return;
    }
    // A clear screen of the new size, then the whole frame.
    hand_over_to_curses();
    erase();
    refresh();
    frame_writer_start(writer, sequences, SCREEN_HEIGHT, SCREEN_WIDTH, LINES, COLS);
    if (last_screen) draw_screen_model(*last_screen);
}

// The console's keystroke for what the terminal read; false for a key the
// console has none for.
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
    // Only the character set comes from the user's locale: numbers and the
    // system's messages stay as the editor prints them ("Version 1.00"), since
    // the screen shows code page 437.
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    have_saved_termios = tcgetattr(STDIN_FILENO, &saved_termios) == 0;

    // The terminal's description is looked at before curses takes the terminal
    // over, so that an unusable one is refused with the screen untouched.
    const char* type = std::getenv("TERM");
    std::string name = std::string("\"") + (type ? type : "") + "\"";
    int lookup_error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &lookup_error) != OK) {
        error = "the terminal type " + name + " is unknown";
        return false;
    }
    // A terminal that cannot place the cursor (such as "dumb") would only show
    // garbage.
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
    // Drawing never stops to look for typed keys: a frame is small, and the keys
    // typed meanwhile are dropped anyway.
    typeahead(-1);

    const char* no_color = std::getenv("NO_COLOR");
    use_colour = has_colors() && !(no_color && *no_color);
    if (use_colour) {
        start_color();
        // Every cell is drawn with a colour pair of its own, never pair 0: with the
        // terminal's own colours as pair 0, what curses puts back after each
        // refresh is shorter.
        use_default_colors();
        colours = COLORS;
    }
    add_capability("sgr0");
    add_capability("cnorm");
    add_capability("rmkx");
    add_capability("rmcup");
    prepare_glyphs();
    prepare_sequences();
    frame_writer_start(writer, sequences, SCREEN_HEIGHT, SCREEN_WIDTH, LINES, COLS);
    too_small = LINES < SCREEN_HEIGHT || COLS < SCREEN_WIDTH;
    if (too_small) {
        draw_size_notice();
    } else {
        // The screen cleared once by curses, which then has nothing more to draw.
        refresh();
    }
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
    std::string reset;
    write_frame_end(writer, reset);
    write_out(reset);
    curs_set(1);
    endwin();
    delscreen(terminal);
    terminal = nullptr;
    restore_length = 0;
    if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    if (show_last_screen && last_screen) print_last_screen(*last_screen);
}

void terminal_on_quit(void (*tell)(void* context), void* context) {
    quit_tell = tell;
    quit_context = context;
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
