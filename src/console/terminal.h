// The real terminal behind the console.
#pragma once

#include <cstddef>
#include <string>

// Takes over the terminal for the editor's screen. Returns false, with the reason in error,
// when there is no usable terminal.
bool terminal_open(std::string& error);

// Gives the terminal back as it was. With show_last_screen, the lines that the program left on
// its screen are printed after it, on the user's own screen.
void terminal_close(bool show_last_screen);

// Names what to do when a signal ends the program, once the terminal has been given back and
// before the program dies of the signal: tell(context) may still write to standard error.
void terminal_on_quit(void (*tell)(void* context), void* context);

// Code page 437 text as the terminal shows it outside the editor: in UTF-8 where the terminal
// has it, otherwise with "?" for every character beyond ASCII. Control bytes become their
// pictures, so nothing in the text acts on the terminal.
std::string terminal_text(const char* bytes, size_t length);
