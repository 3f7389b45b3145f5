// Code page 437, the character set of the game's texts: the glyph of every byte, the byte of a
// typed character, and the glyphs as UTF-8.
#pragma once

#include <cstdint>
#include <string>

// The character each byte shows as. Control bytes have pictures of their own; 0 shows as a
// blank.
extern const char32_t CP437[256];

// The byte of a character, or -1 when code page 437 has no such character. Pictures of control
// bytes are not taken back: typing one gives no control byte.
int cp437_from_unicode(char32_t ch);

// Appends a character to a UTF-8 text.
void append_utf8(std::string& out, char32_t ch);
