// Helpers about the game's files for the end-to-end cases.
#include "e2e/game_files.h"

#include <filesystem>

#include "support/temp_dir.h"

namespace e2e {

std::string padded(const std::string& text, size_t width) {
    size_t cells = 0;
    // A UTF-8 continuation byte has the form 10xxxxxx, so the mask leaves 0x80 and it adds no
    // cell: "é" (C3 A9) counts as one.
    for (char c : text) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return cells >= width ? text : text + std::string(width - cells, ' ');
}

std::string field_text(const bytes& file, size_t at, size_t size) {
    std::string text;
    // The second bound cuts the field short at the end of a truncated file; at past the end gives
    // an empty string.
    for (size_t i = at; i < at + size && i < file.size() && file[i] != 0; ++i) {
        text += static_cast<char>(file[i]);
    }
    return text;
}

std::map<std::string, bytes> game_files(const std::string& dir) {
    std::map<std::string, bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        files[std::filesystem::relative(entry.path(), dir).string()] =
            read_bytes(entry.path().string());
    }
    return files;
}

}  // namespace e2e
