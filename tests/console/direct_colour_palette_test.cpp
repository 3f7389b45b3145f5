// The sixteen colours that a direct-colour terminal is sent, written out as the well-known
// VGA values: blue goes as 0x0001AA, since a direct-colour terminal takes a value below 256 for
// an index into its palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen_model.h"
#include "console/translate.h"
#include "support/table_test.h"

namespace {

struct sent {
    int fg;
    int bg;
    bool operator==(const sent&) const = default;
};

void PrintTo(const sent& s, std::ostream* out) {
    *out << std::hex << "fg 0x" << s.fg << ", bg 0x" << s.bg;
}

sent sent_for(int colour) {
    const uint8_t c = static_cast<uint8_t>(colour);
    return {style_of(c, BLACK, MONO_PLAIN, colour_mode::direct).fg,
            style_of(LIGHTGRAY, c, MONO_PLAIN, colour_mode::direct).bg};
}

TEST(DirectColourPalette, EachConsoleColourGoesAsItsVgaValue) {
    using row = table_row<int, sent>;
    check_table(
        std::vector<row>{
            {0, {0x000000, 0x000000}},   // black
            {1, {0x0001AA, 0x0001AA}},   // blue, 0x0000AA
            {2, {0x00AA00, 0x00AA00}},   // green
            {3, {0x00AAAA, 0x00AAAA}},   // cyan
            {4, {0xAA0000, 0xAA0000}},   // red
            {5, {0xAA00AA, 0xAA00AA}},   // magenta
            {6, {0xAA5500, 0xAA5500}},   // brown
            {7, {0xAAAAAA, 0xAAAAAA}},   // light grey
            {8, {0x555555, 0x555555}},   // dark grey
            {9, {0x5555FF, 0x5555FF}},   // light blue
            {10, {0x55FF55, 0x55FF55}},  // light green
            {11, {0x55FFFF, 0x55FFFF}},  // light cyan
            {12, {0xFF5555, 0xFF5555}},  // light red
            {13, {0xFF55FF, 0xFF55FF}},  // light magenta
            {14, {0xFFFF55, 0xFFFF55}},  // yellow
            {15, {0xFFFFFF, 0xFFFFFF}},  // white
        },
        sent_for);
}

}  // namespace
