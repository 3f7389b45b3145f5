// The real terminal behind the console.
#pragma once

#include <cstddef>
#include <string>

#include "console/translate.h"  // terminal_text, escaped_text

// Takes over the terminal for the editor's screen. Returns false, with the reason in error,
// when there is no usable terminal.
bool terminal_open(std::string& error);

// Gives the terminal back as it was. With show_last_screen, the lines that the program left on
// its screen are printed after it, on the user's own screen (cleared first on a terminal without
// an alternate screen, where the editor's screen would still stand).
void terminal_close(bool show_last_screen);

// Names what to do when a signal or a closed terminal ends the program in a key wait, once the
// terminal has been given back (and the text being typed, if any, told on standard error) and
// before the program dies of the signal: tell(context) may still write to standard error.
void terminal_on_quit(void (*tell)(void* context), void* context);

// Names what to write on standard error when a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) ends the program, once the terminal has been given back: the text is copied, to be
// written as it is, since nothing can be made in a crash. Give it again whenever it changes.
void terminal_on_crash(const char* text, size_t length);
