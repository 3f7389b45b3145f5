// Code page 437, the character set of the game's texts: the glyph of every byte, and the byte
// of a typed character.
#pragma once

#include <cstdint>

// The character each byte shows as. Control bytes have pictures of their own; 0 shows as a
// blank.
extern const char32_t CP437[256];

// The byte of a character, or -1 when code page 437 has no such character. Pictures of control
// bytes are not taken back: typing one gives no control byte.
int cp437_from_unicode(char32_t ch);
