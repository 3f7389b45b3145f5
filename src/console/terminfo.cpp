// The terminal's description (terminfo): every capability the program takes from it, in one
// block, and the sequences made of them.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "console/terminal_internal.h"

// Last, since term.h defines macros named like everyday words (lines, columns).
#include <term.h>

namespace {

// Every capability of the description that the program uses, by its terminfo name: null, or
// false, where the terminal has none. The strings keep their padding ("$<5>"), a delay for
// slow terminals: what the editor sends goes without it, the crash handler sends them as they
// are.
struct terminfo_capabilities {
    // Placing the cursor. cup is the one that a full-screen editor cannot do without.
    const char* cup;   // cursor_address: to a row and a column
    const char* hpa;   // column_address: to a column of the same row
    const char* vpa;   // row_address: to a row, in the same column
    const char* cuf;   // parm_right_cursor: some columns right
    const char* cr;    // carriage_return: to the start of the row
    const char* cud1;  // cursor_down: one row down, the same column, with nonl() in force
    const char* cub1;  // cursor_left: one column left

    // Erasing.
    const char* ech;    // erase_chars: some blanks from the cursor on, the cursor staying
    const char* el;     // clr_eol: blanks to the end of the row
    const char* clear;  // clear_screen: before the last lines, where no alternate screen is
    bool bce;           // back_color_erase: erased cells take the current background

    // Colours and attributes.
    const char* setaf;  // set_a_foreground: a text colour, by index or RGB value
    const char* setab;  // set_a_background
    const char* sgr0;   // exit_attribute_mode: every attribute off, the line-drawing set too
    const char* bold;   // enter_bold_mode
    const char* dim;    // enter_dim_mode
    const char* rev;    // enter_reverse_mode

    // Line drawing, for the box bytes where the locale is not UTF-8.
    const char* smacs;  // enter_alt_charset_mode
    const char* rmacs;  // exit_alt_charset_mode
    const char* acsc;   // acs_chars: pairs of a line's name (q, x, l ...) and its character

    // The cursor's shapes.
    const char* civis;  // cursor_invisible
    const char* cnorm;  // cursor_normal
    const char* cvvis;  // cursor_visible: the solid cursor

    // The screens: the editor enters the alternate one, which keeps the user's as it was.
    const char* smcup;  // enter_ca_mode
    const char* rmcup;  // exit_ca_mode

    // The last column.
    bool am;    // auto_right_margin: writing the last column wraps...
    bool xenl;  // eat_newline_glitch: ...only when the next character comes

    // The bell, or a flash of the screen where there is none.
    const char* bel;    // bell
    const char* flash;  // flash_screen

    // Taking the terminal over and giving it back, with what a full-screen program has always
    // sent: the line-drawing set enabled, the scroll region the whole screen, no insert mode,
    // the margin as the description has it, the default colours, and at the end the keypad as
    // the shell had it.
    const char* enacs;  // ena_acs
    const char* csr;    // change_scroll_region
    const char* rmir;   // exit_insert_mode
    const char* smam;   // enter_am_mode
    const char* rmam;   // exit_am_mode
    const char* op;     // orig_pair
    const char* rmkx;   // keypad_local
    const char* home;   // cursor_home, with ed, where there is no clear
    const char* ed;     // clr_eos
};

terminfo_capabilities caps{};

// The colours are RGB values to send as SGR 38;2 and 48;2, whatever setaf and setab would do.
bool colours_as_rgb = false;

const char* capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
    return value;
}

// A capability's string without its padding ("$<50>").
std::string without_padding(const char* value) {
    std::string text;
    if (value == nullptr) return text;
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

std::string with_params(const char* cap, int a, int b = 0) {
    const char* value = tiparm(cap, a, b);
    return value ? without_padding(value) : "";
}

}  // namespace

std::string terminfo_refusal() {
    // A terminal that cannot place the cursor (such as "dumb") would only show garbage.
    if (capability("cup") == nullptr) {
        return " cannot place the cursor, which a full-screen editor needs";
    }
    return "";
}

void terminfo_load() {
    terminfo_capabilities& c = caps;
    c.cup = capability("cup");
    c.hpa = capability("hpa");
    c.vpa = capability("vpa");
    c.cuf = capability("cuf");
    c.cr = capability("cr");
    c.cud1 = capability("cud1");
    c.cub1 = capability("cub1");
    c.ech = capability("ech");
    c.el = capability("el");
    c.clear = capability("clear");
    c.bce = tigetflag("bce") > 0;
    c.setaf = capability("setaf");
    c.setab = capability("setab");
    c.sgr0 = capability("sgr0");
    c.bold = capability("bold");
    c.dim = capability("dim");
    c.rev = capability("rev");
    c.smacs = capability("smacs");
    c.rmacs = capability("rmacs");
    c.acsc = capability("acsc");
    c.civis = capability("civis");
    c.cnorm = capability("cnorm");
    c.cvvis = capability("cvvis");
    c.smcup = capability("smcup");
    c.rmcup = capability("rmcup");
    c.am = tigetflag("am") > 0;
    c.xenl = tigetflag("xenl") > 0;
    c.bel = capability("bel");
    c.flash = capability("flash");
    c.enacs = capability("enacs");
    c.csr = capability("csr");
    c.rmir = capability("rmir");
    c.smam = capability("smam");
    c.rmam = capability("rmam");
    c.op = capability("op");
    c.rmkx = capability("rmkx");
    c.home = capability("home");
    c.ed = capability("ed");
}

void terminfo_colours_as_rgb(bool rgb) {
    colours_as_rgb = rgb;
}

terminal_sequences terminfo_sequences(bool colour) {
    terminal_sequences s;
    s.go_to = [](int row, int column) { return with_params(caps.cup, row, column); };
    if (caps.hpa) s.go_to_column = [](int column) { return with_params(caps.hpa, column); };
    if (caps.vpa) s.go_to_row = [](int row) { return with_params(caps.vpa, row); };
    if (caps.cuf) s.move_right = [](int n) { return with_params(caps.cuf, n); };
    if (caps.ech) s.erase = [](int count) { return with_params(caps.ech, count); };
    if (colour && caps.setaf) s.foreground = [](int c) { return with_params(caps.setaf, c); };
    if (colour && caps.setab) s.background = [](int c) { return with_params(caps.setab, c); };
    if (colour && colours_as_rgb) {
        s.foreground = [](int c) { return rgb_sgr(c, false); };
        s.background = [](int c) { return rgb_sgr(c, true); };
    }
    s.line_start = without_padding(caps.cr);
    s.down = without_padding(caps.cud1);
    s.back = without_padding(caps.cub1);
    s.clear_to_eol = without_padding(caps.el);
    s.reset_attributes = without_padding(caps.sgr0);
    s.bold = without_padding(caps.bold);
    s.dim = without_padding(caps.dim);
    s.reverse = without_padding(caps.rev);
    s.line_drawing_on = without_padding(caps.smacs);
    s.line_drawing_off = without_padding(caps.rmacs);
    s.hide_cursor = without_padding(caps.civis);
    s.normal_cursor = without_padding(caps.cnorm);
    s.solid_cursor = without_padding(caps.cvvis);
    s.erase_uses_background = caps.bce;
    s.last_column_safe = !caps.am || caps.xenl;
    return s;
}

bool terminfo_line_character(char line, char& shown) {
    if (caps.acsc != nullptr) {
        for (const char* p = caps.acsc; p[0] != '\0' && p[1] != '\0'; p += 2) {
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

std::string terminfo_crash_restore() {
    // Kept short enough for the crash handler's buffer: a capability that would not fit is
    // left out.
    constexpr size_t most = 255;
    std::string sequence;
    for (const char* value : {caps.sgr0, caps.cnorm, caps.rmcup}) {
        if (value == nullptr) continue;
        size_t length = std::strlen(value);
        if (sequence.size() + length > most) continue;
        sequence.append(value, length);
    }
    return sequence;
}

bool terminfo_has_alternate_screen() {
    return caps.smcup != nullptr;
}

std::string terminfo_clear() {
    return without_padding(caps.clear);
}

std::string terminfo_blank_screen(int rows) {
    std::string out = without_padding(caps.sgr0);
    if (caps.clear != nullptr) return out + without_padding(caps.clear);
    if (caps.ed != nullptr) {
        out += caps.home != nullptr ? without_padding(caps.home) : with_params(caps.cup, 0, 0);
        return out + without_padding(caps.ed);
    }
    for (int row = 0; row < rows; ++row)
        out += with_params(caps.cup, row, 0) + without_padding(caps.el);
    return out + with_params(caps.cup, 0, 0);
}

bool terminfo_has_colours() {
    bool pens = (capability("setaf") != nullptr && capability("setab") != nullptr) ||
                (capability("setf") != nullptr && capability("setb") != nullptr) ||
                capability("scp") != nullptr;
    return tigetnum("colors") > 0 && tigetnum("pairs") > 0 && pens;
}

int terminfo_colour_count() {
    return terminfo_has_colours() ? tigetnum("colors") : 0;
}

void terminfo_screen_size(int& rows, int& cols) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        cols = size.ws_col;
        return;
    }
    rows = tigetnum("lines") > 0 ? tigetnum("lines") : 24;
    cols = tigetnum("cols") > 0 ? tigetnum("cols") : 80;
}

std::string terminfo_take_over(bool colour, int rows) {
    std::string out = without_padding(caps.enacs) + without_padding(caps.smcup);
    if (caps.csr != nullptr) out += with_params(caps.csr, 0, rows - 1);
    out += without_padding(caps.sgr0) + without_padding(caps.rmir);
    if (caps.smam != nullptr && caps.rmam != nullptr) {
        out += without_padding(caps.am ? caps.smam : caps.rmam);
    }
    if (colour) out += without_padding(caps.op);
    return out;
}

std::string terminfo_give_back(int rows) {
    // The carriage return sets the terminal's count for tabs back to the first column.
    return without_padding(caps.cnorm) + with_params(caps.cup, rows - 1, 0) +
           without_padding(caps.rmcup) + "\r" + without_padding(caps.rmkx);
}

std::string terminfo_bell() {
    return without_padding(caps.bel != nullptr ? caps.bel : caps.flash);
}
