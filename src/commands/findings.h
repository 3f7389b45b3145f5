// What crease check looks for in the game's files: layouts, lengths that end inside a record and
// codes outside their ranges; and, as notes, bytes after a text's end that are not zero.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "commands/game.h"

struct finding {
    int file = 0;       // the game file (game.h)
    size_t offset = 0;  // the byte of the file that it is about
    std::string where;  // "slot 3 player 5", "slot 3", or "" for the file as a whole
    std::string what;
    // A note is no damage: bytes after a name's or an abbreviation's zero byte, which the editor
    // and import leave where a name gets shorter, and which the game never reads.
    bool note = false;
};

// Every finding and note in the files that are there, file by file and in offset order.
std::vector<finding> check_game(const game& g);

// One line about a file's layout, for --verbose: "stat.qvd: 5480 bytes, league layout".
std::string layout_line(const game& g, int file);
