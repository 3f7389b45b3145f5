// What the end-to-end cases share about the game's files and the editor's first screen.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

using bytes = std::vector<unsigned char>;

// The status line's text once the editor has drawn its first screen.
inline const std::string first_prompt = "Select a team to edit";

// The text followed by blanks up to width cells; every UTF-8 character takes one cell.
std::string padded(const std::string& text, size_t width);

// The bytes of a text field in a file: up to its first zero byte or the end of the field.
std::string field_text(const bytes& file, size_t at, size_t size);

// Every file of the game directory, by its path inside it.
std::map<std::string, bytes> game_files(const std::string& dir);

}  // namespace e2e
