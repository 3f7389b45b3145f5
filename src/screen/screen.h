// The editor's screen: the frame with its title bar and status line, and the painters of the
// four windows.
#pragma once

#include <cstddef>
#include <cstdint>

// Clears the screen and paints the title bar and the status band; leaves the cursor hidden.
void draw_screen();
// Shows a message in the status line's message field, columns 3-76 of row 25. The cursor stays
// where it was.
void write_status(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The painters. Each draws its whole window. window is 1 when that window has the focus.
void update_team_list(uint8_t selected, uint8_t window);
void update_player_list(uint8_t team, uint8_t selected, uint8_t window);
void update_player_stats(uint8_t team, uint8_t player, uint8_t selected, uint8_t window);
void update_team_stats(uint8_t team, uint8_t selected, uint8_t window);

// Prints the text of a field (up to its first zero byte or its end) and blanks after it up to
// width columns. Every byte fills one cell: a name's bytes are never console control.
void print_text(const char* field, size_t size, int width);
