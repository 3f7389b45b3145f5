// Text entry on the status line: the prompt, the current value typed ahead for editing, and one
// line of input.
#include "input/text_entry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "data/records.h"
#include "screen/colours.h"
#include "screen/windows.h"

void str_input(const char* input_str, char* ptr, uint8_t len, size_t size) {
    // The whole current value is offered, and the entry takes as much as it has, so that Enter
    // on an unchanged value never shortens it.
    size_t current = field_length(ptr, size);
    size_t most = std::max<size_t>(len > 0 ? len - 1u : 0u, current);
    auto limit = static_cast<uint8_t>(most + 1);
    auto* new_str = static_cast<char*>(std::malloc(limit + 5u));
    if (new_str == nullptr) return;

    gotoxy(MESSAGE_COLUMN, STATUS_ROW);
    set_colours(STATUS_MESSAGE);
    cprintf("%*s\r", MESSAGE_WIDTH, " ");
    cprintf("  %s: ", input_str);
    int input_column = wherex();
    new_str[0] = static_cast<char>(limit);
    _setcursortype(NORMALCURSOR);

    char value[26];
    std::memcpy(value, ptr, current);
    value[current] = '\0';
    put_key(value);

    char* new_ptr = cgets(new_str);
    if (new_ptr != nullptr) {
        // Stored as the record's texts are: a zero byte follows unless the text fills the field.
        size_t length = static_cast<uint8_t>(new_str[1]);
        std::memcpy(ptr, new_ptr, length);
        if (length < size) ptr[length] = '\0';
    } else {
        // Cancelled: the line shows the value that the field kept, not the text given up.
        gotoxy(input_column, STATUS_ROW);
        cputn(ptr, current);
        for (int column = input_column + static_cast<int>(current); column <= MESSAGE_LAST_COLUMN;
             ++column) {
            putch(' ');
        }
    }
    std::free(new_str);
    _setcursortype(NOCURSOR);
}

void put_key(const char* str) {
    for (const char* next = str; *next != '\0'; ++next) {
        auto ch = static_cast<uint8_t>(*next);
        if (store_key(ch, ch) != 0) break;
    }
}
