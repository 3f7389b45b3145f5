// An xterm's sequences, as its terminfo description gives them, for the frame writer's tests
// and its benchmark: cursor moves with their single steps (return, newline, backspace), the
// sixteen colours and the 256 of the palette, the attributes, line drawing and cursor shapes.
#pragma once

#include <string>

#include "console/frame_writer.h"

inline std::string xterm_csi(int n, char final) {
    return "\x1b[" + std::to_string(n) + final;
}

inline terminal_sequences xterm_sequences() {
    terminal_sequences s;
    s.go_to = [](int row, int col) {
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    };
    s.go_to_column = [](int col) { return xterm_csi(col + 1, 'G'); };
    s.go_to_row = [](int row) { return xterm_csi(row + 1, 'd'); };
    s.move_right = [](int n) { return xterm_csi(n, 'C'); };
    s.erase = [](int n) { return xterm_csi(n, 'X'); };
    s.foreground = [](int c) {
        return c < 8    ? xterm_csi(30 + c, 'm')
               : c < 16 ? xterm_csi(90 + c - 8, 'm')
                        : "\x1b[38;5;" + std::to_string(c) + "m";
    };
    s.background = [](int c) {
        return c < 8    ? xterm_csi(40 + c, 'm')
               : c < 16 ? xterm_csi(100 + c - 8, 'm')
                        : "\x1b[48;5;" + std::to_string(c) + "m";
    };
    // Whole strings: g++ 12 at -O3 warns, falsely, on assigning a one-character literal.
    s.line_start = std::string("\r");
    s.down = std::string("\n");
    s.back = std::string("\b");
    s.clear_to_eol = std::string("\x1b[K");
    s.reset_attributes = std::string("\x1b(B\x1b[m");
    s.bold = std::string("\x1b[1m");
    s.dim = std::string("\x1b[2m");
    s.reverse = std::string("\x1b[7m");
    s.line_drawing_on = std::string("\x1b(0");
    s.line_drawing_off = std::string("\x1b(B");
    s.hide_cursor = std::string("\x1b[?25l");
    s.normal_cursor = std::string("\x1b[?12l\x1b[?25h");
    s.solid_cursor = std::string("\x1b[?12;25h");
    s.erase_uses_background = true;
    s.last_column_safe = true;
    return s;
}
