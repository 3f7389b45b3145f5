// The colours of each part of the editor's screen, in one place, each with how it stands out
// without colours (NO_COLOR): bold or dim, beside the reversing that any coloured background
// gets there.
#pragma once

#include <cstdint>

#include "console/console.h"

struct colours {
    uint8_t text;
    uint8_t background;
    uint8_t mono = MONO_PLAIN;  // mono_emphasis
};

// A text colour alone, over the background already set.
struct text_colour {
    uint8_t text;
    uint8_t mono = MONO_PLAIN;  // mono_emphasis
};

constexpr colours CLEARED_SCREEN{LIGHTGRAY, BLACK, MONO_PLAIN};
constexpr colours TITLE_BAR{YELLOW, BLUE, MONO_BOLD};
constexpr colours STATUS_BAND{YELLOW, BLUE, MONO_BOLD};
constexpr colours STATUS_MESSAGE{LIGHTCYAN, BLUE, MONO_PLAIN};
constexpr colours WINDOW_HEADER{YELLOW, BROWN, MONO_BOLD};
constexpr colours LIST_ROW{WHITE, BLACK, MONO_PLAIN};
constexpr colours LIST_HIGHLIGHT{YELLOW, BLUE, MONO_BOLD};
// Inbuilt teams stand out from custom ones, and empty slots recede.
constexpr text_colour INBUILT_TEAM_TEXT{YELLOW, MONO_BOLD};
constexpr text_colour EMPTY_SLOT_TEXT{LIGHTRED, MONO_DIM};
constexpr colours FIELD_ROW{WHITE, BLACK, MONO_PLAIN};
constexpr colours FIELD_HIGHLIGHT{WHITE, CYAN, MONO_PLAIN};
constexpr colours CLOSING_TEXT{WHITE, BLACK, MONO_PLAIN};

inline void set_colours(colours c) {
    textbackground(c.background);
    textcolor(c.text);
    textmono(c.mono);
}

inline void set_text_colour(text_colour c) {
    textcolor(c.text);
    textmono(c.mono);
}
