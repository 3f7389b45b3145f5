// The checks of crease check.
#include "commands/findings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/codes.h"
#include "commands/text.h"
#include "data/files.h"
#include "data/layout.h"

namespace {

// Counted from abbr rather than from the record's start, because the name before it takes a length
// that depends on the file's layout. Code that uses these two offsets adds team_name_part first.
constexpr size_t TAIL_SIZE = TEAM_RECORD_SIZE - offsetof(TEAM_STRUCT, abbr);
constexpr size_t EMBLEM_IN_TAIL = offsetof(TEAM_STRUCT, emblem) - offsetof(TEAM_STRUCT, abbr);
// The order must match the skill bytes in PLAYER_STRUCT from speed on: check_player uses one index
// for both the byte and its word here.
const char* const SKILL_NAMES[8] = {"speed",    "acceleration", "stamina", "precision",
                                    "strength", "batting",      "bowling", "fielding"};

// At least two digits, so 10 gives "0x0a". The buffer has room for any byte value with its prefix
// and zero byte.
std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Bytes after a text's zero byte that are not zero: the offset of the first, and how many.
bool stray_bytes(const unsigned char* field, size_t size, size_t& first, size_t& count) {
    // In an 8-byte field holding "Bob", zero, zero, 'x', zero, 'y', the length is 3 and the scan
    // starts at 4, which gives first = 5 and count = 2. When the text fills the field, the scan
    // starts past its end and finds nothing.
    size_t length = field_length(reinterpret_cast<const char*>(field), size);
    count = 0;
    for (size_t i = length + 1; i < size; ++i) {
        if (field[i] == 0) continue;
        // Only the first hit sets first; with no hit it keeps the caller's value, so it means
        // something only when the result is true.
        if (count++ == 0) first = i;
    }
    return count > 0;
}

// Adds at most one note for a field, however many stray bytes it holds. The parameter at is the
// field's offset in the file, so adding first gives the file offset that the finding carries.
void check_text(std::vector<finding>& out, int file, size_t at, const std::string& where,
                const unsigned char* field, size_t size, const char* what) {
    size_t first = 0;
    size_t count = 0;
    if (stray_bytes(field, size, first, count))
        out.push_back(
            {file, at + first, where,
             std::to_string(count) + (count == 1 ? " byte" : " bytes") + " after the " + what +
                 "'s zero byte " + (count == 1 ? "is" : "are") +
                 " not zero, as a name made shorter leaves them; the game reads none of them",
             true});
}

// A team's stored bytes: the name part, then abbr to padding2.
void check_team(std::vector<finding>& out, const game_file& f, int file, int team, size_t at) {
    // The name's length follows from the file's length, so every offset after the name is built on
    // part.
    size_t part = team_name_part(static_cast<int64_t>(f.bytes.size()));
    // Keeps the reads below inside the file's bytes; check_record has by then reported a header
    // that is cut short.
    if (at + part + TAIL_SIZE > f.bytes.size()) return;
    std::string where = "slot " + std::to_string(team + 1);
    const unsigned char* bytes = f.bytes.data() + at;
    check_text(out, file, at, where, bytes, part, "team name");
    check_text(out, file, at + part, where, bytes + part, sizeof(TEAM_STRUCT::abbr),
               "abbreviation");
    unsigned emblem = bytes[part + EMBLEM_IN_TAIL];
    if (emblem > MAX_EMBLEM)
        out.push_back({file, at + part + EMBLEM_IN_TAIL, where,
                       "emblem " + std::to_string(emblem) + " is out of range (0-15)"});
}

void check_player(std::vector<finding>& out, int file, int team, int player, size_t at,
                  const PLAYER_STRUCT& p) {
    // Slots and players count from 0 in the code and from 1 in messages.
    std::string where =
        "slot " + std::to_string(team + 1) + " player " + std::to_string(player + 1);
    // The byte view lets the name and the skills be read by offset. Passing at unchanged for the
    // name relies on the name being the record's first field.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
    check_text(out, file, at, where, bytes, sizeof p.name, "name");
    if (p.fielding_pos >= FIELDING_POS_COUNT)
        out.push_back(
            {file, at + offsetof(PLAYER_STRUCT, fielding_pos), where,
             "fielding position " + std::to_string(p.fielding_pos) + " is out of range (0-12)"});
    bool known = false;
    // Bowling codes are a set of values, not a range, so the byte has to equal one of them.
    for (uint8_t code : BOWLING_CODES) known = known || p.bowler_type == code;
    if (!known)
        out.push_back({file, at + offsetof(PLAYER_STRUCT, bowler_type), where,
                       "bowling type " + hex_byte(p.bowler_type) +
                           " has bits that no bowling type sets (shown as " +
                           bowl_type(p.bowler_type) + ")"});
    for (size_t k = 0; k < 8; ++k) {
        size_t skill_at = offsetof(PLAYER_STRUCT, speed) + k;
        if (bytes[skill_at] > MAX_SKILL)
            out.push_back({file, at + skill_at, where,
                           std::string(SKILL_NAMES[k]) + " " + std::to_string(bytes[skill_at]) +
                               " is out of range (0-10)"});
    }
}

}  // namespace

std::string layout_line(const game& g, int file) {
    const game_file& f = g.files[file];
    std::string name = game_path(g, file);
    // Returns before the length is used, as an absent file has no layout to tell.
    if (!f.present) return name + ": absent";
    return name + ": " + std::to_string(f.bytes.size()) + " bytes, " +
           (league_layout(f.bytes.size()) ? "league layout" : "single-team layout");
}

namespace {

// The players of one team record, in slot order, up to the file's end.
void check_players(std::vector<finding>& out, const game_file& f, int file, int team, int record) {
    size_t length = f.bytes.size();
    for (int player = 0; player < PLAYER_SLOTS; ++player) {
        record_place player_at;
        player_place(static_cast<int64_t>(length), record, player, player_at);
        size_t at = static_cast<size_t>(player_at.offset);
        record_extent extent = extent_of(player_at, static_cast<int64_t>(length));
        // Ends without a finding: the file stops at or before this record's start, and the later
        // slots lie further on.
        if (extent == record_extent::beyond_end) return;
        // A record that starts at 1000 in a file of 1020 bytes is reported as ending after 20 of
        // its 37 bytes.
        if (extent == record_extent::cut) {
            out.push_back(
                {file, at,
                 "slot " + std::to_string(team + 1) + " player " + std::to_string(player + 1),
                 "the file ends inside this record, after " + std::to_string(length - at) +
                     " of its 37 bytes"});
            return;
        }
        PLAYER_STRUCT p;
        // Copied out because a record can start at any offset, where reading it in place as a
        // struct could be misaligned. The extent checks above ensure that all its bytes are there.
        std::memcpy(&p, f.bytes.data() + at, sizeof p);
        check_player(out, file, team, player, at, p);
    }
}

// One team record of a file, its players, and what a single-team file holds after them.
void check_record(std::vector<finding>& out, const game_file& f, int file, int team, int record) {
    size_t length = f.bytes.size();
    record_place team_at;
    team_place(static_cast<int64_t>(length), record, team_at);
    // Without a whole header neither the team nor its players are checked, so this is the record's
    // only finding.
    if (extent_of(team_at, static_cast<int64_t>(length)) != record_extent::whole) {
        out.push_back({file, 0, "slot " + std::to_string(team + 1),
                       "the file ends inside the team header, after " + std::to_string(length) +
                           " of its " + std::to_string(team_at.size) + " bytes"});
        return;
    }
    check_team(out, f, file, team, static_cast<size_t>(team_at.offset));
    check_players(out, f, file, team, record);
    // The single-team layout ends with the last player slot; the league layout leaves what
    // follows its records free.
    record_place last;
    player_place(static_cast<int64_t>(length), record, PLAYER_SLOTS - 1, last);
    // The offset just past the last player slot. With an end of 600 and a length of 603, 3 bytes
    // are reported; a shorter file gives nothing here.
    size_t end = static_cast<size_t>(last.offset) + last.size;
    if (!league_layout(static_cast<int64_t>(length)) && length > end)
        out.push_back({file, end, "slot " + std::to_string(team + 1),
                       std::to_string(length - end) +
                           (length - end == 1 ? " byte after the last player record is"
                                              : " bytes after the last player record are") +
                           " never read"});
}

}  // namespace

std::vector<finding> check_game(const game& g) {
    std::vector<finding> out;
    for (int file = 0; file < GAME_FILES; ++file) {
        const game_file& f = g.files[file];
        if (!f.present) continue;
        size_t length = f.bytes.size();
        bool league = league_layout(static_cast<int64_t>(length));
        // File 0 starts at slot 0 and file 1 follows the inbuilt teams, at index INBUILT_TEAMS.
        // The team index names the slot in messages, while record is the position inside the file.
        int first_team = file == 0 ? 0 : INBUILT_TEAMS + file - 1;
        // Only file 0 in the league layout is walked for several teams; any other file counts as
        // one team, whatever its length.
        int teams = file == 0 && league ? INBUILT_TEAMS : 1;
        if (file == 0 && !league)
            out.push_back({file, 0, "",
                           std::to_string(length) +
                               " bytes, so it is read in the single-team layout: only team slot "
                               "1 can be used"});
        for (int record = 0; record < teams; ++record)
            check_record(out, f, file, first_team + record, record);
    }
    // Team records lie before their players in both layouts, but all of a league's teams come
    // before all of its players.
    std::stable_sort(out.begin(), out.end(), [](const finding& a, const finding& b) {
        // Findings at the same file and offset stay in the order they were added, so the note on
        // file 0's layout comes before a cut team header, both at offset 0.
        return a.file != b.file ? a.file < b.file : a.offset < b.offset;
    });
    return out;
}
