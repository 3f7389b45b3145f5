// The colours of each part of the editor's screen, in one place.
#pragma once

#include <cstdint>

#include "console/console.h"

struct colours {
    uint8_t text;
    uint8_t background;
};

constexpr colours CLEARED_SCREEN{LIGHTGRAY, BLACK};
constexpr colours TITLE_BAR{YELLOW, BLUE};
constexpr colours STATUS_BAND{YELLOW, BLUE};
constexpr colours STATUS_MESSAGE{LIGHTCYAN, BLUE};
constexpr colours WINDOW_HEADER{YELLOW, BROWN};
constexpr colours LIST_ROW{WHITE, BLACK};
constexpr colours LIST_HIGHLIGHT{YELLOW, BLUE};
constexpr uint8_t INBUILT_TEAM_TEXT = YELLOW;
constexpr uint8_t EMPTY_SLOT_TEXT = LIGHTRED;
constexpr colours FIELD_ROW{WHITE, BLACK};
constexpr colours FIELD_HIGHLIGHT{WHITE, CYAN};
constexpr colours CLOSING_TEXT{WHITE, BLACK};

inline void set_colours(colours c) {
    textbackground(c.background);
    textcolor(c.text);
}
