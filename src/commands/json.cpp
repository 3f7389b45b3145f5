// The league as JSON: a small complete reader, and the writer.
#include "commands/json.h"

#include <algorithm>
#include <memory>

#include "commands/codes.h"
#include "commands/text.h"

namespace {

// league_json writes this name and the version, and parse_league_json demands both. The messages
// there spell the two values out in words, so they have to change together with these constants.
constexpr const char* FORMAT_NAME = "crease-league";
constexpr int FORMAT_VERSION = 1;
// Deeper nesting than a league needs (5) is refused before it can exhaust the stack, and more
// values than a league of MOST_ROWS rows holds before they can take much memory.
constexpr int MOST_DEPTH = 32;
constexpr size_t MOST_VALUES = 40 * MOST_ROWS;

// One value of the parsed tree. kind says which of the other fields count; a fresh value is
// already null, so reading null sets nothing. line is where the value starts, for the errors told
// later.
struct json_value {
    enum kind_t { null_value, boolean, number, string, array, object } kind = null_value;
    int line = 0;
    bool truth = false;
    std::string text;   // a string's value, or a number as written, up to MOST_CELL_BYTES
    size_t length = 0;  // the whole length of a text longer than that, else 0
    std::vector<json_value> items;
    // An object's members: names[i] and values[i]. (A vector of pairs would need json_value
    // complete here.)
    std::vector<std::string> names;
    std::vector<json_value> values;
};

// A recursive descent reader over text, which it only views, so the text must outlive it. at is
// the next byte to read. Each method that can fail returns false through fail, and its callers
// return at once, so at and line are of no use after a failure.
struct json_reader {
    std::string_view text;
    size_t at = 0;
    int line = 1;
    std::string error;
    int error_line = 0;
    // Counted over the whole text and not per container, so that many small arrays meet the bound
    // just as one large one does.
    size_t values = 0;

    // The first error is kept with the line it was met on. The false it returns lets a caller
    // leave with "return fail(...)" in one step.
    bool fail(const std::string& what) {
        if (error.empty()) {
            error = what;
            error_line = line;
        }
        return false;
    }

    // The one place where line advances. That is enough, because string_body refuses a raw newline
    // inside a string and no other token can hold one.
    void skip_blanks() {
        while (at < text.size()) {
            char c = text[at];
            if (c == '\n') {
                ++line;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++at;
        }
    }

    // Near the end of the text substr gives a shorter piece, so a cut "tru" compares unequal and
    // nothing is read past the end. Letters that follow the word are left for the caller, which
    // finds no comma or bracket there.
    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) return fail("not a JSON value");
        at += word.size();
        return true;
    }

    bool hex4(unsigned& value) {
        if (at + 4 > text.size()) return fail("a \\u escape is cut short");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[at++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return fail("a \\u escape needs four hex digits");
        }
        return true;
    }

    // A string's value into out, kept up to MOST_CELL_BYTES; length gets the whole length of a
    // longer one.
    bool string_body(std::string& out, size_t& length) {
        ++at;  // the opening quote
        size_t dropped = 0;
        for (;;) {
            // Each step appends at most four bytes.
            if (out.size() > MOST_CELL_BYTES) {
                // Text over the bound is cut off but still counted, so a huge string takes little
                // memory and its error can tell the true length. The cut comes before the test for
                // the closing quote, so a finished string never exceeds the bound, though it may
                // end inside a character.
                dropped += out.size() - MOST_CELL_BYTES;
                out.resize(MOST_CELL_BYTES);
            }
            if (at >= text.size()) return fail("a string is not closed");
            auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                length = dropped > 0 ? MOST_CELL_BYTES + dropped : 0;
                return true;
            }
            if (c < 0x20) return fail("a control character inside a string");
            if (c == '\\') {
                if (++at >= text.size()) return fail("a string is not closed");
                char e = text[at++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        unsigned code;
                        if (!hex4(code)) return false;
                        if (code >= 0xD800 && code <= 0xDBFF) {
                            unsigned low;
                            if (text.substr(at, 2) != "\\u") return fail("a lone surrogate");
                            at += 2;
                            if (!hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF) return fail("a lone surrogate");
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else if (code >= 0xDC00 && code <= 0xDFFF) {
                            return fail("a lone surrogate");
                        }
                        append_utf8(out, static_cast<char32_t>(code));
                        break;
                    }
                    default: return fail("an unknown escape in a string");
                }
                continue;
            }
            // The character is only checked here; its bytes are copied as they stand in the text.
            size_t start = at;
            char32_t ch;
            if (!next_utf8(text, at, ch)) return fail("a string is not UTF-8");
            out.append(text.substr(start, at - start));
        }
    }

    // Steps over a run of digits; false when there is none, which lets number insist on at least
    // one digit in each part.
    bool digits() {
        size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at > start;
    }

    // Checks the form of a number and keeps it as written, with no conversion, so no digits are
    // lost to rounding before the cell is checked.
    bool number(json_value& v) {
        size_t start = at;
        if (text[at] == '-') ++at;
        // A leading zero stands alone, as JSON has it. Of 007 only the first 0 is taken, and the
        // caller then fails on the next 0, where a comma or a closing bracket should be.
        if (at < text.size() && text[at] == '0') {
            ++at;
        } else if (!digits()) {
            return fail("not a JSON value");
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!digits()) return fail("a number needs digits after its point");
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            if (!digits()) return fail("a number needs digits in its exponent");
        }
        v.kind = json_value::number;
        size_t length = at - start;
        v.text = std::string(text.substr(start, std::min(length, MOST_CELL_BYTES)));
        v.length = length > MOST_CELL_BYTES ? length : 0;
        return true;
    }

    // Reads one value of any kind, calling itself for the members of objects and the items of
    // arrays. It skips blanks before the value but not after it, so at ends just past the value's
    // last byte. The root has depth 0.
    bool value(json_value& v, int depth) {
        skip_blanks();
        if (at >= text.size()) return fail("the text ends where a value should be");
        // Containers count as well as what they hold, but members' names do not.
        if (++values > MOST_VALUES)
            return fail("more than " + std::to_string(MOST_VALUES) +
                        " values: a league has at most 384 player rows (24 teams of 16)");
        v.line = line;
        char c = text[at];
        if (c == '{' || c == '[') {
            // Only a container is refused here, since only it leads to a deeper call. Containers
            // at depths 0 to 31 pass, and the innermost may still hold plain values.
            if (depth >= MOST_DEPTH) return fail("nested too deeply");
            bool is_object = c == '{';
            v.kind = is_object ? json_value::object : json_value::array;
            ++at;
            skip_blanks();
            char close = is_object ? '}' : ']';
            // An empty container has to be met before the loop. Inside the loop a value or a name
            // must follow, which is how a comma before the closing bracket, as in [1,], becomes an
            // error.
            if (at < text.size() && text[at] == close) {
                ++at;
                return true;
            }
            for (;;) {
                if (is_object) {
                    skip_blanks();
                    if (at >= text.size() || text[at] != '"')
                        return fail("a member needs a name in quotes");
                    std::string name;
                    size_t name_length;
                    if (!string_body(name, name_length)) return false;
                    skip_blanks();
                    if (at >= text.size() || text[at] != ':')
                        return fail("a ':' should follow a member's name");
                    ++at;
                    v.names.push_back(std::move(name));
                    // The value is added first and then read in place, which saves copying a whole
                    // subtree. The reference stays good during the call, as the call grows only
                    // the new value's own vectors. A name and its value are added as a pair, to
                    // keep the two vectors in step.
                    v.values.emplace_back();
                    if (!value(v.values.back(), depth + 1)) return false;
                } else {
                    v.items.emplace_back();
                    if (!value(v.items.back(), depth + 1)) return false;
                }
                skip_blanks();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == close) {
                    ++at;
                    return true;
                }
                return fail(is_object ? "a ',' or '}' should come here"
                                      : "a ',' or ']' should come here");
            }
        }
        if (c == '"') {
            v.kind = json_value::string;
            return string_body(v.text, v.length);
        }
        if (c == 't') {
            v.kind = json_value::boolean;
            v.truth = true;
            return literal("true");
        }
        if (c == 'f') {
            v.kind = json_value::boolean;
            return literal("false");
        }
        if (c == 'n') return literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        return fail("not a JSON value");
    }
};

// The words complete a message that ends in "not ", hence the articles.
const char* kind_name(json_value::kind_t kind) {
    switch (kind) {
        case json_value::null_value: return "null";
        case json_value::boolean: return "true or false";
        case json_value::number: return "a number";
        case json_value::string: return "a string";
        case json_value::array: return "an array";
        case json_value::object: return "an object";
    }
    return "";
}

// A member of a team or a player object into its cell. Strings and numbers go in as their text,
// true and false as the words Yes and No, null as an empty cell, which keeps what the files
// hold. The string "" empties a name: JSON tells it from a member left out.
void put_cell(input_row& row, int column, const json_value& v, std::vector<input_error>& errors) {
    input_cell& cell = row.cells[static_cast<size_t>(column)];
    // Set before anything can fail, so that a second member of the same name is caught even when
    // the first one had a bad value.
    cell.given = true;
    cell.line = v.line;
    if (v.length != 0) {
        errors.push_back(cell_too_long(v.line, COLUMN_NAMES[column], v.length));
        // The kept text is only the start of what was given, so it does not go into the cell.
        return;
    }
    switch (v.kind) {
        case json_value::string:
        case json_value::number:
            cell.text = v.text;
            // An empty number cannot occur, and null leaves empties unset; so "" alone asks for
            // the field to be emptied, while null and a member left out both leave the cell's text
            // empty without asking for that.
            cell.empties = v.kind == json_value::string && v.text.empty();
            break;
        case json_value::boolean: cell.text = v.truth ? "Yes" : "No"; break;
        case json_value::null_value: break;
        default:
            errors.push_back(
                {v.line, COLUMN_NAMES[column],
                 std::string("should be a string or a number, not ") + kind_name(v.kind)});
    }
}

// Whether there is room for one more row; when there is not, says so, and nothing more is read.
bool room(const std::vector<input_row>& rows, int line, std::vector<input_error>& errors) {
    if (rows.size() < MOST_ROWS) return true;
    errors.push_back(too_many_rows(line));
    return false;
}

// Each reads an object into rows; false when there is no room for it.
bool player_rows(const json_value& v, const input_cell& team_slot, std::vector<input_row>& rows,
                 std::vector<input_error>& errors) {
    if (!room(rows, v.line, errors)) return false;
    if (v.kind != json_value::object) {
        errors.push_back({v.line, "players",
                          std::string("a player should be an object, not ") + kind_name(v.kind)});
        // True although nothing was added: false would stop the reading of the whole league, and
        // the players after this one are to have their errors listed too.
        return true;
    }
    input_row row;
    row.line = v.line;
    // Rows are flat, as in a table, so each player carries a copy of the team's slot cell, with
    // the line on which the slot was given.
    row.cells[COL_TEAM_SLOT] = team_slot;
    for (size_t m = 0; m < v.names.size(); ++m) {
        const std::string& name = v.names[m];
        const json_value& member = v.values[m];
        int column = column_of(name);
        // This test must stay ahead of the use of column as an index into the cells, because a
        // name that is no column has no cell.
        if (column != COL_PLAYER_SLOT && !is_player_column(column)) {
            errors.push_back({member.line, shortened(name), "not a member of a player"});
            continue;
        }
        // The first of two equal names keeps its value; the second is only reported.
        if (row.cells[static_cast<size_t>(column)].given) {
            errors.push_back({member.line, name, "the member is there twice"});
            continue;
        }
        put_cell(row, column, member, errors);
    }
    rows.push_back(std::move(row));
    return true;
}

// One team object becomes several rows: first one with the team's own cells, then one for each
// player. A team without players still gives its own row, so its fields can be changed.
bool team_rows(const json_value& v, std::vector<input_row>& rows,
               std::vector<input_error>& errors) {
    if (!room(rows, v.line, errors)) return false;
    if (v.kind != json_value::object) {
        errors.push_back(
            {v.line, "teams", std::string("a team should be an object, not ") + kind_name(v.kind)});
        return true;
    }
    input_row row;
    row.line = v.line;
    // The players are only remembered in the loop and read after it, since the members may come in
    // any order: with "players" ahead of "team_slot", the slot is not known yet. The pointer goes
    // into the parsed tree, which outlives this call.
    const json_value* players = nullptr;
    for (size_t m = 0; m < v.names.size(); ++m) {
        const std::string& name = v.names[m];
        const json_value& member = v.values[m];
        if (name == "players") {
            if (players != nullptr) {
                errors.push_back({member.line, name, "the member is there twice"});
            } else if (member.kind != json_value::array) {
                errors.push_back(
                    {member.line, name,
                     std::string("should be an array, not ") + kind_name(member.kind)});
            } else {
                players = &member;
            }
            continue;
        }
        int column = column_of(name);
        if (column != COL_TEAM_SLOT && !is_team_column(column)) {
            errors.push_back({member.line, shortened(name), "not a member of a team"});
            continue;
        }
        if (row.cells[static_cast<size_t>(column)].given) {
            errors.push_back({member.line, name, "the member is there twice"});
            continue;
        }
        put_cell(row, column, member, errors);
    }
    if (!row.cells[COL_TEAM_SLOT].given) row.cells[COL_TEAM_SLOT].line = v.line;
    // Copied before the row is moved into rows, after which its cells can no longer be relied on.
    input_cell team_slot = row.cells[COL_TEAM_SLOT];
    rows.push_back(std::move(row));
    if (players != nullptr)
        for (const json_value& player : players->items)
            if (!player_rows(player, team_slot, rows, errors)) return false;
    return true;
}

void escape(std::string& out, const std::string& text) {
    static const char DIGITS[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += DIGITS[byte >> 4];
            out += DIGITS[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// Writes a cell as a member: a number column as a number when it holds one.
void member(std::string& out, int column, const std::string& text, const char* indent) {
    // The comma comes first, so a member must already stand before this one; league_json writes
    // the slot ahead of the loop for that reason.
    out += ",\n";
    out += indent;
    escape(out, COLUMN_NAMES[column]);
    out += ": ";
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    // The reverse of put_cell, which turns true into Yes and false into No. An empty cell is
    // written as false too.
    if (column == COL_KEEPER) {
        out += text == "Yes" ? "true" : "false";
    } else if ((is_number_column(column) || column == COL_FIELDING_POS) && digits) {
        out += text;
    } else {
        escape(out, text);
    }
}

// Tells whether a row holds anything in the columns that of_kind picks. When it does not,
// league_json writes the slot alone: a run of "" members would be read back by put_cell as
// requests to empty the fields.
bool any_cell(const output_row& row, bool (*of_kind)(int)) {
    for (int column = 0; column < COLUMN_COUNT; ++column)
        if (of_kind(column) && !row[column].empty()) return true;
    return false;
}

}  // namespace

// Builds the text from rows that must be grouped by team slot: a team lasts as long as the slot
// stays the same, and a slot that came back later would start a second object. The slots are
// written without quotes, so their cells have to hold plain numbers.
std::string league_json(const std::vector<output_row>& rows) {
    std::string out = "{\n  \"format\": \"" + std::string(FORMAT_NAME) +
                      "\",\n  \"version\": " + std::to_string(FORMAT_VERSION) + ",\n  \"teams\": [";
    size_t i = 0;
    bool first_team = true;
    while (i < rows.size()) {
        // The first row of a group speaks for the team; team cells in the group's later rows are
        // not looked at.
        const output_row& team = rows[i];
        out += first_team ? "\n    {\n" : ",\n    {\n";
        first_team = false;
        out += "      \"team_slot\": " + team[COL_TEAM_SLOT];
        if (any_cell(team, is_team_column))
            for (int column = 0; column < COLUMN_COUNT; ++column)
                if (is_team_column(column)) member(out, column, team[column], "      ");
        out += ",\n      \"players\": [";
        bool first_player = true;
        // Starts at the team's first row, which is a player's row as well. As that row always
        // matches itself, i moves on at least once and the outer loop ends.
        for (; i < rows.size() && rows[i][COL_TEAM_SLOT] == team[COL_TEAM_SLOT]; ++i) {
            const output_row& player = rows[i];
            out += first_player ? "\n        {\n" : ",\n        {\n";
            first_player = false;
            out += "          \"player_slot\": " + player[COL_PLAYER_SLOT];
            if (any_cell(player, is_player_column))
                for (int column = 0; column < COLUMN_COUNT; ++column)
                    if (is_player_column(column)) member(out, column, player[column], "          ");
            out += "\n        }";
        }
        out += first_player ? "]\n    }" : "\n      ]\n    }";
    }
    // Without any rows the array closes on the same line, as "teams": [].
    out += first_team ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// Works in two stages. The whole text is first read into a tree, and a fault of JSON form there
// gives one error and no rows. Then the tree is turned into rows, where faults are gathered and
// reading goes on, so that one run can tell many of them.
std::vector<input_row> parse_league_json(std::string_view text, std::vector<input_error>& errors) {
    std::vector<input_row> rows;
    json_reader reader;
    reader.text = text;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") reader.at = 3;
    auto root = std::make_unique<json_value>();
    bool ok = reader.value(*root, 0);
    if (ok) {
        reader.skip_blanks();
        // One value is the whole file; anything but blanks after it is refused, such as a second
        // object pasted below the first.
        if (reader.at < text.size()) ok = reader.fail("more text after the JSON value");
    }
    if (!ok) {
        errors.push_back({reader.error_line, "", reader.error});
        return rows;
    }
    if (root->kind != json_value::object) {
        errors.push_back(
            {root->line, "",
             std::string("the league should be an object, not ") + kind_name(root->kind)});
        return rows;
    }
    const json_value* teams = nullptr;
    // Kept apart from the pointer, so that a "teams" that is no array gets the error about its
    // kind and not a second one saying that it is missing.
    bool teams_seen = false;
    bool format_seen = false;
    bool version_seen = false;
    for (size_t m = 0; m < root->names.size(); ++m) {
        const std::string& name = root->names[m];
        const json_value& member = root->values[m];
        if (name == "format") {
            format_seen = true;
            if (member.kind != json_value::string || member.text != FORMAT_NAME)
                errors.push_back({member.line, name, "should be \"crease-league\""});
        } else if (name == "version") {
            version_seen = true;
            if (member.kind != json_value::number || whole_number(member.text) != FORMAT_VERSION)
                errors.push_back(
                    {member.line, name,
                     "version " + shortened(member.text) + " is not known: this crease reads 1"});
        } else if (name == "teams") {
            teams_seen = true;
            if (member.kind != json_value::array)
                errors.push_back(
                    {member.line, name,
                     std::string("should be an array, not ") + kind_name(member.kind)});
            else
                teams = &member;
        } else {
            errors.push_back({member.line, shortened(name), "not a member of a league"});
        }
    }
    if (!format_seen) errors.push_back({root->line, "format", "the member is missing"});
    if (!version_seen) errors.push_back({root->line, "version", "the member is missing"});
    if (!teams_seen) errors.push_back({root->line, "teams", "the member is missing"});
    // A wrong format or version does not stop the reading: the errors already stand, and those of
    // the teams are added to them. Only without an array of teams is there nothing left to read.
    if (teams == nullptr) return rows;
    // team_rows gives false only when there is no room left. The rows read until then are still
    // returned, together with the one error about their number.
    for (const json_value& team : teams->items)
        if (!team_rows(team, rows, errors)) break;
    return rows;
}
