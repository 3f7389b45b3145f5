// The keys as the console delivers them: getch gives a character code, or 0 and then the scan
// code of an extended key (a cursor key, a function key).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t KEY_EXTENDED = 0;
constexpr uint8_t KEY_BACKSPACE_CODE = 8;
constexpr uint8_t KEY_ENTER_CODE = 13;
constexpr uint8_t KEY_ESC_CODE = 27;
// Ctrl-L: the terminal repaints itself from the screen; the key goes no further.
constexpr uint8_t KEY_REPAINT_CODE = 12;
// ? shows the help, as F1 does.
constexpr uint8_t KEY_HELP_CODE = '?';

// Typed characters that the editor gives a meaning of their own. They act only as typed
// characters: an extended key with the same code (Ctrl-End is 117, Alt-E 18) does nothing.
constexpr uint8_t KEY_UNDO_CODE = 'u';
constexpr uint8_t KEY_REDO_CODE = 18;  // Ctrl-R
constexpr uint8_t KEY_STEP_BACK_CODE = '-';
constexpr uint8_t KEY_STEP_ON_CODE = '+';
constexpr uint8_t KEY_CHANGES_CODE = 'l';  // the list of this run's saved changes
// Ctrl-Z: the terminal stops the editor (the key is its suspend character); the editor never
// sees it.
constexpr uint8_t KEY_SUSPEND_CODE = 26;
// Text entry's own: Ctrl-U erases the whole line, Ctrl-W its last word.
constexpr uint8_t KEY_CLEAR_TEXT_CODE = 21;
constexpr uint8_t KEY_ERASE_WORD_CODE = 23;

// Scan codes. Those of the extended keys come second, after KEY_EXTENDED; Esc, Backspace and
// Enter carry theirs beside their character codes.
// An Alt key, or a key sequence that the console cannot decode: an extended key that does
// nothing anywhere.
constexpr uint8_t SCAN_UNKNOWN = 0;
constexpr uint8_t SCAN_ESC = 1;
constexpr uint8_t SCAN_BACKSPACE = 14;
constexpr uint8_t SCAN_ENTER = 28;
constexpr uint8_t SCAN_F1 = 59;  // F1-F10 are 59-68
constexpr uint8_t SCAN_F10 = 68;
constexpr uint8_t SCAN_HOME = 71;
constexpr uint8_t SCAN_UP = 72;
constexpr uint8_t SCAN_PGUP = 73;
constexpr uint8_t SCAN_LEFT = 75;
constexpr uint8_t SCAN_RIGHT = 77;
constexpr uint8_t SCAN_END = 79;
constexpr uint8_t SCAN_DOWN = 80;
constexpr uint8_t SCAN_PGDN = 81;
constexpr uint8_t SCAN_INSERT = 82;
constexpr uint8_t SCAN_DELETE = 83;
// A character typed that code page 437 lacks: it has no code to store, so it does nothing but
// ring the bell in text entry. No PC key has this scan code.
constexpr uint8_t SCAN_NOT_IN_CP437 = 255;

// One keystroke in the keyboard buffer: a character code, or 0 with the scan code of an
// extended key.
struct keystroke {
    uint8_t scan;
    uint8_t ch;
};

// How many keystrokes the keyboard buffer holds. More than a DOS keyboard's 15: the whole
// current value of a field is typed ahead for editing (up to 25 bytes of a name), behind any
// keys already waiting, so that Enter on an unchanged value never shortens it.
constexpr size_t KEY_BUFFER_SIZE = 64;
