// The cells of a team or player record, as text and back.
#include "commands/codes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "commands/columns.h"
#include "commands/text.h"

namespace {

// The codes that the editor stores for each player type: Bowler, Batsman, All rounder.
constexpr uint8_t PLAYER_TYPE_CODES[] = {0, 2, 3};

const char* const KEEPER_WORDS[2] = {"No", "Yes"};
const char* const HANDEDNESS_WORDS[2] = {"Right", "Left"};

unsigned char* skill_of(PLAYER_STRUCT& player, int column) {
    return reinterpret_cast<unsigned char*>(&player) + offsetof(PLAYER_STRUCT, speed) +
           (column - FIRST_SKILL);
}

uint8_t skill_of(const PLAYER_STRUCT& player, int column) {
    return reinterpret_cast<const unsigned char*>(
        &player)[offsetof(PLAYER_STRUCT, speed) + static_cast<size_t>(column - FIRST_SKILL)];
}

std::string trimmed(const std::string& text) {
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    size_t to = text.find_last_not_of(" \t");
    return text.substr(from, to - from + 1);
}

bool same_word(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

int whole_number(const std::string& text) {
    std::string t = trimmed(text);
    // A fraction of zeros, as a spreadsheet column formatted with decimals saves a whole number.
    size_t point = t.find('.');
    if (point != std::string::npos && point > 0 && point + 1 < t.size() &&
        t.find_first_not_of('0', point + 1) == std::string::npos)
        t.erase(point);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return -1;
    size_t first = t.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    if (t.size() - first > 3) return -2;
    int value = std::stoi(t.substr(first));
    return value > 255 ? -2 : value;
}

namespace {

int number_of(const std::string& text) {
    return whole_number(text);
}

// A number cell: the record's own value is kept whatever it is; another must be 0 to most.
bool apply_number(uint8_t& member, const std::string& text, uint8_t most, std::string& error) {
    int value = number_of(text);
    if (value == -1) {
        std::string t = trimmed(text);
        char* end = nullptr;
        double number = t.empty() ? 0 : std::strtod(t.c_str(), &end);
        bool numeric = !t.empty() && *end == '\0' && t.find_first_of("xXnN") == std::string::npos;
        // std::trunc, not a cast: a number beyond long long's range has no cast.
        if (numeric && number != std::trunc(number))
            error = "'" + text + "' is not a whole number";
        else if (numeric)
            error = t + " is out of range (0-" + std::to_string(most) + ")";
        else
            error = "'" + text + "' is not a number";
        return false;
    }
    if (value == member) return true;
    if (value < 0 || value > most) {
        error = trimmed(text) + " is out of range (0-" + std::to_string(most) + ")";
        return false;
    }
    member = static_cast<uint8_t>(value);
    return true;
}

// A text field: the same text keeps every byte of the field; a new one is stored as text entry
// stores it, followed by a zero byte unless it fills the field, the rest of the field as it was.
bool apply_text(char* field, size_t size, size_t most, const std::string& text,
                std::string& error) {
    if (text == field_to_utf8(field, size)) return true;
    std::string bytes;
    if (!utf8_to_cp437(text, bytes, error)) return false;
    if (bytes.size() > most) {
        error = "'" + text + "' has " + std::to_string(bytes.size()) +
                " characters; the editor takes at most " + std::to_string(most);
        return false;
    }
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
    std::string t = trimmed(text);
    for (uint8_t pos = 0; pos < FIELDING_POS_COUNT; ++pos) {
        if (same_word(t, FIELDING_POS[pos])) {
            player.fielding_pos = pos;
            return true;
        }
    }
    if (number_of(t) == -1) {
        error =
            "'" + text + "' is not a fielding position (" + word_list(FIELDING_POS) + ", or 0-12)";
        return false;
    }
    return apply_number(player.fielding_pos, t, FIELDING_POS_COUNT - 1, error);
}

bool apply_bowling_type(PLAYER_STRUCT& player, const std::string& text, std::string& error) {
    std::string t = trimmed(text);
    if (same_word(t, bowl_type(player.bowler_type))) return true;
    for (uint8_t code : BOWLING_CODES) {
        if (same_word(t, bowl_type(code))) {
            player.bowler_type = code;
            return true;
        }
    }
    int value = number_of(t);
    if (value == player.bowler_type) return true;
    for (uint8_t code : BOWLING_CODES) {
        if (value == code) {
            player.bowler_type = code;
            return true;
        }
    }
    error = "'" + text +
            "' is not a bowling type (Speed, Fast, Leg Spin, Off Spin, Medium, All Round Spin, "
            "or the codes 66, 2, 16, 32, 1, 0)";
    return false;
}

bool apply_player_type(PLAYER_STRUCT& player, const std::string& text, std::string& error) {
    std::string t = trimmed(text);
    if (same_word(t, player_type(player.player_type))) return true;
    for (uint8_t code : PLAYER_TYPE_CODES) {
        if (same_word(t, player_type(code))) {
            player.player_type = code & 3u;
            return true;
        }
    }
    int value = number_of(t);
    if (value < 0 || value > 3) {
        error = "'" + text + "' is not a player type (Bowler, Batsman, All rounder, or 0-3)";
        return false;
    }
    player.player_type = static_cast<unsigned>(value) & 3u;
    return true;
}

// A one-bit field named by two words, or 0 and 1.
bool apply_flag(unsigned& bit, const char* const words[2], const std::string& text,
                const char* what, std::string& error) {
    std::string t = trimmed(text);
    for (unsigned value = 0; value < 2; ++value) {
        if (same_word(t, words[value]) || number_of(t) == static_cast<int>(value)) {
            bit = value;
            return true;
        }
    }
    error = "'" + text + "' is not " + what + " (" + words[0] + ", " + words[1] + ", 0 or 1)";
    return false;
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
            bit = player.handedness;
            if (!apply_flag(bit, HANDEDNESS_WORDS, text, "a handedness", error)) return false;
            player.handedness = bit & 1u;
            return true;
        case COL_FIELDING_POS: return apply_fielding_pos(player, text, error);
        case COL_KEEPER:
            bit = player.keeper;
            if (!apply_flag(bit, KEEPER_WORDS, text, "a keeper flag", error)) return false;
            player.keeper = bit & 1u;
            return true;
        case COL_BOWLING_TYPE: return apply_bowling_type(player, text, error);
        default:
            if (column >= FIRST_SKILL && column < END_SKILLS)
                return apply_number(*skill_of(player, column), text, MAX_SKILL, error);
            return true;
    }
}
