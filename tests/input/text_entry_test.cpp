// Text entry on the status line: the offered value, the limits, erasing, cancelling.
#include "input/text_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "support/script.h"

namespace {

struct field25 {
    char bytes[25];
    unsigned char after = 0xAA;  // a byte just past the field, that nothing may touch
};

field25 field_of(const std::string& text) {
    field25 field{};
    std::memset(field.bytes, 0x55, sizeof field.bytes);
    std::memcpy(field.bytes, text.data(), std::min(text.size(), sizeof field.bytes));
    if (text.size() < sizeof field.bytes) field.bytes[text.size()] = '\0';
    return field;
}

std::string text_of(const char* field, size_t size) {
    size_t length = strnlen(field, size);
    return std::string(field, length);
}

// Edits a 25-byte field that holds value, with limit 20, typing the keys.
std::string enter_name(const std::string& value, const key_script& typed,
                       std::function<void(int)> on_wait = {}) {
    field25 field = field_of(value);
    script_start(typed, std::move(on_wait));
    str_input("Enter a new player name", field.bytes, 20, sizeof field.bytes);
    EXPECT_EQ(field.after, 0xAA) << "nothing is written past the field";
    return text_of(field.bytes, sizeof field.bytes);
}

TEST(TextEntry, EditsTheOfferedValue) {
    struct Case {
        std::string value;
        std::string keys;
        std::string result;
    };
    const std::string twenty = "abcdefghijklmnopqrst";
    for (const Case& c : {
             Case{"", "Newman<enter>", "Newman"},  // an empty value: nothing offered
             Case{"Moss", "<enter>", "Moss"}, Case{"Moss", "ey<enter>", "Mossey"},
             Case{"Moss", "<bs><bs>rd<enter>", "Mord"},
             Case{"Moss", "<left>t<enter>", "Most"},       // Left erases too
             Case{"Moss", "<bs><bs><bs><bs><enter>", ""},  // erasing everything stores nothing
             Case{"", "<bs><bs>x<enter>", "x"},            // Backspace on an empty input
             Case{"", twenty + "<enter>", twenty.substr(0, 19)},  // at most 19 characters
             Case{"Abc", "<up><down><right>d<enter>", "Abcd"},    // other cursor keys do nothing
         }) {
        EXPECT_EQ(enter_name(c.value, keys(c.keys)), c.result) << c.value << " + " << c.keys;
    }
}

TEST(TextEntry, LongValuesSurviveAnUnchangedEnter) {
    // Names that the game's own files hold can be longer than a typed one.
    for (const std::string& value :
         {std::string("Abcdefghijklmnopqrs"), std::string("Abcdefghijklmnopqrst"),
          std::string("Abcdefghijklmnopqrstuvwxy")}) {
        field25 field = field_of(value);
        field25 before = field;
        script_start(keys("<enter>"));
        str_input("Enter a new player name", field.bytes, 20, sizeof field.bytes);
        EXPECT_EQ(std::memcmp(field.bytes, before.bytes, value.size()), 0) << value;
        if (value.size() < 25) {
            EXPECT_EQ(field.bytes[value.size()], '\0') << value;
        }
        EXPECT_EQ(field.after, 0xAA);
    }
    // A long value can be shortened, but not made longer than it was.
    EXPECT_EQ(enter_name("Abcdefghijklmnopqrstuvwxy", keys("<bs>Z<enter>")),
              "Abcdefghijklmnopqrstuvwx"
              "Z");
    EXPECT_EQ(enter_name("Abcdefghijklmnopqrstuvwxy", keys("ZZ<enter>")),
              "Abcdefghijklmnopqrstuvwxy");
}

TEST(TextEntry, ThreeLetterAbbreviationsSurviveAndTypedOnesHaveTwo) {
    struct Case {
        std::string value;
        std::string keys;
        std::string result;
    };
    for (const Case& c : {Case{"ASH", "<enter>", "ASH"}, Case{"ASH", "<bs>K<enter>", "ASK"},
                          Case{"", "XYZ<enter>", "XY"}, Case{"N", "BC<enter>", "NB"}}) {
        struct {
            char abbr[3];
            unsigned char padding1 = 0x77;
        } team;
        std::memset(team.abbr, 0, sizeof team.abbr);
        std::memcpy(team.abbr, c.value.data(), c.value.size());
        script_start(keys(c.keys));
        str_input("Enter a new team abbreviation", team.abbr, 3, sizeof team.abbr);
        EXPECT_EQ(text_of(team.abbr, 3), c.result) << c.value << " + " << c.keys;
        EXPECT_EQ(team.padding1, 0x77) << "the byte after the abbreviation stays";
    }
}

TEST(TextEntry, EscLeavesTheFieldAsItWas) {
    field25 field = field_of("Moss");
    field25 before = field;
    script_start(keys("<bs><bs>xyz<esc>"));
    str_input("Enter a new player name", field.bytes, 20, sizeof field.bytes);
    EXPECT_EQ(std::memcmp(&field, &before, sizeof field), 0);
    EXPECT_EQ(console_screen().cursor, NOCURSOR);
}

TEST(TextEntry, ControlCharactersAreIgnored) {
    key_script typed{key_char('a'), key_char(1),   key_char(9), key_char(31),
                     key_char(127), key_char('b'), key_enter()};
    EXPECT_EQ(enter_name("", typed), "ab");
}

TEST(TextEntry, CodePageBytesAreText) {
    EXPECT_EQ(enter_name("Andr", {key_char(0x82), key_enter()}), "Andr\x82");
}

TEST(TextEntry, KeysAlreadyWaitingComeBeforeTheOfferedValue) {
    EXPECT_EQ(enter_name("Moss", {during_redraw(key_char('K')), key_enter()}), "KMoss");
}

TEST(TextEntry, PromptAndInputOnTheStatusLineWithTheCursorShown) {
    struct Case {
        std::string prompt;
        int input_column;
    };
    for (const Case& c : {Case{"Enter a new player name", 28}, Case{"Enter a new team name", 26},
                          Case{"Enter a new team abbreviation", 34}}) {
        field25 field = field_of("Ab");
        bool checked = false;
        script_start(keys("<enter>"), [&](int delivered) {
            if (delivered != 0) return;
            checked = true;
            // While the user types: the value stands after the prompt, with the cursor after it.
            EXPECT_EQ(console_screen().cursor, NORMALCURSOR);
            EXPECT_EQ(screen_text(25, 1, c.input_column + 1), "  " + c.prompt + ": Ab");
            EXPECT_EQ(wherex(), c.input_column + 2);
            EXPECT_EQ(wherey(), 25);
        });
        str_input(c.prompt.c_str(), field.bytes, 20, sizeof field.bytes);
        EXPECT_TRUE(checked);
        EXPECT_EQ(console_screen().cursor, NOCURSOR);
        EXPECT_EQ(colours_of(25, 1, 76), colour_run(LIGHTCYAN, BLUE, 76));
        EXPECT_EQ(screen_text(25, c.input_column + 2, 76),
                  std::string(76 - c.input_column - 1, ' '))
            << "the rest of the field is cleared";
    }
}

TEST(TextEntry, BackspaceErasesOnTheScreen) {
    bool checked = false;
    enter_name("Moss", keys("<bs><bs><enter>"), [&](int delivered) {
        if (delivered == 2) {  // after the two Backspaces
            checked = true;
            EXPECT_EQ(screen_text(25, 28, 32), "Mo   ");
            EXPECT_EQ(wherex(), 30);
        }
    });
    EXPECT_TRUE(checked);
}

TEST(TextEntry, OfferedBytesComeBackAsTheyWereWhateverTheyAre) {
    // A name from a file may hold bytes that would be editing keys if typed.
    for (const std::string& value :
         {std::string("AB\rCD"), std::string("AB\bCD"), std::string("AB\aCD"), std::string("A\x1b"),
          std::string("\x7f\x01Z")}) {
        EXPECT_EQ(enter_name(value, keys("<enter>")), value);
    }
    // The user's own keys still edit it.
    EXPECT_EQ(enter_name("AB\rCD", keys("<bs>x<enter>")), "AB\rCx");
}

TEST(TextEntry, AfterEscTheLineShowsTheValueKept) {
    enter_name("Moss", keys("<bs><bs>xyz<esc>"));
    EXPECT_EQ(screen_text(25, 1, 76), "  Enter a new player name: Moss" + std::string(45, ' '));
}

}  // namespace

namespace {
constexpr unsigned char CTRL_U = 21;
constexpr unsigned char CTRL_W = 23;
}  // namespace

TEST(TextEntry, CtrlUErasesTheLineAndCtrlWItsLastWord) {
    struct Case {
        std::string value;
        key_script typed;
        std::string result;
    };
    for (const Case& c : {
             Case{"Quentin Brindle", {key_char(CTRL_U), key_enter()}, ""},
             Case{"Quentin Brindle", keys("\x15Zoe<enter>"), "Zoe"},
             Case{"Quentin Brindle", {key_char(CTRL_W), key_enter()}, "Quentin "},
             // Blanks after the word go with it; twice takes two words.
             Case{"Quentin Brindle  ", {key_char(CTRL_W), key_enter()}, "Quentin "},
             Case{"Ann Bea Cox", {key_char(CTRL_W), key_char(CTRL_W), key_enter()}, "Ann "},
             Case{"Single", {key_char(CTRL_W), key_enter()}, ""},
             // On an empty line both do nothing, and what is typed after them stays.
             Case{"", {key_char(CTRL_W), key_char(CTRL_U), key_char('x'), key_enter()}, "x"},
             // Esc after them still leaves the field as it was.
             Case{"Moss", {key_char(CTRL_U), key_esc()}, "Moss"},
         }) {
        EXPECT_EQ(enter_name(c.value, c.typed), c.result) << c.value;
    }
}

TEST(TextEntry, CtrlWErasesOnTheScreenToo) {
    bool checked = false;
    enter_name("Ann Bea", {key_char(CTRL_W), key_enter()}, [&](int delivered) {
        if (delivered == 1) {
            checked = true;
            // "  Enter a new player name: " takes columns 3-28; the text follows.
            EXPECT_EQ(screen_text(25, 28, 36), "Ann      ");
            EXPECT_EQ(wherex(), 32);
        }
    });
    EXPECT_TRUE(checked);
}

TEST(TextEntry, WhatCannotBeStoredRingsTheBell) {
    struct Case {
        const char* what;
        std::string value;
        key_script typed;
        std::string result;
        int bells;
    };
    const std::string nineteen = "abcdefghijklmnopqrs";
    const scripted_key not_cp437 = key_extended(SCAN_NOT_IN_CP437);
    for (const Case& c : {
             Case{"a character past the limit", nineteen, keys("t<enter>"), nineteen, 1},
             Case{"each of them", nineteen, keys("tuv<enter>"), nineteen, 3},
             Case{"a character that code page 437 lacks", "Zo", {not_cp437, key_enter()}, "Zo", 1},
             Case{"the last character that fits", "abcdefghijklmnopqr", keys("s<enter>"), nineteen,
                  0},
             // The offered value itself never rings, even when longer than the limit.
             Case{"a long offered value", "abcdefghijklmnopqrstuvwx", keys("<enter>"),
                  "abcdefghijklmnopqrstuvwx", 0},
             Case{"other keys that do nothing", "Ab", keys("<up><down>\x01<enter>"), "Ab", 0},
         }) {
        EXPECT_EQ(enter_name(c.value, c.typed), c.result) << c.what;
        EXPECT_EQ(script_bells(), c.bells) << c.what;
    }
}
