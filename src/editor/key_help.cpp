// The keys as `crease --help` lists them, made from the key table as the help overlay is.
#include <algorithm>
#include <string>

#include "editor/editor.h"
#include "screen/key_table.h"

std::string key_help_text() {
    constexpr size_t KEYS_WIDTH = 17;
    std::string text;
    for (const key_help_line& line : key_help_lines()) {
        if (line.keys == nullptr) {
            text += "  ";
            text += line.does;
        } else {
            std::string keys = line.keys;
            keys.resize(std::max(KEYS_WIDTH, keys.size() + 2), ' ');
            text += "    " + keys + line.does;
        }
        text += '\n';
    }
    return text;
}
