// The Windows console behind the screen model: the classic console API, which every console
// host supports (cells of character and attribute written with WriteConsoleOutputW, keys read
// with ReadConsoleInputW), in place of the terminal's files of the POSIX build.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/cp437.h"
#include "console/terminal.h"
#include "console/translate.h"

namespace {

constexpr keystroke UNKNOWN_KEY{SCAN_UNKNOWN, KEY_EXTENDED};
constexpr DWORD KEY_WAIT_MS = 100;  // how often a waiting read looks for a quit or a resize
// The POSIX signals' numbers, for the exit statuses that they give there.
constexpr int SIGHUP_NUMBER = 1;
constexpr int SIGINT_NUMBER = 2;
constexpr int SIGTERM_NUMBER = 15;

struct console_state {
    bool active = false;
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    // The console as the user had it: modes, colours, cursor and what its window showed.
    DWORD saved_in_mode = 0;
    DWORD saved_out_mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO saved_info{};
    CONSOLE_CURSOR_INFO saved_cursor{};
    std::vector<CHAR_INFO> saved_cells;
    SMALL_RECT saved_rect{};
    bool monochrome = false;
    // The window the screen is drawn in.
    SHORT left = 0;
    SHORT top = 0;
    int rows = 0;
    int columns = 0;
    bool too_small = false;
    const screen_model* last_screen = nullptr;
    CHAR_INFO shown[SCREEN_HEIGHT][SCREEN_WIDTH] = {};  // the rows as last written
    bool shown_known = false;
    bool bell_pending = false;
    std::deque<keystroke> keys;
    wchar_t high_surrogate = 0;
    long long key_ms = 0;
    bool quit_from_notice = false;
    // Set by the control handler, which runs on a thread of its own.
    std::atomic<int> quit_signal{0};
    void (*quit_tell)(void*) = nullptr;
    void* quit_context = nullptr;
    std::string crash_text;
};

console_state console;

// The attribute of a cell: the console's sixteen colours are the DOS colours, brown included.
WORD attribute_of(const cell& c) {
    if (!console.monochrome) return static_cast<WORD>((c.fg & 15) | ((c.bg & 15) << 4));
    terminal_style style = style_of(c.fg, c.bg, c.mono, colour_mode::monochrome);
    if (style.reverse) return static_cast<WORD>(LIGHTGRAY << 4);
    if (style.bold) return WHITE;
    if (style.dim) return DARKGRAY;
    return LIGHTGRAY;
}

CHAR_INFO char_info_of(const cell& c) {
    CHAR_INFO info{};
    info.Char.UnicodeChar = c.ch == 0 ? L' ' : static_cast<wchar_t>(CP437[c.ch]);
    info.Attributes = attribute_of(c);
    return info;
}

// Takes the console window's place and size; true when it changed.
bool measure_window() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console.out, &info)) return false;
    int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    bool changed = rows != console.rows || columns != console.columns ||
                   info.srWindow.Left != console.left || info.srWindow.Top != console.top;
    console.left = info.srWindow.Left;
    console.top = info.srWindow.Top;
    console.rows = rows;
    console.columns = columns;
    return changed;
}

void write_row(const CHAR_INFO* cells, int row, int width) {
    SMALL_RECT place{console.left, static_cast<SHORT>(console.top + row),
                     static_cast<SHORT>(console.left + width - 1),
                     static_cast<SHORT>(console.top + row)};
    WriteConsoleOutputW(console.out, cells, COORD{static_cast<SHORT>(width), 1}, COORD{0, 0},
                        &place);
}

// Blanks the whole window.
void clear_window() {
    std::vector<CHAR_INFO> blank(static_cast<size_t>(console.columns));
    for (CHAR_INFO& c : blank) {
        c.Char.UnicodeChar = L' ';
        c.Attributes = LIGHTGRAY;
    }
    for (int row = 0; row < console.rows; ++row) write_row(blank.data(), row, console.columns);
}

void put_text(int row, int column, const std::wstring& text) {
    std::vector<CHAR_INFO> cells;
    for (wchar_t ch : text) {
        CHAR_INFO c{};
        c.Char.UnicodeChar = ch;
        c.Attributes = LIGHTGRAY;
        cells.push_back(c);
    }
    int width = std::min(static_cast<int>(cells.size()), console.columns - column);
    if (width <= 0 || row >= console.rows) return;
    SMALL_RECT place{static_cast<SHORT>(console.left + column),
                     static_cast<SHORT>(console.top + row),
                     static_cast<SHORT>(console.left + column + width - 1),
                     static_cast<SHORT>(console.top + row)};
    WriteConsoleOutputW(console.out, cells.data(), COORD{static_cast<SHORT>(width), 1}, COORD{0, 0},
                        &place);
}

// The notice on a console too small for the screen, as the terminal's says it.
void draw_size_notice() {
    clear_window();
    wchar_t need[80];
    wchar_t have[80];
    std::swprintf(need, 80, L"Crease needs a terminal of at least %d \u00D7 %d.",
                  MIN_TERMINAL_COLUMNS, MIN_TERMINAL_ROWS);
    std::swprintf(have, 80, L"This one is %d \u00D7 %d: please make it larger.", console.columns,
                  console.rows);
    int row = console.rows / 2 - 1;
    if (row < 0) row = 0;
    for (const wchar_t* line :
         {static_cast<const wchar_t*>(need), static_cast<const wchar_t*>(have), L"Esc quits."}) {
        std::wstring text = line;
        int column = (console.columns - static_cast<int>(text.size())) / 2;
        put_text(row++, column < 0 ? 0 : column, text);
    }
    CONSOLE_CURSOR_INFO hidden{25, FALSE};
    SetConsoleCursorInfo(console.out, &hidden);
}

// Writes the rows that changed since the last frame, and places the cursor.
void draw_screen(const screen_model& screen) {
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        int shown_row = terminal_row(row + 1, console.rows);
        if (shown_row < 0) continue;
        CHAR_INFO made[SCREEN_WIDTH];
        for (int column = 0; column < SCREEN_WIDTH; ++column)
            made[column] = char_info_of(screen.cells[row][column]);
        if (console.shown_known && std::memcmp(made, console.shown[row], sizeof made) == 0)
            continue;
        std::memcpy(console.shown[row], made, sizeof made);
        write_row(made, shown_row, SCREEN_WIDTH);
    }
    console.shown_known = true;
    int cursor_row = terminal_row(screen.y, console.rows);
    bool visible = cursor_row >= 0 && screen.cursor != NOCURSOR;
    CONSOLE_CURSOR_INFO shape{static_cast<DWORD>(screen.cursor == SOLIDCURSOR ? 100 : 25),
                              visible ? TRUE : FALSE};
    SetConsoleCursorInfo(console.out, &shape);
    if (visible) {
        SetConsoleCursorPosition(console.out, COORD{static_cast<SHORT>(console.left + screen.x - 1),
                                                    static_cast<SHORT>(console.top + cursor_row)});
    }
    if (console.bell_pending) {
        DWORD written = 0;
        WriteConsoleW(console.out, L"\a", 1, &written, nullptr);
    }
    console.bell_pending = false;
}

// The screen, or the notice, on the whole window again.
void repaint() {
    measure_window();
    console.too_small = console.rows < MIN_TERMINAL_ROWS || console.columns < MIN_TERMINAL_COLUMNS;
    if (console.too_small) {
        draw_size_notice();
        return;
    }
    clear_window();
    console.shown_known = false;
    if (console.last_screen != nullptr) draw_screen(*console.last_screen);
}

// Puts back what a crash may still put back: no allocation, no locks.
void restore_console() {
    if (!console.saved_cells.empty()) {
        SMALL_RECT place = console.saved_rect;
        WriteConsoleOutputW(console.out, console.saved_cells.data(),
                            COORD{static_cast<SHORT>(place.Right - place.Left + 1),
                                  static_cast<SHORT>(place.Bottom - place.Top + 1)},
                            COORD{0, 0}, &place);
    }
    SetConsoleTextAttribute(console.out, console.saved_info.wAttributes);
    SetConsoleCursorInfo(console.out, &console.saved_cursor);
    SetConsoleCursorPosition(console.out, console.saved_info.dwCursorPosition);
    SetConsoleMode(console.in, console.saved_in_mode);
    SetConsoleMode(console.out, console.saved_out_mode);
}

// Code page 437 bytes as UTF-8, which the console shows (program_arguments set it so).
std::string utf8_of(const std::string& bytes) {
    std::string text;
    for (unsigned char byte : bytes) append_utf8(text, byte == 0 ? U' ' : CP437[byte]);
    return text;
}

// Prints the lines that the program left on its screen, as plain text.
void print_last_screen(const screen_model& screen) {
    int rows = screen.x == 1 ? screen.y - 1 : screen.y;
    for (int row = 0; row < rows; ++row) {
        std::string bytes;
        for (const cell& c : screen.cells[row]) bytes += static_cast<char>(c.ch);
        bytes.erase(bytes.find_last_not_of(' ') + 1);
        std::printf("%s\n", utf8_of(bytes).c_str());
    }
    std::fflush(stdout);
}

// Says on standard error what the editor had not yet saved when it had to stop.
void tell_unsaved() {
    std::string line;
    if (console_entry_in_progress(line)) {
        std::fprintf(stderr, "crease: not saved: the text being typed, \"%s\"\n",
                     utf8_of(line).c_str());
    }
    if (console.quit_tell != nullptr) console.quit_tell(console.quit_context);
    std::fflush(stderr);
}

// Gives the console back, says what is unsaved, and ends with the status that the signal's
// death gives on POSIX: 130 for Ctrl-C or Ctrl-Break, 129 for a closed console.
[[noreturn]] void end_by_signal(int number) {
    terminal_close(false);
    if (number == SIGHUP_NUMBER) std::fputs("crease: the terminal has closed\n", stderr);
    tell_unsaved();
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(128 + number));
}

BOOL WINAPI on_control(DWORD event) {
    int number = event == CTRL_CLOSE_EVENT                                    ? SIGHUP_NUMBER
                 : event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT ? SIGTERM_NUMBER
                                                                              : SIGINT_NUMBER;
    console.quit_signal.store(number);
    // After a close the process ends when this returns: the key wait ends it first, as long
    // as the system lets this wait.
    if (event == CTRL_CLOSE_EVENT) Sleep(4500);
    return TRUE;
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    if (console.active) restore_console();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), console.crash_text.data(),
              static_cast<DWORD>(console.crash_text.size()), &written, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int) {
    on_crash(nullptr);
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

// The keys that come as an extended code, by their virtual-key code.
struct extended_key {
    WORD virtual_key;
    uint8_t scan;
};
constexpr extended_key EXTENDED_KEYS[] = {
    {VK_UP, SCAN_UP},         {VK_DOWN, SCAN_DOWN}, {VK_LEFT, SCAN_LEFT},
    {VK_RIGHT, SCAN_RIGHT},   {VK_HOME, SCAN_HOME}, {VK_END, SCAN_END},
    {VK_PRIOR, SCAN_PGUP},    {VK_NEXT, SCAN_PGDN}, {VK_INSERT, SCAN_INSERT},
    {VK_DELETE, SCAN_DELETE},
};

// The keystroke of a character typed (the second half of a surrogate pair completes the
// first); false for one that gives none.
bool character_key(wchar_t ch, keystroke& made) {
    char32_t full = ch;
    if (ch >= 0xD800 && ch < 0xDC00) {
        console.high_surrogate = ch;
        return false;
    }
    if (ch >= 0xDC00 && ch < 0xE000) {
        full = 0x10000 + ((static_cast<char32_t>(console.high_surrogate) - 0xD800) << 10) +
               (ch - 0xDC00);
        console.high_surrogate = 0;
    }
    // Ctrl-Z stops the editor on POSIX, and never reaches it; there is no stopping here.
    if (full == 26) return false;
    if (full == 127) {
        made = {SCAN_BACKSPACE, KEY_BACKSPACE_CODE};
        return true;
    }
    if (full < 32) {
        made = {0, static_cast<uint8_t>(full)};
        return true;
    }
    int byte = cp437_from_unicode(full);
    made = byte < 0 ? keystroke{SCAN_NOT_IN_CP437, KEY_EXTENDED}
                    : keystroke{0, static_cast<uint8_t>(byte)};
    return true;
}

// The keystroke of a key pressed, as the terminal's decoder gives the same key on POSIX: a key
// with Shift, Ctrl or Alt that has its own sequence there does nothing. False for a key that
// gives none (Shift alone, or what the console keeps to itself).
bool key_of(const KEY_EVENT_RECORD& key, keystroke& made) {
    DWORD mods = key.dwControlKeyState;
    bool shift = (mods & SHIFT_PRESSED) != 0;
    bool ctrl = (mods & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    bool alt = (mods & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    // AltGr comes as right Alt with left Ctrl, and types a character.
    bool alt_gr = (mods & RIGHT_ALT_PRESSED) && (mods & LEFT_CTRL_PRESSED);
    bool modified = shift || ctrl || alt;
    const WORD vk = key.wVirtualKeyCode;
    for (const extended_key& extended : EXTENDED_KEYS) {
        if (extended.virtual_key != vk) continue;
        made = modified ? UNKNOWN_KEY : keystroke{extended.scan, KEY_EXTENDED};
        return true;
    }
    switch (vk) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS: return false;
        case VK_RETURN:
            made = alt ? UNKNOWN_KEY : keystroke{SCAN_ENTER, KEY_ENTER_CODE};
            return true;
        case VK_ESCAPE: made = alt ? UNKNOWN_KEY : keystroke{SCAN_ESC, KEY_ESC_CODE}; return true;
        case VK_BACK:
            made = alt ? UNKNOWN_KEY : keystroke{SCAN_BACKSPACE, KEY_BACKSPACE_CODE};
            return true;
        case VK_TAB: made = alt || shift ? UNKNOWN_KEY : keystroke{0, '\t'}; return true;
        default: break;
    }
    if (vk >= VK_F1 && vk <= VK_F24) {
        int number = vk - VK_F1;
        made = number >= 10 || modified
                   ? UNKNOWN_KEY
                   : keystroke{static_cast<uint8_t>(SCAN_F1 + number), KEY_EXTENDED};
        return true;
    }
    wchar_t ch = key.uChar.UnicodeChar;
    if (ch == 0) return false;
    if (alt && !alt_gr) {
        made = UNKNOWN_KEY;
        return true;
    }
    return character_key(ch, made);
}

// Reads what the console has for the program, waiting up to timeout_ms for it.
void read_console(DWORD timeout_ms) {
    if (WaitForSingleObject(console.in, timeout_ms) != WAIT_OBJECT_0) return;
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(console.in, records, 64, &count)) end_by_signal(SIGHUP_NUMBER);
    for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) continue;  // measured below
        if (record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        // A character typed as Alt and its number on the keypad comes as Alt is let go.
        bool composed = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar;
        if (!key.bKeyDown && !composed) continue;
        KEY_EVENT_RECORD plain = key;
        if (composed) plain.dwControlKeyState = 0;
        keystroke made{};
        if (!key_of(plain, made)) continue;
        for (WORD n = 0; n < (key.wRepeatCount == 0 ? 1 : key.wRepeatCount); ++n)
            console.keys.push_back(made);
    }
}

}  // namespace

bool terminal_open(std::string& error) {
    console.in = GetStdHandle(STD_INPUT_HANDLE);
    console.out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(console.in, &console.saved_in_mode)) {
        error = "standard input is not a terminal";
        return false;
    }
    if (!GetConsoleMode(console.out, &console.saved_out_mode) ||
        !GetConsoleScreenBufferInfo(console.out, &console.saved_info)) {
        error = "standard output is not a terminal";
        return false;
    }
    GetConsoleCursorInfo(console.out, &console.saved_cursor);
    console.saved_rect = console.saved_info.srWindow;
    size_t cells = static_cast<size_t>(console.saved_rect.Right - console.saved_rect.Left + 1) *
                   static_cast<size_t>(console.saved_rect.Bottom - console.saved_rect.Top + 1);
    console.saved_cells.assign(cells, CHAR_INFO{});
    SMALL_RECT read = console.saved_rect;
    if (!ReadConsoleOutputW(console.out, console.saved_cells.data(),
                            COORD{static_cast<SHORT>(read.Right - read.Left + 1),
                                  static_cast<SHORT>(read.Bottom - read.Top + 1)},
                            COORD{0, 0}, &read))
        console.saved_cells.clear();
    colour_choice choice =
        choose_colour_mode(16, std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
    console.monochrome = choice.mode == colour_mode::monochrome;
    // Keys one at a time, Ctrl-C to the handler, the mouse left to nothing (no quick edit).
    SetConsoleMode(console.in,
                   ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    SetConsoleCtrlHandler(on_control, TRUE);
    SetUnhandledExceptionFilter(on_crash);
    std::signal(SIGABRT, on_abort);
    console.keys.clear();
    console.active = true;
    repaint();
    return true;
}

void terminal_close(bool show_last_screen) {
    if (!console.active) return;
    console.active = false;
    restore_console();
    const screen_model* last = console.last_screen;
    if (show_last_screen && last != nullptr) print_last_screen(*last);
}

void terminal_on_quit(void (*tell)(void* context), void* context) {
    console.quit_tell = tell;
    console.quit_context = context;
}

void terminal_on_crash(const char* text, size_t length) {
    console.crash_text.assign(text, length);
}

void backend_show(const screen_model& screen) {
    console.last_screen = &screen;
    if (!console.active || console.too_small) return;
    draw_screen(screen);
}

void backend_bell() {
    console.bell_pending = console.active && !console.too_small;
}

// May end the process: on Ctrl-C, Ctrl-Break or the console's closing (end_by_signal).
bool backend_next_key(bool wait, keystroke& key) {
    if (!console.active) return false;
    for (;;) {
        if (int number = console.quit_signal.load()) end_by_signal(number);
        if (measure_window()) repaint();
        if (console.quit_from_notice && wait) {
            if (console.too_small) {
                key = keystroke{SCAN_ESC, KEY_ESC_CODE};
                return true;
            }
            console.quit_from_notice = false;
        }
        if (console.keys.empty()) read_console(wait ? KEY_WAIT_MS : 0);
        if (console.keys.empty()) {
            if (!wait) return false;
            continue;
        }
        key = console.keys.front();
        console.keys.pop_front();
        if (key.ch == KEY_REPAINT_CODE && key.scan == 0) {
            repaint();
            continue;
        }
        if (console.too_small && key.ch != KEY_ESC_CODE) continue;
        if (console.too_small) console.quit_from_notice = true;
        console.key_ms = static_cast<long long>(GetTickCount64());
        return true;
    }
}

long long backend_key_time_ms() {
    return console.key_ms;
}
