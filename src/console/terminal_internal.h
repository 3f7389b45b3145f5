// What the terminal's job files (terminal_*.cpp, terminfo.cpp) call of each other. It includes
// no terminfo header, so that the jobs that need none (the signals, the input) stay free of it.
#pragma once

#include <termios.h>

#include <string>

#include "console/frame_writer.h"
#include "console/screen_model.h"
#include "console/translate.h"

// The session (terminal_session.cpp): the terminal taken over, its modes, and giving it back.

// Whether the editor holds the terminal: between terminal_open and terminal_close.
bool session_active();
// Leaves the terminal as the shell had it (attributes, cursor, modes, the user's screen), for a
// stop; session_take_again takes it back as the editor had it, with the next repaint.
void session_hand_back();
void session_take_again();

// The signals (terminal_signals.cpp): quitting, crashing, stopping and resizing.

// Installs the handlers; saved_modes, when given, are what a crash puts back.
void signals_install(const termios* saved_modes);
// What a crash writes to the terminal to give it back; empty once it has been given back.
void crash_restore_set(const std::string& sequence);
// A signal to quit came: gives the terminal back, tells what is unsaved, and ends the program
// as that signal ends one. Returns when none came.
void quit_if_signalled();
// The terminal has gone, with or without a hangup signal: ends the program as a hangup would.
[[noreturn]] void terminal_gone();
// Ctrl-Z came: stops with the terminal given back, and takes it again when continued.
void suspend_if_asked();
// True once after each change of the terminal's size.
bool resize_asked();

// The display (terminal_display.cpp): frames, the size notice and resizing.

// Prepares what the frames are made of, and shows the screen (or the notice) on the whole
// terminal.
void display_start(bool utf8, colour_mode colours);
// Writes all of the bytes to the terminal, in one write unless it takes them in parts; stops
// quietly where the terminal has gone.
void terminal_write(const std::string& bytes);
// The next clear of the screen takes the terminal over first (terminfo_take_over, for the size
// the display has measured), in the same write.
void display_take_over(bool colour);
// The number of rows of the terminal as the display last measured it.
int display_rows();
// Shows the screen again on the whole terminal, cleared first.
void display_repaint();
// Takes the terminal's new size and repaints in it.
void display_resize();
// Whether the terminal is too small for the screen, and the notice shows.
bool display_too_small();
// Leaves the terminal's attributes reset and the normal cursor, for other output.
void display_end_frames();
// The screen as last shown, or null before the first.
const screen_model* display_last_screen();

// The input (terminal_input.cpp): key bytes to keystrokes.

// A fresh decoder, with the escape delay that ESCDELAY gives.
void input_start();

// The terminal's description (terminfo.cpp).

// Whether the description just read (setupterm) can be used, before the terminal has been sent
// anything: empty when it can, else what is wrong with it, to follow its name.
std::string terminfo_refusal();
// Takes every capability from the description that has been read.
void terminfo_load();
// Whether the frames' colours, RGB values, go out as SGR 38;2 and 48;2 rather than through the
// description's setaf and setab (which would read them as indexes).
void terminfo_colours_as_rgb(bool rgb);
// The frame writer's sequences; without colour, none to set colours.
terminal_sequences terminfo_sequences(bool colour);
// The character that draws a line (named as acsc names it), and whether it is in the
// line-drawing set: where the terminal has none, the usual stand-in (+, |, -, :, #).
bool terminfo_line_character(char line, char& shown);
// What puts the terminal back after a crash: attributes off, the normal cursor, the user's
// screen.
std::string terminfo_crash_restore();
// Whether the terminal has an alternate screen, which keeps the user's screen as it was.
bool terminfo_has_alternate_screen();
// The sequence that clears the screen, without padding.
std::string terminfo_clear();
// What leaves the screen of so many rows blank in the terminal's own colours: attributes off,
// then a clear (or what clears where the description has no clear).
std::string terminfo_blank_screen(int rows);
// Whether the terminal shows colours (a number of them, and sequences to set them), and how many:
// none where it does not.
bool terminfo_has_colours();
int terminfo_colour_count();
// The terminal's size as the kernel tells it, or else as its description gives it.
void terminfo_screen_size(int& rows, int& cols);
// What goes to a terminal of so many rows when the editor takes it over, before its first clear:
// its line drawing enabled, the alternate screen where there is one, the scroll region the whole
// screen, attributes, insert mode and margin reset, and with colour the default colours.
std::string terminfo_take_over(bool colour, int rows);
// What gives it back: the normal cursor on the last row, the user's screen, the keypad as the
// shell had it.
std::string terminfo_give_back(int rows);
// The sequence that rings the bell (bel), or flashes the screen where there is no bell; empty
// where there is neither.
std::string terminfo_bell();
