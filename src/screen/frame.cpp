// The frame: the title bar across row 1 and the status line on row 25.
#include <cstdarg>
#include <cstdio>

#include "console/console.h"
#include "data/records.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/windows.h"

namespace {
constexpr const char* TITLE = "Crease: Cricket Team Editor";
constexpr const char* CREDIT = "(c) the authors";
constexpr const char* RELEASE_DATE = "Dec 2026";

// The build's version (CMakeLists.txt), as the title bar shows it: its major and minor number
// as one value with two decimals, four characters for 1.0.x ("1.00").
double version_value() {
    unsigned major = 0;
    unsigned minor = 0;
    std::sscanf(CREASE_VERSION, "%u.%u", &major, &minor);
    return major + minor / (minor < 10 ? 10.0 : 100.0);
}
}  // namespace

void draw_screen() {
    _setcursortype(NOCURSOR);
    set_colours(CLEARED_SCREEN);
    clrscr();
    set_colours(TITLE_BAR);
    // 4 + 34 + 9 + 4 + 1 + 15 + 1 + 8 + 4: exactly the 80 columns of row 1.
    cprintf("    %-34s Version %.2f %s %8s    ", TITLE, version_value(), CREDIT, RELEASE_DATE);
    set_colours(STATUS_BAND);
    gotoxy(STATUS_BAND_COLUMN, STATUS_ROW);
    cprintf("%*s", STATUS_BAND_WIDTH, " ");
    set_colours(CLEARED_SCREEN);
}

void write_status(const char* fmt, ...) {
    int xpos = wherex();
    int ypos = wherey();
    // Formatting is bounded by the buffer: a longer message is cut, never written past it.
    char string[140] = "";
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(string, sizeof string, fmt, args);
    va_end(args);
    set_colours(STATUS_MESSAGE);
    gotoxy(MESSAGE_COLUMN, STATUS_ROW);
    string[MESSAGE_WIDTH] = '\0';
    // The message may hold a name from a file: its bytes are shown, never acted on.
    print_text(string, sizeof string, MESSAGE_WIDTH);
    gotoxy(xpos, ypos);
}

void print_text(const char* field, size_t size, int width) {
    size_t length = field_length(field, size);
    cputn(field, length);
    cput_blanks(width - static_cast<int>(length));
}
