// The terminal's pure translations, kept apart from curses so that each can be tested as a
// table: the bytes a terminal sends to the console's keystrokes, the console's colours to the
// terminal's, code page 437 to what the terminal can show, and the console's rows to the
// terminal's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

#include "console/keys.h"

// Keys

// The escape delay when ESCDELAY does not give one.
constexpr int DEFAULT_ESCAPE_DELAY_MS = 25;
constexpr int MAX_ESCAPE_DELAY_MS = 10000;
// How long the rest of a key sequence may take once ESC [ or ESC O has come: longer than the
// escape delay, so that an arrow key split by a slow link still arrives whole.
constexpr int SEQUENCE_GAP_MS = 250;

// The escape delay that an ESCDELAY value asks for, in milliseconds; the default for a missing
// or unusable value.
int escape_delay_from(const char* value);

// The characters of a key sequence that has begun with ESC and is not yet complete.
struct key_decoder {
    int escape_delay_ms = DEFAULT_ESCAPE_DELAY_MS;
    char32_t pending[16] = {};
    size_t length = 0;
    bool overlong = false;  // more parameters came than pending holds: the key is unknown
    long long last_ms = 0;  // when the last of them came
};

// A character from the terminal, read at now_ms. Puts the keystrokes it completes into keys and
// returns how many (0-2: bytes left pending too long are given up first, as one keystroke).
// An ESC followed within the escape delay by anything but a key sequence that this decoder
// knows is an Alt key or a sequence it cannot decode: it becomes the extended key
// SCAN_UNKNOWN, never Esc. Characters that the console has no code for give no keystroke.
int decode_char(key_decoder& decoder, char32_t ch, long long now_ms, keystroke keys[2]);
// Nothing more has come by now_ms. True, with the keystroke, when the pending characters have
// waited their time: a lone ESC becomes Esc.
bool decode_idle(key_decoder& decoder, long long now_ms, keystroke& key);
// How many milliseconds from now_ms decode_idle may still wait before it gives a keystroke;
// -1 when nothing is pending.
int decode_wait_ms(const key_decoder& decoder, long long now_ms);

// The character being decoded from the terminal's input: the C library's state, or in UTF-8 by
// name the bits so far.
struct input_decoder {
    std::mbstate_t state{};
    char32_t bits = 0;
    uint8_t needed = 0;  // continuation bytes still to come
    uint8_t length = 0;  // of the whole sequence
};

// One byte of the terminal's input in the locale's encoding. Returns 1 with the character when
// it completes one, 0 when more bytes are needed, -1 for a byte that makes no character (it is
// dropped, and decoding starts afresh). In UTF-8 an overlong form, a surrogate, a value past
// U+10FFFF and a stray continuation byte make none.
int decode_input_byte(input_decoder& decoder, uint8_t byte, char32_t& ch);

// Colours

// How a terminal shows colours.
enum class colour_mode {
    monochrome,  // none, or NO_COLOR: attributes stand in for them
    eight,       // eight colours: bright ones through bold
    sixteen,     // sixteen indexed colours
    palette256,  // 256 or more: brown is sent as the palette's own brown, 130 (#af5f00), since
                 // nearly every such terminal shows colour 3 as a yellow
    direct,      // colours given as RGB values
};

// The mode for a terminal whose description gives it `colours` colours (0 or less: none),
// with the environment's COLORTERM and NO_COLOR (null when unset). A non-empty NO_COLOR wins;
// COLORTERM=truecolor or 24bit gives direct colour, whatever the description says. rgb_sgr
// is true where the colours must then go out as SGR 38;2 and 48;2, since the description's
// own colour strings would take an RGB value for an index.
struct colour_choice {
    colour_mode mode;
    bool rgb_sgr;
};
colour_choice choose_colour_mode(int colours, const char* colorterm, const char* no_color);

// The palette colour that a 256-colour terminal is sent for brown.
constexpr int PALETTE_BROWN = 130;

// The SGR that sets the text (or with background, the background) to an RGB value, 0xRRGGBB.
std::string rgb_sgr(int rgb, bool background);

// The console's colours as the terminal shows them. fg and bg are the terminal's colour numbers
// (an index, or 0xRRGGBB in direct mode); -1, in monochrome, is the terminal's default.
// In monochrome a coloured background is reversed, and the cell's mono_emphasis gives bold or
// dim; the colour modes leave the emphasis aside.
struct terminal_style {
    int fg;
    int bg;
    bool bold;
    bool dim;
    bool reverse;
};

terminal_style style_of(uint8_t fg, uint8_t bg, uint8_t mono, colour_mode mode);

// Console colour numbers count blue = 1, red = 4; terminals count red = 1, blue = 4.
extern const uint8_t ANSI_INDEX[8];
// The sixteen console colours' standard RGB values, 0xRRGGBB. A direct-colour terminal gets
// them so, but for blue's green, which is 1: the terminal would take 0x0000AA for an index.
extern const int CONSOLE_RGB[16];

// Characters

// Whether the environment names a UTF-8 locale for the character set, as the C library reads
// it: the first of LC_ALL, LC_CTYPE and LANG that is set and not empty, whose codeset (after
// the '.', before any '@') is UTF-8, in any case and with or without its '-' or '_'. Null is
// unset.
bool utf8_by_name(const char* lc_all, const char* lc_ctype, const char* lang);

// Chooses the character set once, at start. Where from_name (the platform lets the name
// decide) and the environment names UTF-8, the program encodes, decodes and judges UTF-8
// itself, and the C library stays in the "C" locale, with none of its tables loaded: so a
// UTF-8 locale that is not installed gets UTF-8 all the same. Otherwise LC_CTYPE is set from
// the environment, and the C library's character set serves.
void charset_choose(bool from_name);
// Whether the character set is UTF-8 by name, as charset_choose found it (false before).
bool charset_utf8_by_name();
// Sets it, as charset_choose does, without the environment or the C library.
void charset_use_utf8_by_name(bool utf8);

// The character in the locale's encoding, appended to text: false, and nothing appended, when
// the character set lacks it.
bool locale_encode(char32_t ch, std::string& text);

// The terminal's line-drawing characters that stand in for code page 437's box and block bytes
// on a terminal without Unicode.
enum class line_glyph : uint8_t {
    none,
    checkerboard,
    vertical,
    horizontal,
    right_tee,
    left_tee,
    bottom_tee,
    top_tee,
    cross,
    upper_right,
    lower_right,
    lower_left,
    upper_left,
    block,
};

line_glyph line_drawing(uint8_t byte);

// What a cell's byte shows as.
enum class glyph_kind : uint8_t { character, line_drawing, missing };
struct glyph {
    glyph_kind kind;
    char32_t ch;      // the character to show: for character, and "?" for missing
    line_glyph line;  // for line_drawing
};

// The glyph of a code page 437 byte. On a Unicode terminal every byte has its character. On
// another, box and block bytes use line drawing, and other bytes their character where the
// locale's character set has it (locale_has), else "?".
glyph glyph_of(uint8_t byte, bool unicode, bool (*locale_has)(char32_t));

// Whether the C library can write the character in the current locale.
bool locale_has(char32_t ch);

// Code page 437 text as the terminal shows it outside the editor, in the current locale's
// encoding, with "?" for a character that the locale lacks. Control bytes become their
// pictures, so nothing in the text acts on the terminal.
std::string terminal_text(const char* bytes, size_t length);

// Text given by the user (a directory, an option, a terminal type) made safe to print in a
// message: every byte that is not part of a printable character in the current locale, control
// bytes first of all, becomes a backslash and three octal digits, as ESC becomes \033. In UTF-8
// by name, the characters that can reorder what the terminal shows (the bidi controls) and the
// line and paragraph separators are escaped too.
std::string escaped_text(std::string_view text);

// Geometry

// The smallest terminal that shows the editor: row 24 of the screen is painted by nothing, so a
// terminal of 24 rows shows all the rest.
constexpr int MIN_TERMINAL_ROWS = 24;
constexpr int MIN_TERMINAL_COLUMNS = 80;
// The screen row, blank at all times, that a terminal of 24 rows leaves out.
constexpr int UNSHOWN_ROW = 24;

// The terminal row (0-based) that shows screen row screen_row (1-based), or -1 when the
// terminal leaves it out: on 24 rows, rows 1-23 stay in place and row 25 moves up to take the
// place of row 24.
int terminal_row(int screen_row, int terminal_rows);
