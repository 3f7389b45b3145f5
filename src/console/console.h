// The text console the editor draws on and reads keys from: an 80 x 25 screen of coloured
// cells, a cursor, and a keyboard buffer, in the manner of the DOS console services.
#pragma once

#include <cstddef>

#include "console/keys.h"
#include "console/screen_model.h"

// Screen output.
void _setcursortype(int shape);
// A new text colour also sets the monochrome emphasis back to plain; textmono, after it, sets
// the emphasis of the cells written from then on (a mono_emphasis).
void textcolor(int colour);
void textbackground(int colour);
void textmono(int emphasis);
void clrscr();
void gotoxy(int x, int y);
int wherex();
int wherey();
// Formatted output at the cursor. A carriage return moves to column 1 of the row, a line feed
// one row down; every other byte fills one cell.
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints the bytes as they are: every byte, control bytes included, fills one cell.
void cputn(const char* text, size_t length);
void putch(int ch);
// Prints the text as cputn does, up to its zero byte.
void cputs(const char* text);
// What the painters print without a format: text and blanks after it up to width cells (none
// past a longer text), as "%-*s" would; count blanks; a number in width cells, blanks before it,
// or after it where width is negative, as "%*d" would.
void cputs_padded(const char* text, int width);
void cput_blanks(int count);
void cput_int(int value, int width);
// Rings the terminal's bell, with the next frame.
void bell();

// Keyboard.
int kbhit();
int getch();
// Adds a keystroke at the end of the keyboard buffer, behind every key already typed.
// Returns 0 when it was stored, 1 when the buffer is full. A keystroke whose scan code is its
// character is text typed ahead: the line input takes it as a character, whatever the byte.
int store_key(uint8_t scan, uint8_t ch);
// When the key that getch last gave came, in milliseconds of the display's clock (which runs
// only while the console waits for keys): the gap between two keys, never the time of day.
long long key_time_ms();
// Line input. buffer[0] holds the most characters that may be typed, plus one; the line is read
// into buffer + 2 and ends in a zero byte, and buffer[1] receives its length. Enter ends the
// line, Backspace and Left erase, other extended keys and control keys are ignored, and
// characters past the limit are dropped. Returns buffer + 2, or nullptr when Esc cancelled the
// entry.
char* cgets(char* buffer);
// The next cgets reads a line that changes nothing, a search: when the editor must stop in the
// middle of it, the text is not told as unsaved.
void next_entry_not_an_edit();

// For the terminal and for tests: the screen as it stands, and a fresh console.
const screen_model& console_screen();
void console_reset();
