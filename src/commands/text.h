// Names between the game's code page 437 bytes and UTF-8, and records as hex.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"  // append_utf8

// The text of a field (up to its first zero byte or its end) in UTF-8.
std::string field_to_utf8(const char* field, size_t size);

// The code page 437 bytes of a UTF-8 text. False, with the reason, for bytes that are not
// UTF-8 or a character that the code page lacks (control characters included: text entry
// takes none either).
bool utf8_to_cp437(std::string_view text, std::string& bytes, std::string& error);

// The number of characters of a UTF-8 text.
size_t utf8_length(std::string_view text);

// The user's text as a message quotes it: in single quotes, cut after its first 40 characters
// (with "…" after it), so that a huge cell cannot make a huge message.
std::string quoted_input(std::string_view text);
// The same without the quotes, for a value shown as it is.
std::string shortened(std::string_view text);

// Decodes one UTF-8 character at text[at], moving at past it. False for a malformed sequence
// (overlong, a surrogate, beyond U+10FFFF, cut short).
bool next_utf8(std::string_view text, size_t& at, char32_t& ch);

// Bytes as hex digit pairs with a blank between them, which no spreadsheet takes for a number.
std::string to_hex(const void* data, size_t size);
// The bytes of hex digit pairs, blanks allowed anywhere; false unless exactly size bytes.
bool from_hex(std::string_view text, size_t size, std::vector<unsigned char>& bytes,
              std::string& error);
