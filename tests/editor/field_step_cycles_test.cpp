// Every stepped field walked through its whole cycle, both ways, from the editor's keys to the
// file's byte, against cycles written out here by hand: the values the details window steps
// through, and where a stored value outside them goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/table_test.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t PLAYER_0 = 744;  // player slot 0 of team 0 in the main file

// A field's value in its file byte, the keys that reach the field, and the walk.
struct walk {
    const char* what;
    std::string to_field;
    size_t offset;  // of the field's byte in the main file
    unsigned shift;
    unsigned mask;  // of the field's bits, after the shift
    unsigned start;
    std::string key;  // "<enter>", "+" or "-"
    int steps;
};

void PrintTo(const walk& w, std::ostream* out) {
    *out << w.what << " from " << w.start << " by " << w.key;
}

std::string details(int field) {
    std::string text = "<right><right>";
    for (int i = 0; i < field; ++i) text += "<down>";
    return text;
}

const std::string EMBLEM = "<left><down><down>";

// The field's value after each step of the walk.
std::vector<unsigned> values_after(const walk& w) {
    temp_dir dir;
    mkdir(dir.file("team").c_str(), 0777);
    const std::string path = dir.file("stat.qvd");
    bytes file = league_file({make_team("Northbridge", "NB")}, {{make_player("Ann Other")}});
    file[w.offset] = static_cast<unsigned char>((file[w.offset] & ~(w.mask << w.shift)) |
                                                ((w.start & w.mask) << w.shift));
    write_bytes(path, file);
    std::string steps;
    for (int i = 0; i < w.steps; ++i) steps += w.key;
    const key_script script = keys(w.to_field + steps);
    const int first = static_cast<int>(script.size()) - w.steps;
    std::vector<unsigned> seen;
    run_editor(dir.path(), script, [&](int delivered) {
        if (delivered > first && delivered <= static_cast<int>(script.size()))
            seen.push_back((read_bytes(path)[w.offset] >> w.shift) & w.mask);
    });
    return seen;
}

using row = table_row<walk, std::vector<unsigned>>;

walk player(const char* what, int field, size_t at, unsigned shift, unsigned mask, unsigned start,
            const std::string& key, int steps) {
    return {what, details(field), PLAYER_0 + at, shift, mask, start, key, steps};
}

TEST(FieldStepCycles, EachFieldStepsThroughItsCycleBothWays) {
    const std::vector<row> rows = {
        // Player type, byte 28 bits 1-2: Bowler 0, Batsman 2, All rounder 3; 1 is never made.
        {player("player type", 1, 28, 1, 3, 0, "<enter>", 3), {2, 3, 0}},
        {player("player type", 1, 28, 1, 3, 1, "<enter>", 1), {2}},
        {player("player type", 1, 28, 1, 3, 0, "-", 3), {3, 2, 0}},
        {player("player type", 1, 28, 1, 3, 1, "-", 1), {0}},
        {player("handedness", 2, 28, 3, 1, 0, "<enter>", 2), {1, 0}},
        {player("handedness", 2, 28, 3, 1, 0, "-", 2), {1, 0}},
        {player("fielding position", 3, 25, 0, 255, 0, "<enter>", 13),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}},
        {player("fielding position", 3, 25, 0, 255, 0, "-", 13),
         {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {player("fielding position", 3, 25, 0, 255, 200, "<enter>", 1), {0}},
        {player("fielding position", 3, 25, 0, 255, 200, "-", 1), {12}},
        {player("keeper", 4, 28, 0, 1, 0, "<enter>", 2), {1, 0}},
        {player("keeper", 4, 28, 0, 1, 1, "-", 1), {0}},
        {player("bowling type", 5, 27, 0, 255, 0x42, "<enter>", 6),
         {0x02, 0x10, 0x20, 0x01, 0x00, 0x42}},
        {player("bowling type", 5, 27, 0, 255, 0x42, "-", 6), {0x00, 0x01, 0x20, 0x10, 0x02, 0x42}},
        // 0x06 shows as 0x02's name: on steps past it, back steps to it.
        {player("bowling type", 5, 27, 0, 255, 0x06, "<enter>", 1), {0x10}},
        {player("bowling type", 5, 27, 0, 255, 0x06, "-", 2), {0x02, 0x42}},
        {player("speed", 6, 29, 0, 255, 0, "<enter>", 11), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}},
        {player("speed", 6, 29, 0, 255, 0, "-", 11), {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {player("speed", 6, 29, 0, 255, 11, "+", 1), {0}},
        {player("speed", 6, 29, 0, 255, 11, "-", 1), {10}},
        {player("fielding", 13, 36, 0, 255, 9, "+", 2), {10, 0}},
        {player("fielding", 13, 36, 0, 255, 0, "-", 1), {10}},
        {walk{"team emblem", EMBLEM, 29, 0, 255, 0, "<enter>", 16},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
        {walk{"team emblem", EMBLEM, 29, 0, 255, 0, "-", 16},
         {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {walk{"team emblem", EMBLEM, 29, 0, 255, 16, "<enter>", 1}, {0}},
        {walk{"team emblem", EMBLEM, 29, 0, 255, 16, "-", 1}, {15}},
    };
    check_table(rows, values_after);
}

}  // namespace
