// The console: output into the screen model by the console's rules, and the keyboard buffer.
#include "console/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "console/backend.h"

namespace {

screen_model screen;
// Each keystroke with when it came, by the display's clock.
struct timed_key {
    keystroke key;
    long long ms;
};
std::deque<timed_key> key_buffer;
long long last_key_ms = 0;  // when the key that getch last gave came
int pending_scan = -1;      // second byte of an extended key that getch has still to deliver
int empty_polls = 0;        // kbhit calls in a row that found nothing

// The line that cgets is reading, for a program that must stop in the middle of it.
const char* entry_line = nullptr;
size_t entry_count = 0;
bool entry_changed = false;  // by the user's keys, not only by the text typed ahead
bool entry_is_edit = true;   // false for a search's line

void clear_cells() {
    for (auto& row : screen.cells) {
        for (auto& c : row) c = cell{' ', screen.fg, screen.bg, screen.mono};
    }
}

void scroll_up() {
    std::memmove(&screen.cells[0], &screen.cells[1], sizeof(screen.cells[0]) * (SCREEN_HEIGHT - 1));
    for (auto& c : screen.cells[SCREEN_HEIGHT - 1])
        c = cell{' ', screen.fg, screen.bg, screen.mono};
}

void line_feed() {
    if (screen.y == SCREEN_HEIGHT) {
        scroll_up();
    } else {
        ++screen.y;
    }
}

// The cell that a byte fills in the current colours.
cell pen_cell(uint8_t ch) {
    return cell{ch, screen.fg, screen.bg, screen.mono};
}

// After the cursor has passed column 80: the start of the next row.
void wrap_row() {
    screen.x = 1;
    line_feed();
}

// One byte into the cell at the cursor; the cursor moves on, to the next row after column 80.
void put_cell(uint8_t ch) {
    screen.cells[screen.y - 1][screen.x - 1] = pen_cell(ch);
    if (screen.x == SCREEN_WIDTH) {
        wrap_row();
    } else {
        ++screen.x;
    }
}

// Bytes into cells from the cursor on, as put_cell would put them one by one, a row's part at
// a time; with text null, count blanks.
void put_cells(const char* text, size_t count) {
    while (count > 0) {
        size_t room = static_cast<size_t>(SCREEN_WIDTH - screen.x + 1);
        size_t n = count < room ? count : room;
        cell* out = &screen.cells[screen.y - 1][screen.x - 1];
        cell c = pen_cell(' ');
        for (size_t i = 0; i < n; ++i) {
            if (text != nullptr) c.ch = static_cast<uint8_t>(text[i]);
            out[i] = c;
        }
        if (text != nullptr) text += n;
        count -= n;
        if (n == room) {
            wrap_row();
        } else {
            screen.x += static_cast<int>(n);
        }
    }
}

// Takes a keystroke from the display into the buffer. Only the second of two empty polls in a
// row waits: a single poll, as when the buffer is being emptied, never blocks.
bool poll_display() {
    bool wait = empty_polls > 0;
    if (wait) backend_show(screen);
    keystroke key{};
    if (!backend_next_key(wait, key)) {
        ++empty_polls;
        return false;
    }
    empty_polls = 0;
    if (key_buffer.size() < KEY_BUFFER_SIZE) key_buffer.push_back({key, backend_key_time_ms()});
    return true;
}

// Takes every keystroke that has already arrived, so that keys typed before a store_key stay
// in front of it.
void take_arrived_keys() {
    keystroke key{};
    while (key_buffer.size() < KEY_BUFFER_SIZE && backend_next_key(false, key)) {
        key_buffer.push_back({key, backend_key_time_ms()});
    }
}

}  // namespace

void console_reset() {
    screen.fg = LIGHTGRAY;
    screen.bg = BLACK;
    screen.mono = MONO_PLAIN;
    screen.cursor = NORMALCURSOR;
    clear_cells();
    screen.x = 1;
    screen.y = 1;
    key_buffer.clear();
    last_key_ms = 0;
    pending_scan = -1;
    empty_polls = 0;
}

namespace {
// The console starts as the machine leaves it: a blank screen and the normal cursor.
[[maybe_unused]] const bool console_ready = (console_reset(), true);
}  // namespace

const screen_model& console_screen() {
    return screen;
}

void _setcursortype(int shape) {
    screen.cursor = static_cast<uint8_t>(std::clamp(shape, 0, 2));
}
void textcolor(int colour) {
    screen.fg = static_cast<uint8_t>(colour & 0x0F);
    screen.mono = MONO_PLAIN;
}
void textbackground(int colour) {
    screen.bg = static_cast<uint8_t>(colour & 0x0F);
}
void textmono(int emphasis) {
    screen.mono = static_cast<uint8_t>(std::clamp(emphasis, 0, MONO_EMPHASES - 1));
}

void clrscr() {
    clear_cells();
    screen.x = 1;
    screen.y = 1;
}

void gotoxy(int x, int y) {
    if (x < 1 || x > SCREEN_WIDTH || y < 1 || y > SCREEN_HEIGHT) return;
    screen.x = x;
    screen.y = y;
}

int wherex() {
    return screen.x;
}
int wherey() {
    return screen.y;
}

int cprintf(const char* fmt, ...) {
    // Formatted once into a buffer that holds any line of the screen; only longer text is
    // formatted a second time, into one that fits it.
    char line[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    std::vector<char> longer;
    const char* text = line;
    if (length >= static_cast<int>(sizeof line)) {
        longer.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(longer.data(), longer.size(), fmt, again);
        text = longer.data();
    }
    va_end(again);
    if (length < 0) return length;
    const char* end = text + length;
    while (text < end) {
        const char* stop = text;
        while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
        put_cells(text, static_cast<size_t>(stop - text));
        if (stop == end) break;
        if (*stop == '\r') {
            screen.x = 1;
        } else {
            line_feed();
        }
        text = stop + 1;
    }
    return length;
}

void cputn(const char* text, size_t length) {
    put_cells(text, length);
}

void cputs(const char* text) {
    put_cells(text, std::strlen(text));
}

void cputs_padded(const char* text, int width) {
    size_t length = std::strlen(text);
    put_cells(text, length);
    if (static_cast<size_t>(width) > length)
        put_cells(nullptr, static_cast<size_t>(width) - length);
}

void cput_blanks(int count) {
    if (count > 0) put_cells(nullptr, static_cast<size_t>(count));
}

void cput_int(int value, int width) {
    // The digits from the last, then the sign: as %d prints them.
    char digits[12];
    size_t length = 0;
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[sizeof digits - 1 - length++] = '-';
    const char* text = digits + sizeof digits - length;
    int blanks = (width < 0 ? -width : width) - static_cast<int>(length);
    if (width > 0) cput_blanks(blanks);
    put_cells(text, length);
    if (width < 0) cput_blanks(blanks);
}

void putch(int ch) {
    put_cell(static_cast<uint8_t>(ch));
}

void bell() {
    backend_bell();
}

int kbhit() {
    if (pending_scan >= 0 || !key_buffer.empty()) return 1;
    return poll_display() ? 1 : 0;
}

namespace {
// The next whole keystroke, waiting for one if there is none.
keystroke take_keystroke() {
    empty_polls = 0;
    while (key_buffer.empty()) {
        empty_polls = 1;  // nothing there: wait for it
        poll_display();
    }
    timed_key key = key_buffer.front();
    key_buffer.pop_front();
    last_key_ms = key.ms;
    return key.key;
}
}  // namespace

int getch() {
    if (pending_scan >= 0) {
        int scan = pending_scan;
        pending_scan = -1;
        empty_polls = 0;
        return scan;
    }
    keystroke key = take_keystroke();
    if (key.ch == KEY_EXTENDED) {
        pending_scan = key.scan;
        return KEY_EXTENDED;
    }
    return key.ch;
}

int store_key(uint8_t scan, uint8_t ch) {
    take_arrived_keys();
    if (key_buffer.size() >= KEY_BUFFER_SIZE) return 1;
    // Typed ahead now: it came when the last key did, or with the keys behind which it waits.
    long long ms = key_buffer.empty() ? last_key_ms : key_buffer.back().ms;
    key_buffer.push_back({keystroke{scan, ch}, ms});
    return 0;
}

long long key_time_ms() {
    return last_key_ms;
}

namespace {
// Takes the last character off the line that cgets shows, from the screen too.
void erase_one(size_t& count) {
    --count;
    entry_changed = true;
    // Back one column, a blank, back again.
    gotoxy(wherex() - 1, wherey());
    putch(' ');
    gotoxy(wherex() - 1, wherey());
}

// The line input is over: returns what cgets gives.
char* end_entry(char* result) {
    entry_line = nullptr;
    entry_is_edit = true;
    return result;
}
}  // namespace

char* cgets(char* buffer) {
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    size_t most = bytes[0] > 0 ? bytes[0] - 1u : 0;
    size_t count = 0;
    char* line = buffer + 2;
    pending_scan = -1;
    entry_line = line;
    entry_count = 0;
    entry_changed = false;
    for (;;) {
        entry_count = count;
        keystroke key = take_keystroke();
        // Text typed ahead carries its character as its scan code too. It is text whatever the
        // byte, so that a value offered for editing comes back exactly as it was.
        if (key.ch != 0 && key.scan == key.ch) {
            if (count < most) {
                line[count++] = static_cast<char>(key.ch);
                putch(key.ch);
            }
            continue;
        }
        int ch = key.ch;
        if (ch == KEY_EXTENDED) {
            if (key.scan == SCAN_NOT_IN_CP437) bell();
            if (key.scan != SCAN_LEFT) continue;
            ch = KEY_BACKSPACE_CODE;
        }
        if (ch == KEY_ENTER_CODE) break;
        if (ch == KEY_ESC_CODE) return end_entry(nullptr);
        if (ch == KEY_BACKSPACE_CODE) {
            if (count > 0) erase_one(count);
            continue;
        }
        if (ch == KEY_CLEAR_TEXT_CODE) {
            while (count > 0) erase_one(count);
            continue;
        }
        if (ch == KEY_ERASE_WORD_CODE) {
            // The blanks before the cursor, then the word before them.
            while (count > 0 && line[count - 1] == ' ') erase_one(count);
            while (count > 0 && line[count - 1] != ' ') erase_one(count);
            continue;
        }
        if (ch < 32 || ch == 127) continue;
        if (count < most) {
            line[count++] = static_cast<char>(ch);
            entry_changed = true;
            putch(ch);
        } else {
            bell();
        }
    }
    line[count] = '\0';
    bytes[1] = static_cast<uint8_t>(count);
    return end_entry(line);
}

void next_entry_not_an_edit() {
    entry_is_edit = false;
}

bool console_entry_in_progress(std::string& text) {
    if (entry_line == nullptr || !entry_changed || !entry_is_edit) return false;
    text.assign(entry_line, entry_count);
    return true;
}
