// The cells of a team or player record, as text and back.
#include "commands/codes.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "commands/columns.h"
#include "commands/text.h"

namespace {

// Turns the fields of team and player records into cell text and back, choosing the field by its
// column number. The apply functions check a text in full before they store anything, so a refused
// cell leaves the record as it was; the same and copy functions work on the fields directly,
// without text. Number cells go through whole_number, whose negative results say why a text is no
// byte value. The skill columns have no case of their own: the default branches reach them by
// their distance from the speed member.
const char* const KEEPER_WORDS[2] = {"No", "Yes"};
// Both word tables are indexed by the flag itself when a cell is written, and apply_flag reads
// this one back by the same index, so the order of the words is the meaning of the bit.
const char* const HANDEDNESS_WORDS[2] = {"Right", "Left"};

// The skill columns must be numbered in the order of the record's bytes from speed on: FIRST_SKILL
// gives speed itself, FIRST_SKILL + 2 the byte two places after it. The column is not checked
// here, so callers test it against FIRST_SKILL and END_SKILLS first.
unsigned char* skill_of(PLAYER_STRUCT& player, int column) {
    return reinterpret_cast<unsigned char*>(&player) + offsetof(PLAYER_STRUCT, speed) +
           (column - FIRST_SKILL);
}

uint8_t skill_of(const PLAYER_STRUCT& player, int column) {
    return reinterpret_cast<const unsigned char*>(
        &player)[offsetof(PLAYER_STRUCT, speed) + static_cast<size_t>(column - FIRST_SKILL)];
}

// The result is a view into the caller's text and is valid only as long as that text is. Only
// spaces and tabs are cut; a line break stays.
std::string_view trimmed(std::string_view text) {
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string_view::npos) return "";
    size_t to = text.find_last_not_of(" \t");
    return text.substr(from, to - from + 1);
}

// The lengths are compared first because strncasecmp looks at a.size() bytes only: without that
// test "Bat" would match "Batsman". It also keeps the comparison inside the view, which need not
// end in a zero byte.
bool same_word(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The digits at the front of text, from at on.
std::string_view digits_at(std::string_view text, size_t& at) {
    // The caller's position moves past the digits. With no digit there it stays put and the result
    // is empty, which whole_number takes as a malformed number.
    size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return text.substr(start, at - start);
}

}  // namespace

// The text is first split into sign, whole part, fraction and exponent, and the value is then
// built from the digits themselves. No floating-point number is made, so a long row of digits
// neither rounds nor overflows.
int whole_number(std::string_view text) {
    std::string_view t = trimmed(text);
    size_t at = 0;
    bool negative = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) negative = t[at++] == '-';
    std::string_view whole = digits_at(t, at);
    // A digit is needed before the point, so ".5" is refused; the same test on the fraction
    // refuses "5.".
    if (whole.empty()) return NOT_A_NUMBER;
    std::string_view fraction;
    if (at < t.size() && t[at] == '.') {
        ++at;
        fraction = digits_at(t, at);
        if (fraction.empty()) return NOT_A_NUMBER;
    }
    // The exponent only needs to be known up to where any digit would leave a byte's range.
    constexpr long EXPONENT_BOUND = 1'000'000;
    long exponent = 0;
    if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
        ++at;
        bool below = false;
        if (at < t.size() && (t[at] == '+' || t[at] == '-')) below = t[at++] == '-';
        std::string_view digits = digits_at(t, at);
        if (digits.empty()) return NOT_A_NUMBER;
        // The cap is applied at each digit, so the product never passes 10,000,009 however many
        // digits the exponent has.
        for (char c : digits) exponent = std::min(EXPONENT_BOUND, exponent * 10 + (c - '0'));
        if (below) exponent = -exponent;
    }
    // Whatever is left over makes the whole text no number, such as the "x" of "7x" or the second
    // number of "7 8".
    if (at != t.size()) return NOT_A_NUMBER;

    // The number is the digits of whole and fraction, the point moved by the exponent.
    size_t count = whole.size() + fraction.size();
    // Reads both parts as one row of digits: in "12.5", digit(2) is the "5".
    auto digit = [&](size_t i) { return i < whole.size() ? whole[i] : fraction[i - whole.size()]; };
    size_t first = 0;
    while (first < count && digit(first) == '0') ++first;
    if (first == count) return 0;  // "0", "-0", "0.000e9"
    // A digit other than zero is known to exist here, since a row of zeros has returned above; the
    // loop that drops trailing zeros relies on it to stop.
    size_t last = count;
    while (digit(last - 1) == '0') --last;
    // The significant digits first..last, then `zeros` zeros; a negative count is a fraction.
    long zeros = static_cast<long>(count - last) + exponent - static_cast<long>(fraction.size());
    // For "1.2e2" the digits are 12 and zeros is 0 + 2 - 1 = 1, which gives 120. For "7.00" it is
    // 2 + 0 - 2 = 0, which gives 7. For "7.5" it is 0 + 0 - 1 = -1, so a fraction is left.
    if (zeros < 0) return NOT_WHOLE;
    // More than three digits cannot be a byte, and stopping here keeps value below 1000 and the
    // loop over zeros short, even for "1e999999". Zero has returned already, so a minus sign here
    // means a number below 0.
    if (negative || static_cast<long>(last - first) + zeros > 3) return OUT_OF_RANGE;
    int value = 0;
    for (size_t i = first; i < last; ++i) value = value * 10 + (digit(i) - '0');
    for (long i = 0; i < zeros; ++i) value *= 10;
    return value > 255 ? OUT_OF_RANGE : value;
}

namespace {

// A number cell: the record's own value is kept whatever it is; another must be 0 to most.
bool apply_number(uint8_t& member, const std::string& text, uint8_t most, std::string& error) {
    int value = whole_number(text);
    // The record's own number passes before the range is looked at: a skill of 200 is accepted as
    // "200" though most is 10. The negative results can't match, as member is unsigned.
    if (value == member) return true;
    if (value == NOT_A_NUMBER) {
        error = quoted_input(text) + " is not a number";
    } else if (value == NOT_WHOLE) {
        // Both special results are tested before the range, because they are negative and would
        // otherwise be told as out of range.
        error = quoted_input(text) + " is not a whole number";
    } else if (value < 0 || value > most) {
        error = shortened(trimmed(text)) + " is out of range (0-" + std::to_string(most) + ")";
    } else {
        member = static_cast<uint8_t>(value);
        return true;
    }
    return false;
}

// A text field: the same text keeps every byte of the field; a new one is stored as text entry
// stores it, followed by a zero byte unless it fills the field, the rest of the field as it was.
bool apply_text(char* field, size_t size, size_t most, const std::string& text,
                std::string& error) {
    // This comes before the conversion and the length test, so a name already in the record passes
    // even when it is longer than text entry allows.
    if (text == field_to_utf8(field, size)) return true;
    std::string bytes;
    if (!utf8_to_cp437(text, bytes, error)) return false;
    // The length is counted after the conversion, where each character is one byte: "é" is two
    // bytes in UTF-8 but counts as one here.
    if (bytes.size() > most) {
        error = quoted_input(text) + " has " + std::to_string(bytes.size()) +
                " characters; the editor takes at most " + std::to_string(most);
        return false;
    }
    // Nothing but most bounds this copy, so most must not be larger than size. Storing "Lee" over
    // "Smith" writes four bytes with the zero and leaves the old "h" behind it.
    std::memcpy(field, bytes.data(), bytes.size());
    if (bytes.size() < size) field[bytes.size()] = '\0';
    return true;
}

// Lists the words for a message: "Bowler, Batsman or All rounder".
template <typename Words>
std::string word_list(const Words& words) {
    std::string out;
    size_t count = std::size(words);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += i + 1 == count ? " or " : ", ";
        out += words[i];
    }
    return out;
}

bool apply_fielding_pos(PLAYER_STRUCT& player, const std::string& text, std::string& error) {
    std::string_view t = trimmed(text);
    for (uint8_t pos = 0; pos < FIELDING_POS_COUNT; ++pos) {
        if (same_word(t, FIELDING_POS[pos])) {
            player.fielding_pos = pos;
            return true;
        }
    }
    // Only a text that is no number at all gets the list of names. "1.5" or "99" goes on to
    // apply_number, which keeps the record's own value and otherwise names the exact reason.
    if (whole_number(t) == NOT_A_NUMBER) {
        error = quoted_input(text) + " is not a fielding position (" + word_list(FIELDING_POS) +
                ", or 0-12)";
        return false;
    }
    return apply_number(player.fielding_pos, text, FIELDING_POS_COUNT - 1, error);
}

bool apply_bowling_type(PLAYER_STRUCT& player, const std::string& text, std::string& error) {
    std::string_view t = trimmed(text);
    // The record's own type is compared first, so the word that player_cell wrote for a code
    // outside BOWLING_CODES comes back without changing the byte.
    if (same_word(t, bowl_type(player.bowler_type))) return true;
    for (uint8_t code : BOWLING_CODES) {
        if (same_word(t, bowl_type(code))) {
            player.bowler_type = code;
            return true;
        }
    }
    // A text that is no byte value gives a negative number, which equals no code, so it ends at
    // the message below. "66" equals 0x42 and is stored as that code.
    int value = whole_number(t);
    if (value == player.bowler_type) return true;
    for (uint8_t code : BOWLING_CODES) {
        if (value == code) {
            player.bowler_type = code;
            return true;
        }
    }
    error = quoted_input(text) +
            " is not a bowling type (Speed, Fast, Leg Spin, Off Spin, Medium, All Round Spin, "
            "or the codes 66, 2, 16, 32, 1, 0)";
    return false;
}

// Only the codes that the editor's steps store are taken, but for the record's own.
bool apply_player_type(PLAYER_STRUCT& player, const std::string& text, std::string& error) {
    std::string_view t = trimmed(text);
    if (same_word(t, player_type(player.player_type))) return true;
    int value = whole_number(t);
    // A code outside the list is taken only when the record already holds it: "1" is refused
    // unless player_type is 1.
    if (value == player.player_type) return true;
    for (uint8_t code : PLAYER_TYPE_CODES) {
        if (same_word(t, player_type(code)) || value == code) {
            // The listed codes 0, 2 and 3 fit in two bits, so the mask changes none of them.
            player.player_type = code & 3u;
            return true;
        }
    }
    error = quoted_input(text) +
            " is not a player type (Bowler, Batsman, All rounder, or the codes 0, 2, 3)";
    return false;
}

// A one-bit field named by two words, or 0 and 1.
bool apply_flag(unsigned& bit, const char* const words[2], const std::string& text,
                const char* what, std::string& error) {
    std::string_view t = trimmed(text);
    for (unsigned value = 0; value < 2; ++value) {
        // The number goes through whole_number, so "1.0" and "01" are taken as 1 as well.
        if (same_word(t, words[value]) || whole_number(t) == static_cast<int>(value)) {
            bit = value;
            return true;
        }
    }
    error =
        quoted_input(text) + " is not " + what + " (" + words[0] + ", " + words[1] + ", 0 or 1)";
    return false;
}

// The keeper flag, as spreadsheets and pandas write a yes or a no too: Yes, Y, True or 1; No,
// N, False or 0, in any case.
bool apply_keeper(PLAYER_STRUCT& player, const std::string& text, std::string& error) {
    // The row number is the flag's value, so the words for no must stay in row 0.
    static const char* const WORDS[2][3] = {{"No", "N", "False"}, {"Yes", "Y", "True"}};
    std::string_view t = trimmed(text);
    for (unsigned value = 0; value < 2; ++value) {
        for (const char* word : WORDS[value]) {
            if (same_word(t, word) || whole_number(t) == static_cast<int>(value)) {
                player.keeper = value & 1u;
                return true;
            }
        }
    }
    error = quoted_input(text) + " is not a keeper flag (Yes, No, Y, N, True, False, 1 or 0)";
    return false;
}

// Whether two text fields hold the same text, up to a zero byte or the field's end.
bool same_text(const char* a, const char* b, size_t size) {
    // What follows the zero byte is left out of the comparison: two fields that both read "Lee"
    // are the same even if one still has bytes of a longer name behind it.
    size_t length = field_length(a, size);
    return length == field_length(b, size) && std::memcmp(a, b, length) == 0;
}

void copy_text(char* to, const char* from, size_t size) {
    size_t length = field_length(from, size);
    // A text of 3 bytes copies 4, so that its zero byte ends the text in the target. A text that
    // fills the field has no zero byte, and exactly size bytes are copied.
    std::memcpy(to, from, length < size ? length + 1 : size);
}

}  // namespace

std::string team_cell(const TEAM_STRUCT& team, int column) {
    switch (column) {
        case COL_TEAM_NAME: return field_to_utf8(team.name, sizeof team.name);
        case COL_TEAM_ABBR: return field_to_utf8(team.abbr, sizeof team.abbr);
        case COL_TEAM_EMBLEM: return std::to_string(team.emblem);
        case COL_TEAM_RAW: return to_hex(&team, sizeof team);
        default: return "";
    }
}

std::string player_cell(const PLAYER_STRUCT& player, int column) {
    switch (column) {
        case COL_NAME: return field_to_utf8(player.name, sizeof player.name);
        case COL_PLAYER_TYPE: return player_type(player.player_type);
        case COL_HANDEDNESS: return HANDEDNESS_WORDS[player.handedness];
        case COL_FIELDING_POS:
            // The test keeps the index inside the name table. A position beyond it is written as
            // its number, which apply_fielding_pos accepts back for the same record.
            if (player.fielding_pos < FIELDING_POS_COUNT) return FIELDING_POS[player.fielding_pos];
            return std::to_string(player.fielding_pos);
        case COL_KEEPER: return KEEPER_WORDS[player.keeper];
        case COL_BOWLING_TYPE: return bowl_type(player.bowler_type);
        case COL_RAW: return to_hex(&player, sizeof player);
        default:
            if (column >= FIRST_SKILL && column < END_SKILLS)
                return std::to_string(skill_of(player, column));
            return "";
    }
}

bool apply_team_cell(TEAM_STRUCT& team, int column, const std::string& text, std::string& error) {
    switch (column) {
        case COL_TEAM_NAME: return apply_text(team.name, sizeof team.name, NAME_MOST, text, error);
        case COL_TEAM_ABBR: return apply_text(team.abbr, sizeof team.abbr, ABBR_MOST, text, error);
        case COL_TEAM_EMBLEM: return apply_number(team.emblem, text, MAX_EMBLEM, error);
        // Columns without a case here, the raw one among them, are accepted and change nothing.
        default: return true;
    }
}

bool apply_player_cell(PLAYER_STRUCT& player, int column, const std::string& text,
                       std::string& error) {
    unsigned bit;
    switch (column) {
        case COL_NAME: return apply_text(player.name, sizeof player.name, NAME_MOST, text, error);
        case COL_PLAYER_TYPE: return apply_player_type(player, text, error);
        case COL_HANDEDNESS:
            // The flag goes through a plain unsigned because a reference can't be bound to a
            // bit-field; it is written back only after the text was accepted.
            bit = player.handedness;
            if (!apply_flag(bit, HANDEDNESS_WORDS, text, "a handedness", error)) return false;
            player.handedness = bit & 1u;
            return true;
        case COL_FIELDING_POS: return apply_fielding_pos(player, text, error);
        case COL_KEEPER: return apply_keeper(player, text, error);
        case COL_BOWLING_TYPE: return apply_bowling_type(player, text, error);
        default:
            // The range test must come before skill_of, which would otherwise point at a byte that
            // is no skill.
            if (column >= FIRST_SKILL && column < END_SKILLS)
                return apply_number(*skill_of(player, column), text, MAX_SKILL, error);
            return true;
    }
}

bool same_team_field(const TEAM_STRUCT& a, const TEAM_STRUCT& b, int column) {
    switch (column) {
        case COL_TEAM_NAME: return same_text(a.name, b.name, sizeof a.name);
        case COL_TEAM_ABBR: return same_text(a.abbr, b.abbr, sizeof a.abbr);
        case COL_TEAM_EMBLEM: return a.emblem == b.emblem;
        // Any other column, such as the raw one, compares the whole record, including the bytes
        // behind the zero byte of a name.
        default: return std::memcmp(&a, &b, sizeof a) == 0;
    }
}

bool same_player_field(const PLAYER_STRUCT& a, const PLAYER_STRUCT& b, int column) {
    switch (column) {
        case COL_NAME: return same_text(a.name, b.name, sizeof a.name);
        case COL_PLAYER_TYPE: return a.player_type == b.player_type;
        case COL_HANDEDNESS: return a.handedness == b.handedness;
        case COL_FIELDING_POS: return a.fielding_pos == b.fielding_pos;
        case COL_KEEPER: return a.keeper == b.keeper;
        case COL_BOWLING_TYPE: return a.bowler_type == b.bowler_type;
        default:
            if (column >= FIRST_SKILL && column < END_SKILLS)
                return skill_of(a, column) == skill_of(b, column);
            // As with teams, a column that names no single field compares every byte of the
            // record.
            return std::memcmp(&a, &b, sizeof a) == 0;
    }
}

void copy_team_field(TEAM_STRUCT& to, const TEAM_STRUCT& from, int column) {
    switch (column) {
        case COL_TEAM_NAME: copy_text(to.name, from.name, sizeof to.name); break;
        case COL_TEAM_ABBR: copy_text(to.abbr, from.abbr, sizeof to.abbr); break;
        case COL_TEAM_EMBLEM: to.emblem = from.emblem; break;
        // A column without a field of its own replaces the whole record, so a caller that wants
        // one field changed must pass that field's column.
        default: to = from;
    }
}

void copy_player_field(PLAYER_STRUCT& to, const PLAYER_STRUCT& from, int column) {
    switch (column) {
        case COL_NAME: copy_text(to.name, from.name, sizeof to.name); break;
        case COL_PLAYER_TYPE: to.player_type = from.player_type; break;
        case COL_HANDEDNESS: to.handedness = from.handedness; break;
        case COL_FIELDING_POS: to.fielding_pos = from.fielding_pos; break;
        case COL_KEEPER: to.keeper = from.keeper; break;
        case COL_BOWLING_TYPE: to.bowler_type = from.bowler_type; break;
        default:
            // Without this test a skill column would fall to the branch below and overwrite the
            // whole player.
            if (column >= FIRST_SKILL && column < END_SKILLS)
                *skill_of(to, column) = skill_of(from, column);
            else
                to = from;
    }
}
