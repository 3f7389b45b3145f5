// The console's screen model and keyboard buffer.
#include "console/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "console/backend.h"
#include "console/cp437.h"
#include "support/script.h"

namespace {

// Model tests drive the screen through the console calls and then read back cells, colours and
// cursor. Coordinates count from 1, but gotoxy takes the column first, while screen_text,
// screen_cell_at and screen_row take the row first. The last two arguments of screen_text are the
// first and last column, both included.
class ConsoleModel : public ::testing::Test {
   protected:
    // The tests rely on this fresh start: several print or check colours without clearing the
    // screen first.
    void SetUp() override { script_start({}); }
};

TEST_F(ConsoleModel, OutputMovesOneColumnPerCharacterInTheCurrentColours) {
    textcolor(YELLOW);
    textbackground(BLUE);
    gotoxy(10, 5);
    cprintf("ab%d", 7);
    EXPECT_EQ(screen_text(5, 10, 12), "ab7");
    EXPECT_EQ(wherex(), 13);
    EXPECT_EQ(wherey(), 5);
    // Column 11 holds the middle character, 'b', so the colours are checked inside the run.
    EXPECT_EQ(screen_cell_at(5, 11).fg, YELLOW);
    EXPECT_EQ(screen_cell_at(5, 11).bg, BLUE);
    // The cell after the output keeps the cleared screen's colours.
    EXPECT_EQ(screen_cell_at(5, 13).fg, LIGHTGRAY);
    EXPECT_EQ(screen_cell_at(5, 13).bg, BLACK);
}

// From column 79, 'x' and 'y' take columns 79 and 80, 'z' wraps to row 4, column 1, and the cursor
// rests after it in column 2.
TEST_F(ConsoleModel, OutputPastColumn80GoesOnAtColumn1OfTheNextRow) {
    gotoxy(79, 3);
    cprintf("xyz");
    EXPECT_EQ(screen_text(3, 79, 80), "xy");
    EXPECT_EQ(screen_text(4, 1, 1), "z");
    EXPECT_EQ(wherex(), 2);
    EXPECT_EQ(wherey(), 4);
}

// The format pads "top" with 77 blanks, so the text ends exactly in column 80. The cursor moves on
// at once to the next row instead of waiting for another character.
TEST_F(ConsoleModel, FillingRow80OfAnyRowButTheLastScrollsNothing) {
    gotoxy(1, 1);
    cprintf("%80s", "top");
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 2);
    EXPECT_EQ(screen_text(1, 78, 80), "top");
}

// Text of any length comes out whole, also past what one line of the screen holds.
TEST_F(ConsoleModel, OutputOfAnyLengthComesOutWholeAndSaysItsLength) {
    // With the '!' added, 79 fills row 1 exactly, and 255 to 257 lie on both sides of 256. Even
    // 1001 cells stay below the screen's 2000, so nothing scrolls and the position sums hold.
    for (int length : {79, 255, 256, 257, 1000}) {
        SCOPED_TRACE(length);
        clrscr();
        std::string text;
        for (int i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        EXPECT_EQ(cprintf("%s%c", text.c_str(), '!'), length + 1);
        int end = length + 1;  // cells written, from row 1 column 1 on
        EXPECT_EQ(screen_text(1, 1, 26), "abcdefghijklmnopqrstuvwxyz");
        // Cells are numbered from 0 here, so the last one written is end - 1. For length 1000 that
        // is cell 1000: 1000 / 80 + 1 gives row 13 and 1000 % 80 + 1 gives column 41.
        int last_row = (end - 1) / 80 + 1;
        int last_col = (end - 1) % 80 + 1;
        EXPECT_EQ(screen_text(last_row, last_col, last_col), "!");
        int before = end - 2;  // the text's last character
        EXPECT_EQ(screen_text(before / 80 + 1, before % 80 + 1, before % 80 + 1),
                  std::string(1, static_cast<char>('a' + (length - 1) % 26)));
        // The cursor stands one cell past the '!', at cell number end. For length 79 that is cell
        // 80, which is row 2, column 1.
        EXPECT_EQ(wherey(), end / 80 + 1);
        EXPECT_EQ(wherex(), end % 80 + 1);
    }
}

TEST_F(ConsoleModel, OutputPastTheLastCellScrollsTheScreenUpOneRow) {
    gotoxy(1, 1);
    cprintf("first row");
    gotoxy(1, 2);
    cprintf("second row");
    // Blue is set only after both rows are written, so blue found on the bottom row later must
    // come from the scroll or from the text after it.
    textbackground(BLUE);
    gotoxy(80, 25);
    cprintf("ab");
    EXPECT_EQ(screen_text(1, 1, 10), "second row");
    // The 'a' was written in row 25 and lifted by the scroll; 'b' then starts the new bottom row.
    // Column 2, checked below, was never printed to and so shows the scroll's own fill.
    EXPECT_EQ(screen_text(24, 80, 80), "a");
    EXPECT_EQ(screen_text(25, 1, 1), "b");
    EXPECT_EQ(wherex(), 2);
    EXPECT_EQ(wherey(), 25);
    // The new bottom row is blank in the current colours.
    EXPECT_EQ(screen_cell_at(25, 2).ch, ' ');
    EXPECT_EQ(screen_cell_at(25, 2).bg, BLUE);
}

TEST_F(ConsoleModel, CarriageReturnAndLineFeed) {
    gotoxy(20, 10);
    cprintf("abc\rX");
    EXPECT_EQ(screen_text(10, 1, 1), "X");
    EXPECT_EQ(screen_text(10, 20, 22), "abc");
    cprintf("\nY");
    // A line feed goes one row down and keeps the column.
    EXPECT_EQ(screen_text(11, 2, 2), "Y");
    // On the last row the line feed cannot move the cursor down, so the rows move up instead and
    // the X goes from row 10 to row 9.
    gotoxy(5, 25);
    cprintf("\n");
    EXPECT_EQ(wherey(), 25);
    EXPECT_EQ(screen_text(9, 1, 1), "X") << "a line feed on the last row scrolls";
}

TEST_F(ConsoleModel, RawOutputPutsControlBytesInCells) {
    gotoxy(30, 7);
    const char bytes[] = {'A', '\r', '\n', '\b', '\a', 'B'};
    // The length is passed because the array has no terminating zero. Each of the six bytes takes
    // one cell, columns 30 to 35, and none moves the cursor in its own way.
    cputn(bytes, sizeof bytes);
    EXPECT_EQ(screen_text(7, 30, 35), std::string(bytes, sizeof bytes));
    EXPECT_EQ(wherex(), 36);
    EXPECT_EQ(wherey(), 7);
}

// The painters' prints without a format put the cells that cprintf would put for the same
// format, at the end of a row and at the last cell too, where the screen scrolls.
TEST_F(ConsoleModel, UnformattedPrintsPutWhatTheirFormatWould) {
    struct print_case {
        // A null text means that the format takes the number; otherwise it takes the text.
        const char* format;  // with one int or one string, as the print takes it
        int number;
        const char* text;
        // One signature serves all the prints, so each lambda ignores the argument it has no use
        // for. The lambdas capture nothing, which lets them convert to this plain pointer.
        void (*print)(int number, const char* text);
    };
    // A negative width aligns left, as the minus in the format does: 5 at width -4 gives "5" and
    // three blanks. Text wider than its field is not cut, INT_MIN has no positive counterpart in
    // an int, and a negative count of blanks prints nothing.
    const print_case cases[] = {
        {"%2d", 7, nullptr, [](int n, const char*) { cput_int(n, 2); }},
        {"%3d", -7, nullptr, [](int n, const char*) { cput_int(n, 3); }},
        {"%2d", 12345, nullptr, [](int n, const char*) { cput_int(n, 2); }},
        {"%-4d", 5, nullptr, [](int n, const char*) { cput_int(n, -4); }},
        {"%-23d", 0, nullptr, [](int n, const char*) { cput_int(n, -23); }},
        {"%d", INT_MIN, nullptr, [](int n, const char*) { cput_int(n, 0); }},
        {"%-5s", 0, "abc", [](int, const char* t) { cputs_padded(t, 5); }},
        {"%-3s", 0, "longer", [](int, const char* t) { cputs_padded(t, 3); }},
        {"%s", 0, "", [](int, const char* t) { cputs_padded(t, 0); }},
        {"%s", 0, "abc", [](int, const char* t) { cputs(t); }},
        {"%100s", 0, "", [](int, const char*) { cput_blanks(100); }},
        {"%s", 0, "", [](int, const char*) { cput_blanks(-3); }},
    };
    // Column, then row: well inside a row, close enough to the end to wrap, and beside the last
    // cell, where two characters are enough to scroll.
    const int starts[][2] = {{10, 5}, {78, 3}, {79, 25}};
    for (const print_case& c : cases) {
        for (const auto& start : starts) {
            SCOPED_TRACE(std::string(c.format) + " at column " + std::to_string(start[0]) +
                         " of row " + std::to_string(start[1]));
            // Runs one print from the same start state and returns the whole screen as a string,
            // with colours and cursor, so one comparison covers stray changes anywhere.
            auto print = [&](bool formatted) {
                console_reset();
                gotoxy(1, 1);
                // Text in row 1 makes a scroll visible, since it disappears when the screen moves
                // up.
                cprintf("first row");
                textcolor(YELLOW);
                textbackground(BLUE);
                gotoxy(start[0], start[1]);
                if (!formatted) {
                    c.print(c.number, c.text);
                } else if (c.text != nullptr) {
                    cprintf(c.format, c.text);
                } else {
                    cprintf(c.format, c.number);
                }
                std::string shown;
                for (int row = 1; row <= 25; ++row) {
                    shown += screen_row(row) + "\n";
                    for (int col = 1; col <= 80; ++col) {
                        // Each colour number becomes a letter, 0 as 'a' and 1 as 'b', to keep the
                        // dump printable.
                        shown += static_cast<char>('a' + screen_cell_at(row, col).fg);
                        shown += static_cast<char>('a' + screen_cell_at(row, col).bg);
                    }
                }
                return shown + " at " + std::to_string(wherex()) + "," + std::to_string(wherey());
            };
            std::string formatted = print(true);
            EXPECT_EQ(print(false), formatted);
        }
    }
}

TEST_F(ConsoleModel, ClearScreenFillsWithBlanksInTheCurrentColoursAndHomesTheCursor) {
    cprintf("junk");
    textcolor(LIGHTGRAY);
    textbackground(BLUE);
    gotoxy(40, 12);
    clrscr();
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
    // First, middle and last row stand for the whole screen, and column 80 shows that the colour
    // reaches the right edge.
    for (int row : {1, 12, 25}) {
        EXPECT_EQ(screen_row(row), std::string(80, ' '));
        EXPECT_EQ(screen_cell_at(row, 80).bg, BLUE);
    }
}

// A call with one bad coordinate is dropped whole: gotoxy(0, 3) neither clamps the column nor
// takes over row 3.
TEST_F(ConsoleModel, GotoxyOutsideTheScreenIsIgnored) {
    gotoxy(5, 6);
    gotoxy(0, 3);
    gotoxy(81, 3);
    gotoxy(3, 26);
    EXPECT_EQ(wherex(), 5);
    EXPECT_EQ(wherey(), 6);
}

TEST_F(ConsoleModel, CursorShape) {
    EXPECT_EQ(console_screen().cursor, NORMALCURSOR);
    _setcursortype(NOCURSOR);
    EXPECT_EQ(console_screen().cursor, NOCURSOR);
    _setcursortype(NORMALCURSOR);
    EXPECT_EQ(console_screen().cursor, NORMALCURSOR);
}

// Four keys give six codes, since each arrow key takes two getch calls. A caller that reads 0 must
// call again for the scan code.
TEST(ConsoleKeys, ExtendedKeysArriveAsZeroThenTheirCode) {
    script_start({key_up(), key_char('a'), key_enter(), key_down()});
    std::vector<int> codes;
    for (int i = 0; i < 6; ++i) codes.push_back(getch());
    EXPECT_EQ(codes, (std::vector<int>{0, SCAN_UP, 'a', 13, 0, SCAN_DOWN}));
}

TEST(ConsoleKeys, KbhitOnlyWaitsWhenCalledTwiceInARowWithNothingThere) {
    script_start({key_char('x')});
    // A single look finds nothing: the key has not been typed yet.
    EXPECT_EQ(kbhit(), 0);
    // The next look waits for it.
    EXPECT_EQ(kbhit(), 1);
    // kbhit only looks; the key stays in the buffer for getch.
    EXPECT_EQ(getch(), 'x');
}

// Unlike a plain scripted key, one typed during the redraw is already there at the first look.
TEST(ConsoleKeys, KeysTypedDuringTheRedrawAreSeenAtOnce) {
    script_start({during_redraw(key_char('q'))});
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 'q');
}

TEST(ConsoleKeys, StoredKeystrokesComeAfterTheKeysAlreadyTyped) {
    script_start({during_redraw(key_char('a'))});
    EXPECT_EQ(store_key('b', 'b'), 0);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 'b');
}

TEST(ConsoleKeys, TheKeyboardBufferReportsWhenFull) {
    script_start({});
    // Exactly KEY_BUFFER_SIZE keystrokes fit, each accepted with 0. The next one is refused with
    // 1.
    for (size_t i = 0; i < KEY_BUFFER_SIZE; ++i) ASSERT_EQ(store_key('k', 'k'), 0) << i;
    EXPECT_EQ(store_key('k', 'k'), 1);
}

TEST(ConsoleKeys, TheScreenIsShownBeforeEveryWait) {
    script_start({key_char('a'), key_char('b')});
    getch();
    getch();
    EXPECT_EQ(script_shows(), 2);
}

// What a program stopped in the middle of a line input can tell: only text the user changed.
TEST(ConsoleKeys, TheLineBeingTypedIsKnownOnceTheUserHasChangedIt) {
    struct seen {
        bool known;
        std::string text;
    };
    std::vector<seen> at_waits;
    // The callback runs at each wait for a key, before that key arrives, so entry 0 describes the
    // line before 'x' and entry 3 the line before Enter.
    script_start({key_char('x'), key_backspace(), key_backspace(), key_enter()}, [&](int) {
        std::string text;
        bool known = console_entry_in_progress(text);
        at_waits.push_back({known, text});
    });
    // These keystrokes are read from the buffer without a wait, so they add no entry to at_waits.
    store_key('a', 'a');
    store_key('b', 'b');
    // The first byte tells cgets its limit; the text is stored from the third byte on, which is
    // why two bytes are added.
    char buffer[2 + 10] = {10};
    ASSERT_NE(cgets(buffer), nullptr);
    std::string text;
    EXPECT_FALSE(console_entry_in_progress(text)) << "the line is over";
    // Stops the test here on a wrong count, because the lines below index up to entry 3.
    ASSERT_EQ(at_waits.size(), 4u);
    EXPECT_FALSE(at_waits[0].known) << "only the value typed ahead: nothing changed";
    EXPECT_TRUE(at_waits[1].known);
    EXPECT_EQ(at_waits[1].text, "abx");
    // Both backspaces have been handled by then: "abx" became "ab", then "a".
    EXPECT_EQ(at_waits[3].text, "a");
}

// The code page table: the glyphs that matter, and the way back from a typed character.
TEST(CodePage437, Glyphs) {
    struct Case {
        int byte;
        char32_t glyph;
    };
    // Control bytes have glyphs of their own in a cell, except 0x00, which shows as a blank.
    for (const Case& c : {Case{0x00, U' '}, Case{0x07, U'\u2022'}, Case{0x1B, U'\u2190'},
                          Case{0x0D, U'\u266A'}, Case{0x41, U'A'}, Case{0x7F, U'\u2302'},
                          Case{0x82, U'\u00E9'}, Case{0x9C, U'\u00A3'}, Case{0xDB, U'\u2588'},
                          Case{0xC9, U'\u2554'}, Case{0xE1, U'\u00DF'}, Case{0xFF, U'\u00A0'}}) {
        EXPECT_EQ(CP437[c.byte], c.glyph) << "byte " << c.byte;
    }
}

TEST(CodePage437, TypedCharacters) {
    struct Case {
        char32_t typed;
        int byte;
    };
    // The way back is narrower than the table: the left arrow is the glyph of byte 0x1B, yet
    // typing it gives -1, so a typed symbol cannot turn into a control byte. The euro sign has no
    // byte in the code page at all.
    for (const Case& c :
         {Case{U'a', 'a'}, Case{U'~', '~'}, Case{U'\u00E9', 0x82}, Case{U'\u00FC', 0x81},
          Case{U'\u00F1', 0xA4}, Case{U'\u00A3', 0x9C}, Case{U'\u20AC', -1}, Case{U'\u2190', -1},
          Case{U'\u263A', -1}, Case{U'\x1B', -1}, Case{U'\x7F', -1}}) {
        EXPECT_EQ(cp437_from_unicode(c.typed), c.byte) << "U+" << std::hex << int(c.typed);
    }
}

}  // namespace
