// The terminal's pure translations: keys, colours, characters and rows.
#include "console/translate.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "console/cp437.h"
#include "console/screen_model.h"

namespace {

constexpr char32_t ESC = 0x1B;

constexpr keystroke unknown_key{SCAN_UNKNOWN, KEY_EXTENDED};
constexpr keystroke esc_key{SCAN_ESC, KEY_ESC_CODE};

constexpr keystroke extended(uint8_t scan) {
    return keystroke{scan, KEY_EXTENDED};
}

// Where the key sequence proper starts: after a second ESC, which is Alt on the sequence.
size_t sequence_start(const key_decoder& d) {
    return d.length >= 2 && d.pending[1] == ESC ? 1 : 0;
}

// How long the decoder waits for the next character of what is pending.
int gap_ms(const key_decoder& d) {
    size_t start = sequence_start(d);
    if (d.length - start <= 1) return d.escape_delay_ms;
    return std::max(d.escape_delay_ms, SEQUENCE_GAP_MS);
}

// The parameters of a sequence as a number and a modifier: "" is (0, 1), "5" (5, 1), "1;3"
// (1, 3). False for anything else.
bool parse_parameters(const char32_t* p, size_t count, int& number, int& modifier) {
    number = 0;
    modifier = 1;
    int* target = &number;
    bool digits = false;
    for (size_t i = 0; i < count; ++i) {
        if (p[i] >= '0' && p[i] <= '9') {
            if (*target > 1000) return false;
            *target = *target * 10 + static_cast<int>(p[i] - '0');
            digits = true;
        } else if (p[i] == ';' && target == &number && digits) {
            target = &modifier;
            *target = 0;
            digits = false;
        } else {
            return false;
        }
    }
    return target == &number || digits;
}

// The key of a whole CSI (ESC [) or SS3 (ESC O) sequence. Keys with a modifier (Shift, Alt,
// Ctrl) are other keys than the plain ones, and do nothing.
keystroke sequence_key(char32_t intro, const char32_t* parameters, size_t count, char32_t final) {
    int number = 0;
    int modifier = 1;
    if (!parse_parameters(parameters, count, number, modifier) || modifier != 1) {
        return unknown_key;
    }
    if (final == '~') {
        if (intro != '[') return unknown_key;
        switch (number) {
            case 1:
            case 7: return extended(SCAN_HOME);
            case 2: return extended(SCAN_INSERT);
            case 3: return extended(SCAN_DELETE);
            case 4:
            case 8: return extended(SCAN_END);
            case 5: return extended(SCAN_PGUP);
            case 6: return extended(SCAN_PGDN);
            default: break;
        }
        // F1-F5 are 11-15, F6-F10 17-21: the numbers of the old terminals' keyboards.
        if (number >= 11 && number <= 15)
            return extended(static_cast<uint8_t>(SCAN_F1 + number - 11));
        if (number >= 17 && number <= 21)
            return extended(static_cast<uint8_t>(SCAN_F1 + number - 12));
        return unknown_key;
    }
    if (number > 1) return unknown_key;
    switch (final) {
        case 'A': return extended(SCAN_UP);
        case 'B': return extended(SCAN_DOWN);
        case 'C': return extended(SCAN_RIGHT);
        case 'D': return extended(SCAN_LEFT);
        case 'H': return extended(SCAN_HOME);
        case 'F': return extended(SCAN_END);
        case 'P':
        case 'Q':
        case 'R':
        case 'S': return extended(static_cast<uint8_t>(SCAN_F1 + (final - 'P')));
        default: break;
    }
    if (intro == 'O' && count == 0) {
        // The keypad in its application mode: Enter, and the keys that type characters.
        if (final == 'M') return keystroke{SCAN_ENTER, KEY_ENTER_CODE};
        static constexpr char keypad[] = "*+,-./0123456789";
        if (final >= 'j' && final <= 'y') {
            char ch = keypad[final - 'j'];
            return keystroke{0, static_cast<uint8_t>(ch)};
        }
    }
    return unknown_key;
}

// The keystroke of a character outside any key sequence; false for one that the console has
// no code for.
bool key_of_char(char32_t ch, keystroke& key) {
    switch (ch) {
        case '\r':
        case '\n': key = {SCAN_ENTER, KEY_ENTER_CODE}; return true;
        case 8:
        case 127: key = {SCAN_BACKSPACE, KEY_BACKSPACE_CODE}; return true;
        case ESC: key = esc_key; return true;
        default: break;
    }
    if (ch < 32) {
        key = {0, static_cast<uint8_t>(ch)};
        return true;
    }
    int byte = cp437_from_unicode(ch);
    if (byte < 0) return false;
    key = {0, static_cast<uint8_t>(byte)};
    return true;
}

// The keystroke that pending characters make when nothing more comes for them.
keystroke given_up(const key_decoder& d) {
    return d.length == 1 ? esc_key : unknown_key;
}

void reset(key_decoder& d) {
    d.length = 0;
    d.overlong = false;
}

void append(key_decoder& d, char32_t ch, long long now_ms) {
    d.pending[d.length++] = ch;
    d.last_ms = now_ms;
}

bool is_parameter(char32_t ch) {
    return ch >= 0x20 && ch <= 0x3F;  // parameters 0x30-0x3F, intermediates 0x20-0x2F
}
bool is_final(char32_t ch) {
    return ch >= 0x40 && ch <= 0x7E;
}

// Takes ch as the next character of the pending sequence. False when it cannot be one: the
// pending characters are then given up as an undecodable key, and ch stands on its own.
bool continue_sequence(key_decoder& d, char32_t ch, long long now_ms, keystroke keys[2],
                       int& count) {
    size_t start = sequence_start(d);
    bool alt = start == 1;
    const char32_t* seq = d.pending + start;
    size_t n = d.length - start;
    if (n == 1) {
        if (ch == '[' || ch == 'O' || (ch == ESC && !alt)) {
            append(d, ch, now_ms);
            return true;
        }
        if (ch == ESC) return false;  // ESC ESC ESC: the first two are given up
        keys[count++] = unknown_key;  // Alt and a key
        reset(d);
        return true;
    }
    if (n == 2 && seq[1] == '[' && ch == '[') {
        append(d, ch, now_ms);  // ESC [ [: a function key of the Linux console
        return true;
    }
    if (n == 3 && seq[1] == '[' && seq[2] == '[') {
        if (!is_final(ch)) return false;
        bool f1_to_f5 = ch >= 'A' && ch <= 'E';
        keys[count++] =
            !alt && f1_to_f5 ? extended(static_cast<uint8_t>(SCAN_F1 + (ch - 'A'))) : unknown_key;
        reset(d);
        return true;
    }
    if (is_parameter(ch)) {
        if (d.length < std::size(d.pending)) {
            append(d, ch, now_ms);
        } else {
            d.overlong = true;
            d.last_ms = now_ms;
        }
        return true;
    }
    if (!is_final(ch)) return false;
    keystroke key = sequence_key(seq[1], seq + 2, n - 2, ch);
    keys[count++] = alt || d.overlong ? unknown_key : key;
    reset(d);
    return true;
}

}  // namespace

int escape_delay_from(const char* value) {
    if (value == nullptr || *value < '0' || *value > '9') return DEFAULT_ESCAPE_DELAY_MS;
    char* end = nullptr;
    errno = 0;
    long ms = std::strtol(value, &end, 10);
    if (*end != '\0') return DEFAULT_ESCAPE_DELAY_MS;
    if (errno == ERANGE || ms > MAX_ESCAPE_DELAY_MS) return MAX_ESCAPE_DELAY_MS;
    return static_cast<int>(ms);
}

int decode_char(key_decoder& d, char32_t ch, long long now_ms, keystroke keys[2]) {
    int count = 0;
    if (d.length > 0 && now_ms - d.last_ms > gap_ms(d)) {
        keys[count++] = given_up(d);
        reset(d);
    }
    if (d.length > 0 && continue_sequence(d, ch, now_ms, keys, count)) return count;
    if (d.length > 0) {
        keys[count++] = given_up(d);
        reset(d);
    }
    if (ch == ESC) {
        append(d, ch, now_ms);
        return count;
    }
    if (key_of_char(ch, keys[count])) ++count;
    return count;
}

bool decode_idle(key_decoder& d, long long now_ms, keystroke& key) {
    if (d.length == 0 || now_ms - d.last_ms <= gap_ms(d)) return false;
    key = given_up(d);
    reset(d);
    return true;
}

int decode_wait_ms(const key_decoder& d, long long now_ms) {
    if (d.length == 0) return -1;
    long long wait = d.last_ms + gap_ms(d) + 1 - now_ms;
    return static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
}

namespace {

// What charset_choose found.
bool utf8_named = false;

// The codeset of a locale's name in the C library's sense: after the '.', up to any '@'.
bool names_utf8(const char* name) {
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return false;
    const char* wanted = "utf8";
    const char* p = dot + 1;
    for (; *p != '\0' && *p != '@'; ++p) {
        if (*p == '-' || *p == '_') continue;
        if (*wanted == '\0' || std::tolower(static_cast<unsigned char>(*p)) != *wanted)
            return false;
        ++wanted;
    }
    return *wanted == '\0';
}

// The UTF-8 decoder, byte by byte. As the C library's does, it tells an overlong form or a
// surrogate only once the sequence is complete; the five- and six-byte forms that it still
// reads are read through too, but every value past U+10FFFF makes no character here, where the
// C library gives the value.
int decode_utf8_byte(input_decoder& d, uint8_t byte, char32_t& ch) {
    if (d.needed > 0) {
        if ((byte & 0xC0) != 0x80) {
            d.needed = 0;
            return -1;
        }
        d.bits = (d.bits << 6) | (byte & 0x3Fu);
        if (--d.needed > 0) return 0;
        // The smallest value of each length: anything less was overlong.
        static constexpr char32_t least[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        bool valid =
            d.bits >= least[d.length] && d.bits <= 0x10FFFF && (d.bits < 0xD800 || d.bits > 0xDFFF);
        if (!valid) return -1;
        ch = d.bits;
        return 1;
    }
    if (byte < 0x80) {
        ch = byte;
        return 1;
    }
    if (byte < 0xC2 || byte > 0xFD) return -1;  // a continuation byte, C0 and C1, FE and FF
    d.length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : byte < 0xF8 ? 4 : byte < 0xFC ? 5 : 6;
    d.bits = byte & (0x7Fu >> d.length);
    d.needed = static_cast<uint8_t>(d.length - 1);
    return 0;
}

// Whether a character may show as itself in a message, judged without the locale's tables: a
// little wider than the C library's iswprint, since every unassigned code point prints here.
// Controls, surrogates and noncharacters do not, nor the line and paragraph separators, nor the
// bidi controls (the Arabic letter mark too), which could reorder what the terminal shows
// around them.
bool utf8_printable(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return false;
    if (ch >= 0xD800 && ch <= 0xDFFF) return false;
    if ((ch >= 0xFDD0 && ch <= 0xFDEF) || (ch & 0xFFFE) == 0xFFFE || ch > 0x10FFFF) return false;
    if (ch == 0x061C || ch == 0x200E || ch == 0x200F || ch == 0x2028 || ch == 0x2029) return false;
    if ((ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069)) return false;
    return true;
}

}  // namespace

bool utf8_by_name(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* name : {lc_all, lc_ctype, lang}) {
        if (name != nullptr && *name != '\0') return names_utf8(name);
    }
    return false;
}

void charset_choose(bool from_name) {
    utf8_named = from_name &&
                 utf8_by_name(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    if (!utf8_named) std::setlocale(LC_CTYPE, "");
}

bool charset_utf8_by_name() {
    return utf8_named;
}

void charset_use_utf8_by_name(bool utf8) {
    utf8_named = utf8;
}

int decode_input_byte(input_decoder& d, uint8_t byte, char32_t& ch) {
    if (utf8_named) return decode_utf8_byte(d, byte, ch);
    wchar_t wide = 0;
    char in = static_cast<char>(byte);
    size_t result = std::mbrtowc(&wide, &in, 1, &d.state);
    if (result == static_cast<size_t>(-2)) return 0;
    if (result == static_cast<size_t>(-1)) {
        d.state = std::mbstate_t{};
        return -1;
    }
    ch = static_cast<char32_t>(wide);
    return 1;
}

const uint8_t ANSI_INDEX[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const int CONSOLE_RGB[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// Direct-colour descriptions take the smallest values for indexes into the terminal's palette:
// xterm-direct those below 8, xterm-direct16 below 16, xterm-direct256 below 256. The only
// colour of the sixteen down there besides black, which is index 0 as well, is blue (170):
// given green 1 as well, which nobody can see, it is sent as the RGB value it is.
constexpr int LOWEST_SURE_RGB = 256;
int direct_value(int rgb) {
    return rgb > 0 && rgb < LOWEST_SURE_RGB ? rgb | 0x000100 : rgb;
}

constexpr int ANSI_BLACK = 0;
constexpr int ANSI_WHITE = 7;  // the light grey of eight-colour terminals

}  // namespace

colour_choice choose_colour_mode(int colours, const char* colorterm, const char* no_color) {
    if (no_color && *no_color) return {colour_mode::monochrome, false};
    // Above 256 the description itself takes RGB values.
    constexpr int most_indexes = 256;
    if (colorterm &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return {colour_mode::direct, colours <= most_indexes};
    }
    if (colours > most_indexes) return {colour_mode::direct, false};
    if (colours == most_indexes) return {colour_mode::palette256, false};
    if (colours >= 16) return {colour_mode::sixteen, false};
    if (colours >= 8) return {colour_mode::eight, false};
    return {colour_mode::monochrome, false};
}

std::string rgb_sgr(int rgb, bool background) {
    char text[32];
    std::snprintf(text, sizeof text, "\033[%d;2;%d;%d;%dm", background ? 48 : 38,
                  (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return text;
}

terminal_style style_of(uint8_t fg, uint8_t bg, uint8_t mono, colour_mode mode) {
    fg &= 0x0F;
    bg &= 0x0F;
    terminal_style style{-1, -1, false, false, false};
    switch (mode) {
        case colour_mode::monochrome:
            style.reverse = bg != BLACK;
            style.bold = mono == MONO_BOLD;
            style.dim = mono == MONO_DIM;
            break;
        case colour_mode::eight:
            style.fg = ANSI_INDEX[fg & 7];
            style.bg = ANSI_INDEX[bg & 7];
            style.bold = (fg & 8) != 0;
            // Dark grey is bold black here, which many terminals show as black: on black it
            // would vanish, so it shows as light grey instead.
            if (style.fg == ANSI_BLACK && style.bg == ANSI_BLACK && fg != bg) {
                style.fg = ANSI_WHITE;
                style.bold = false;
            }
            break;
        case colour_mode::sixteen:
            style.fg = ANSI_INDEX[fg & 7] + (fg & 8);
            style.bg = ANSI_INDEX[bg & 7] + (bg & 8);
            break;
        case colour_mode::palette256:
            style.fg = fg == BROWN ? PALETTE_BROWN : ANSI_INDEX[fg & 7] + (fg & 8);
            style.bg = bg == BROWN ? PALETTE_BROWN : ANSI_INDEX[bg & 7] + (bg & 8);
            break;
        case colour_mode::direct:
            style.fg = direct_value(CONSOLE_RGB[fg]);
            style.bg = direct_value(CONSOLE_RGB[bg]);
            break;
    }
    return style;
}

line_glyph line_drawing(uint8_t byte) {
    switch (byte) {
        case 0xB0:
        case 0xB1:
        case 0xB2: return line_glyph::checkerboard;
        case 0xB3:
        case 0xBA: return line_glyph::vertical;
        case 0xC4:
        case 0xCD: return line_glyph::horizontal;
        case 0xB4:
        case 0xB5:
        case 0xB6:
        case 0xB9: return line_glyph::right_tee;
        case 0xC3:
        case 0xC6:
        case 0xC7:
        case 0xCC: return line_glyph::left_tee;
        case 0xC1:
        case 0xCA:
        case 0xCF:
        case 0xD0: return line_glyph::bottom_tee;
        case 0xC2:
        case 0xCB:
        case 0xD1:
        case 0xD2: return line_glyph::top_tee;
        case 0xC5:
        case 0xCE:
        case 0xD7:
        case 0xD8: return line_glyph::cross;
        case 0xBF:
        case 0xB7:
        case 0xB8:
        case 0xBB: return line_glyph::upper_right;
        case 0xD9:
        case 0xBC:
        case 0xBD:
        case 0xBE: return line_glyph::lower_right;
        case 0xC0:
        case 0xC8:
        case 0xD3:
        case 0xD4: return line_glyph::lower_left;
        case 0xDA:
        case 0xC9:
        case 0xD5:
        case 0xD6: return line_glyph::upper_left;
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: return line_glyph::block;
        default: return line_glyph::none;
    }
}

glyph glyph_of(uint8_t byte, bool unicode, bool (*has)(char32_t)) {
    if (byte == 0) return glyph{glyph_kind::character, U' ', line_glyph::none};
    if (unicode || (byte >= 0x20 && byte < 0x7F)) {
        return glyph{glyph_kind::character, CP437[byte], line_glyph::none};
    }
    line_glyph line = line_drawing(byte);
    if (line != line_glyph::none) return glyph{glyph_kind::line_drawing, 0, line};
    if (has(CP437[byte])) return glyph{glyph_kind::character, CP437[byte], line_glyph::none};
    return glyph{glyph_kind::missing, U'?', line_glyph::none};
}

bool locale_encode(char32_t ch, std::string& text) {
    if (utf8_named) {
        if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
        append_utf8(text, ch);
        return true;
    }
    char encoded[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t size = std::wcrtomb(encoded, static_cast<wchar_t>(ch), &state);
    if (size == static_cast<size_t>(-1)) return false;
    text.append(encoded, size);
    return true;
}

bool locale_has(char32_t ch) {
    std::string encoded;
    return locale_encode(ch, encoded);
}

std::string terminal_text(const char* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        char32_t ch = CP437[static_cast<uint8_t>(bytes[i])];
        if (ch < 0x80) {
            text += static_cast<char>(ch);
        } else if (!locale_encode(ch, text)) {
            text += '?';
        }
    }
    return text;
}

namespace {

// The size of the printable character that text starts with, or 0 when it starts with none.
size_t printable_size(std::string_view text) {
    if (utf8_named) {
        input_decoder d;
        char32_t ch = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            int made = decode_utf8_byte(d, static_cast<uint8_t>(text[i]), ch);
            if (made < 0) return 0;
            if (made > 0) return utf8_printable(ch) ? i + 1 : 0;
        }
        return 0;
    }
    wchar_t wide = 0;
    std::mbstate_t state{};
    size_t size = std::mbrtowc(&wide, text.data(), text.size(), &state);
    bool printable = size != 0 && size <= text.size() && std::iswprint(wide);
    return printable ? size : 0;
}

}  // namespace

std::string escaped_text(std::string_view text) {
    std::string safe;
    size_t i = 0;
    while (i < text.size()) {
        size_t size = printable_size(text.substr(i));
        if (size > 0) {
            safe.append(text.substr(i, size));
            i += size;
            continue;
        }
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(text[i]));
        safe += octal;
        ++i;
    }
    return safe;
}

int terminal_row(int screen_row, int terminal_rows) {
    if (terminal_rows >= SCREEN_HEIGHT) return screen_row - 1;
    if (screen_row == UNSHOWN_ROW) return -1;
    if (screen_row == SCREEN_HEIGHT) return UNSHOWN_ROW - 1;
    return screen_row - 1;
}
