// The console's screen and keyboard on a real terminal, through curses. This is the only file
// that talks to the terminal.
#include "console/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/backend.h"
#include "console/cp437.h"
#include "console/frame_writer.h"
#include "console/keys.h"
#include "console/screen_model.h"
#include "console/translate.h"

// Last, since term.h defines macros named like everyday words (lines, columns).
#include <curses.h>
#include <term.h>

namespace {

SCREEN* terminal = nullptr;
bool utf8 = false;
colour_mode colours = colour_mode::monochrome;
bool too_small = false;
const screen_model* last_screen = nullptr;
// Frames go out through the frame writer, one write each; curses only clears
// the screen and shows the size notice.
frame_writer writer;
terminal_sequences sequences;
terminal_cell glyphs[256];  // what each byte shows as, its pen aside
terminal_pen pens[16][16];  // the pen of each text and background colour
terminal_cell frame_cells[SCREEN_HEIGHT * SCREEN_WIDTH];
std::string frame_bytes;
// The screen model as frame_cells were last made from it; not known after the rows moved.
screen_model previous;
bool previous_known = false;

struct termios saved_termios;
bool have_saved_termios = false;
// What puts the terminal back, prepared while it is safe to, for the crash handler.
char restore_sequence[256];
size_t restore_length = 0;
// A terminal without an alternate screen keeps the editor's screen after the exit unless it is
// cleared: its clear sequence, without padding.
bool has_alternate_screen = false;
std::string clear_sequence;

key_decoder decoder;
// The decoder's clock: only the time spent waiting for input runs on it. Bytes that the editor
// finds waiting when it looks again may have come just after it stopped looking: time spent
// drawing, or stopped, or kept off the processor, never takes an arrow key's bytes apart.
long long input_clock_ms = 0;
std::mbstate_t input_state{};
std::deque<keystroke> decoded;  // keystrokes read from the terminal, not yet taken
// What tells the rest of what was not saved, when the program must stop in a key wait.
void (*quit_tell)(void*) = nullptr;
void* quit_context = nullptr;
// What a crash tells on standard error, in two copies: a new text goes into the one that the
// crash handler would not read, and only then is it the one to read.
std::string crash_texts[2];
const char* crash_text_bytes[2] = {"", ""};
size_t crash_text_lengths[2] = {0, 0};
volatile sig_atomic_t crash_text_shown = 0;

volatile sig_atomic_t quit_signal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspend_asked = 0;
// Esc came while the notice showed. It quits wherever it was pressed: where it only ended a line
// input or closed the help, every wait after that gets Esc too while the notice shows, until
// the editor's own wait takes it and ends.
bool quit_from_notice = false;

constexpr int KEY_WAIT_MS = 100;  // how often a waiting read looks for a quit signal

void on_quit_signal(int sig) {
    quit_signal = sig;
}

void on_resize_signal(int) {
    resized = 1;
}

void on_suspend_signal(int) {
    suspend_asked = 1;
}

// Writes all of the bytes to fd as a signal handler may: a write cut short goes on, and one
// that fails is given up.
void write_all_in_handler(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// A crash: put the terminal back and tell what was not saved, with only what is safe in a
// signal handler, then die of the signal as if there were no handler (a core dump included).
void on_crash_signal(int sig) {
    write_all_in_handler(STDOUT_FILENO, restore_sequence, restore_length);
    if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    int shown = crash_text_shown;
    write_all_in_handler(STDERR_FILENO, crash_text_bytes[shown], crash_text_lengths[shown]);
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_signal_handlers() {
    // Without SA_RESTART, so that the signal wakes the key wait at once.
    struct sigaction quit {};
    quit.sa_handler = on_quit_signal;
    sigemptyset(&quit.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGXCPU}) {
        sigaction(sig, &quit, nullptr);
    }
    // The size comes from the terminal itself when it changes; curses, finding this handler in
    // place, leaves the signal to it.
    struct sigaction resize {};
    resize.sa_handler = on_resize_signal;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    // Ctrl-Z stops the editor in its key wait, with the terminal given back (suspend_if_asked).
    struct sigaction suspend {};
    suspend.sa_handler = on_suspend_signal;
    sigemptyset(&suspend.sa_mask);
    sigaction(SIGTSTP, &suspend, nullptr);
    // A write past the file-size limit then fails like any other, and the editor says so,
    // instead of dying in the middle of a save.
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction crash {};
    crash.sa_handler = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &crash, nullptr);
}

const char* capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
    return value;
}

void add_capability(const char* name) {
    const char* value = capability(name);
    if (value == nullptr) return;
    size_t length = std::strlen(value);
    if (restore_length + length >= sizeof(restore_sequence)) return;
    std::memcpy(restore_sequence + restore_length, value, length);
    restore_length += length;
}

// A capability's string without its padding ("$<50>"), which only curses would act on.
std::string without_padding(const char* value) {
    std::string text;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close != nullptr) {
                p = close;
                continue;
            }
        }
        text += *p;
    }
    return text;
}

// Says on standard error what the editor had not yet saved when it had to stop.
void tell_unsaved() {
    std::string line;
    if (console_entry_in_progress(line)) {
        std::fprintf(stderr, "crease: not saved: the text being typed, \"%s\"\n",
                     terminal_text(line.data(), line.size()).c_str());
    }
    if (quit_tell != nullptr) quit_tell(quit_context);
    std::fflush(stderr);
}

// A signal to quit came: give the terminal back, say what is unsaved, then end as that signal
// ends a program.
void quit_if_signalled() {
    int sig = quit_signal;
    if (sig == 0) return;
    terminal_close(false);
    if (sig == SIGHUP) std::fputs("crease: the terminal has closed\n", stderr);
    tell_unsaved();
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

// The terminal has gone: nothing more can be read from it or shown on it. Ends the program as
// a hangup signal would, whether or not one came.
[[noreturn]] void hang_up() {
    terminal_close(false);
    std::fputs("crease: the terminal has closed\n", stderr);
    tell_unsaved();
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    _exit(128 + SIGHUP);
}

long long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How the terminal shows a text and background colour.
terminal_pen pen_of(uint8_t fg_colour, uint8_t bg_colour) {
    terminal_style style = style_of(fg_colour, bg_colour, colours);
    terminal_pen pen;
    pen.fg = style.fg;
    pen.bg = style.bg;
    pen.bold = style.bold;
    pen.dim = style.dim;
    pen.reverse = style.reverse;
    return pen;
}

// The terminal's line-drawing character (as acsc names them) for a box or block byte.
char acs_name(line_glyph line) {
    switch (line) {
        case line_glyph::checkerboard: return 'a';
        case line_glyph::vertical: return 'x';
        case line_glyph::horizontal: return 'q';
        case line_glyph::right_tee: return 'u';
        case line_glyph::left_tee: return 't';
        case line_glyph::bottom_tee: return 'v';
        case line_glyph::top_tee: return 'w';
        case line_glyph::cross: return 'n';
        case line_glyph::upper_right: return 'k';
        case line_glyph::lower_right: return 'j';
        case line_glyph::lower_left: return 'm';
        case line_glyph::upper_left: return 'l';
        case line_glyph::block: return '0';
        case line_glyph::none: break;
    }
    return '?';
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

// What each byte shows as: its character in the locale's encoding where the terminal has it
// (all of them in UTF-8), else a line-drawing stand-in or "?".
void prepare_glyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        terminal_cell& g = glyphs[byte];
        g = terminal_cell{};
        glyph shown = glyph_of(static_cast<uint8_t>(byte), utf8, locale_has);
        if (shown.kind == glyph_kind::line_drawing) {
            g.text[0] = acs_name(shown.line);
            g.pen.line_drawing = terminal_line_character(g.text[0], g.text[0]);
            continue;
        }
        std::mbstate_t state{};
        char text[MB_LEN_MAX];
        size_t length = std::wcrtomb(text, static_cast<wchar_t>(shown.ch), &state);
        if (length == static_cast<size_t>(-1) || length > sizeof g.text) {
            g.text[0] = '?';
            length = 1;
        } else {
            std::memcpy(g.text, text, length);
        }
        g.length = static_cast<uint8_t>(length);
    }
}

const char* cap_cup = nullptr;
const char* cap_hpa = nullptr;
const char* cap_vpa = nullptr;
const char* cap_cuf = nullptr;
const char* cap_ech = nullptr;
const char* cap_setaf = nullptr;
const char* cap_setab = nullptr;

std::string with_params(const char* cap, int a, int b = 0) {
    const char* value = tiparm(cap, a, b);
    return value ? without_padding(value) : "";
}

// A plain capability's string, empty where the terminal has none.
std::string sequence_of(const char* name) {
    const char* value = capability(name);
    return value ? without_padding(value) : "";
}

// The terminal's sequences for the frame writer, from its description.
void prepare_sequences() {
    terminal_sequences s;
    cap_cup = capability("cup");
    cap_hpa = capability("hpa");
    cap_vpa = capability("vpa");
    cap_cuf = capability("cuf");
    cap_ech = capability("ech");
    cap_setaf = capability("setaf");
    cap_setab = capability("setab");
    s.go_to = [](int row, int column) { return with_params(cap_cup, row, column); };
    if (cap_hpa) s.go_to_column = [](int column) { return with_params(cap_hpa, column); };
    if (cap_vpa) s.go_to_row = [](int row) { return with_params(cap_vpa, row); };
    if (cap_cuf) s.move_right = [](int n) { return with_params(cap_cuf, n); };
    if (cap_ech) s.erase = [](int count) { return with_params(cap_ech, count); };
    bool use_colour = colours != colour_mode::monochrome;
    if (use_colour && cap_setaf) s.foreground = [](int c) { return with_params(cap_setaf, c); };
    if (use_colour && cap_setab) s.background = [](int c) { return with_params(cap_setab, c); };
    s.line_start = sequence_of("cr");
    // nonl() has turned the newline translation off, so a newline only moves down.
    s.down = sequence_of("cud1");
    s.back = sequence_of("cub1");
    s.clear_to_eol = sequence_of("el");
    s.reset_attributes = sequence_of("sgr0");
    s.bold = sequence_of("bold");
    s.dim = sequence_of("dim");
    s.reverse = sequence_of("rev");
    s.line_drawing_on = sequence_of("smacs");
    s.line_drawing_off = sequence_of("rmacs");
    s.hide_cursor = sequence_of("civis");
    s.normal_cursor = sequence_of("cnorm");
    s.solid_cursor = sequence_of("cvvis");
    s.erase_uses_background = tigetflag("bce") > 0;
    s.last_column_safe = tigetflag("am") <= 0 || tigetflag("xenl") > 0;
    sequences = s;
    for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 16; ++bg) {
            pens[fg][bg] = pen_of(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg));
        }
    }
}

// Writes all of the bytes, in one write unless the terminal takes them in parts.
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

// Before curses draws: the terminal's attributes and cursor as curses left them, and a screen
// that curses redraws whole, since it knows nothing of the frames.
void hand_over_to_curses() {
    std::string reset;
    write_frame_end(writer, reset);
    write_out(reset);
    frame_writer_forget(writer);
    clearok(curscr, TRUE);
}

// Puts text into a grid of the terminal's size from (row, column) on, a character to a cell,
// going on at the start of the next row after the last column, as curses' addstr does.
void put_notice_text(std::vector<terminal_cell>& cells, int row, int column, const char* text) {
    for (const char* p = text; *p != '\0' && row < LINES;) {
        size_t length = 1;
        while (p[length] != '\0' && (static_cast<unsigned char>(p[length]) & 0xC0) == 0x80) {
            ++length;
        }
        terminal_cell& c = cells[static_cast<size_t>(row * COLS + column)];
        c = terminal_cell{};
        c.text[0] = '\0';
        std::memcpy(c.text, p, std::min(length, sizeof c.text));
        c.length = static_cast<uint8_t>(std::min(length, sizeof c.text));
        p += length;
        if (++column == COLS) {
            column = 0;
            ++row;
        }
    }
}

// The notice on the whole terminal, in its own colours: cleared by curses (which also takes the
// terminal over the first time), then the notice in one write.
void draw_size_notice() {
    hand_over_to_curses();
    erase();
    refresh();
    const char* times = utf8 ? "\u00D7" : "x";
    char need[80];
    char have[80];
    std::snprintf(need, sizeof need, "Crease needs a terminal of at least %d %s %d.",
                  MIN_TERMINAL_COLUMNS, times, MIN_TERMINAL_ROWS);
    std::snprintf(have, sizeof have, "This one is %d %s %d: please make it larger.", COLS, times,
                  LINES);
    const char* quit = "Esc quits.";
    std::vector<terminal_cell> cells(static_cast<size_t>(LINES * COLS));
    int row = LINES / 2 - 1;
    if (row < 0) row = 0;
    for (const char* line :
         {static_cast<const char*>(need), static_cast<const char*>(have), quit}) {
        int width = static_cast<int>(std::strlen(line)) - (utf8 && line != quit ? 1 : 0);
        int column = (COLS - width) / 2;
        put_notice_text(cells, row++, column < 0 ? 0 : column, line);
    }
    frame_writer notice;
    frame_writer_start(notice, sequences, LINES, COLS, LINES, COLS);
    frame_bytes.clear();
    write_frame(notice, cells.data(), 0, 0, CURSOR_HIDDEN, frame_bytes);
    write_out(frame_bytes);
}

// How many rows of the screen the terminal shows: all 25, or all but row 24.
int shown_rows() {
    return LINES >= SCREEN_HEIGHT ? SCREEN_HEIGHT : SCREEN_HEIGHT - 1;
}

// Shows the screen model: only what changed since the last frame, in one write. On a terminal
// of 24 rows, row 24, which nothing paints, is left out. Rows that are as the last frame had
// them are neither converted nor compared again.
void draw_screen_model(const screen_model& screen) {
    bool rows_changed[SCREEN_HEIGHT] = {};
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        int shown_row = terminal_row(row + 1, LINES);
        if (shown_row < 0) continue;
        const auto& cells = screen.cells[row];
        if (previous_known && std::memcmp(previous.cells[row], cells, sizeof cells) == 0) continue;
        rows_changed[shown_row] = true;
        std::memcpy(previous.cells[row], cells, sizeof cells);
        terminal_cell* out = frame_cells + shown_row * SCREEN_WIDTH;
        for (const cell& c : cells) {
            *out = glyphs[c.ch];
            bool line = out->pen.line_drawing;
            out->pen = pens[c.fg & 15][c.bg & 15];
            out->pen.line_drawing = line;
            ++out;
        }
    }
    previous_known = true;
    int cursor_row = terminal_row(screen.y, LINES);
    int shape = cursor_row < 0 ? CURSOR_HIDDEN : screen.cursor;
    frame_bytes.clear();
    write_frame(writer, frame_cells, cursor_row < 0 ? 0 : cursor_row, screen.x - 1, shape,
                frame_bytes, rows_changed);
    write_out(frame_bytes);
}

// Shows the screen again on the whole terminal, cleared first: the editor's screen, or the
// notice when it does not fit.
void repaint() {
    too_small = LINES < MIN_TERMINAL_ROWS || COLS < MIN_TERMINAL_COLUMNS;
    if (too_small) {
        draw_size_notice();
        return;
    }
    // A clear screen of the new size, then the whole frame.
    hand_over_to_curses();
    erase();
    refresh();
    frame_writer_start(writer, sequences, shown_rows(), SCREEN_WIDTH, LINES, COLS);
    previous_known = false;
    if (last_screen) draw_screen_model(*last_screen);
}

// The terminal's size changed: take its real size, and show the screen at once in it. Every
// cell is sent again, since a terminal may have moved or dropped what it showed.
void on_resize() {
    resized = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
    }
    repaint();
}

// Ctrl-Z came: give the terminal back as the shell had it, stop, and when continued take it
// again and show the whole screen, which the shell has written over meanwhile.
void suspend_if_asked() {
    if (!suspend_asked) return;
    suspend_asked = 0;
    std::string reset;
    write_frame_end(writer, reset);
    write_out(reset);
    curs_set(1);
    endwin();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Continued.
    struct sigaction suspend {};
    suspend.sa_handler = on_suspend_signal;
    sigemptyset(&suspend.sa_mask);
    sigaction(SIGTSTP, &suspend, nullptr);
    reset_prog_mode();
    refresh();
    repaint();
}

// Reads what the terminal has sent, waiting up to timeout_ms, and decodes it into keystrokes.
void read_terminal(int timeout_ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    long long start = now_ms();
    int ready = poll(&input, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) hang_up();
    // A wait that ran past its time was held up, and what it found may have come in time: the
    // clock stops just short of the time, so that a sequence being waited out goes on.
    long long most = ready == 0 ? timeout_ms : std::max(0, timeout_ms - 1);
    input_clock_ms += std::min(now_ms() - start, most);
    long long now = input_clock_ms;
    if (ready <= 0) {
        keystroke key{};
        if (decode_idle(decoder, now, key)) decoded.push_back(key);
        return;
    }
    unsigned char bytes[256];
    ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of file or a read error: nobody is at the terminal any more.
    if (count <= 0) hang_up();
    for (ssize_t i = 0; i < count; ++i) {
        char32_t ch = 0;
        if (decode_input_byte(input_state, bytes[i], ch) != 1) continue;
        keystroke keys[2];
        int made = decode_char(decoder, ch, now, keys);
        for (int k = 0; k < made; ++k) decoded.push_back(keys[k]);
    }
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
    std::string name = '"' + escaped_text(type ? type : "") + '"';
    int lookup_error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &lookup_error) != OK) {
        error = "the terminal type " + name + " is unknown";
        return false;
    }
    // A terminal that cannot place the cursor (such as "dumb") would only show garbage.
    bool can_place_cursor = capability("cup") != nullptr;
    del_curterm(cur_term);
    if (!can_place_cursor) {
        error = "the terminal type " + name +
                " cannot place the cursor, which a full-screen editor needs";
        return false;
    }

    // Keys are decoded here, not by curses, so that ESC waits exactly the escape delay and an
    // Alt key is never taken for Esc.
    decoder = key_decoder{};
    decoder.escape_delay_ms = escape_delay_from(std::getenv("ESCDELAY"));
    input_state = std::mbstate_t{};
    decoded.clear();
    // The size is the terminal's own: curses would take these over it, and keep them even
    // when the terminal is resized.
    unsetenv("LINES");
    unsetenv("COLUMNS");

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
    // Drawing never stops to look for typed keys: a frame is small, and the keys typed meanwhile
    // are dropped anyway.
    typeahead(-1);
    // Ctrl-S and Ctrl-Q are keys like any other while the editor runs, not flow control that
    // freezes the screen. curses keeps the mode as its own, and endwin puts back the user's.
    struct termios modes {};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }

    const char* no_color = std::getenv("NO_COLOR");
    colours = colour_mode::monochrome;
    if (has_colors() && !(no_color && *no_color)) {
        start_color();
        // Every cell is drawn with a colour pair of its own, never pair 0: with the terminal's
        // own colours as pair 0, what curses puts back after each refresh is shorter.
        use_default_colors();
        // A direct-colour terminal takes colours as RGB values, not indexes.
        if (COLORS > 256) {
            colours = colour_mode::direct;
        } else {
            colours = COLORS >= 16 ? colour_mode::sixteen : colour_mode::eight;
        }
    }
    add_capability("sgr0");
    add_capability("cnorm");
    add_capability("rmcup");
    has_alternate_screen = capability("smcup") != nullptr;
    clear_sequence = sequence_of("clear");
    prepare_glyphs();
    prepare_sequences();
    repaint();
    return true;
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
    if (show_last_screen && last_screen) {
        if (!has_alternate_screen) std::fputs(clear_sequence.c_str(), stdout);
        print_last_screen(*last_screen);
    }
}

void terminal_on_quit(void (*tell)(void* context), void* context) {
    quit_tell = tell;
    quit_context = context;
}

void terminal_on_crash(const char* text, size_t length) {
    int spare = 1 - crash_text_shown;
    crash_texts[spare].assign(text, length);
    crash_text_bytes[spare] = crash_texts[spare].data();
    crash_text_lengths[spare] = length;
    // The copy is whole before a crash handler can take it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    crash_text_shown = spare;
}

void backend_show(const screen_model& screen) {
    last_screen = &screen;
    if (terminal == nullptr || too_small) return;
    draw_screen_model(screen);
}

// May end the process: on a signal to quit, and when the terminal has gone (quit_if_signalled,
// hang_up). The caller's state is not unwound; what is unsaved is told on standard error.
bool backend_next_key(bool wait, keystroke& key) {
    if (terminal == nullptr) return false;
    for (;;) {
        quit_if_signalled();
        suspend_if_asked();
        if (resized) on_resize();
        if (quit_from_notice && wait) {
            if (too_small) {
                key = keystroke{SCAN_ESC, KEY_ESC_CODE};
                return true;
            }
            quit_from_notice = false;
        }
        if (decoded.empty()) {
            int timeout = wait ? KEY_WAIT_MS : 0;
            // Even a look without waiting waits out an ESC that has come, as curses did: an Esc
            // typed while the screen was drawn is a key typed then, and is dropped with them.
            int pending = decode_wait_ms(decoder, input_clock_ms);
            if (pending >= 0) timeout = wait ? std::min(timeout, pending) : pending;
            read_terminal(timeout);
            if (decoded.empty()) {
                if (!wait) return false;
                continue;
            }
        }
        key = decoded.front();
        decoded.pop_front();
        if (key.ch == KEY_REPAINT_CODE && key.scan == 0) {
            repaint();
            continue;
        }
        // While the screen cannot be shown, no key may edit anything; Esc still quits.
        if (too_small && key.ch != KEY_ESC_CODE) continue;
        if (too_small) quit_from_notice = true;
        return true;
    }
}
