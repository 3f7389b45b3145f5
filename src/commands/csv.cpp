// The league as CSV.
#include "commands/csv.h"

#include <algorithm>

#include "commands/text.h"

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Whether a cell's text, after any apostrophes, starts as a formula does. Such a cell is
// written with one more apostrophe, which spreadsheets read as "a text follows" (a text that
// starts with an apostrophe gets one more only when a formula's character follows them, so
// that taking one off on import gives back every text).
bool needs_guard(std::string_view text) {
    size_t at = text.find_first_not_of('\'');
    return at != std::string_view::npos &&
           std::string_view("=+-@\t\r").find(text[at]) != std::string_view::npos;
}

// Quotes a field that holds a separator, a quote or a line end, and one with blanks at either
// end, which a spreadsheet might otherwise trim.
std::string csv_field(const std::string& cell) {
    std::string text = needs_guard(cell) ? "'" + cell : cell;
    bool quote = text.find_first_of(",;\t\"\r\n") != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// One record of the file, as much of it as is kept: the line it starts on, its first fields
// (each cut at MOST_CELL_BYTES) with their whole lengths, and what is counted of the rest.
struct record {
    int line = 0;
    std::vector<std::string> fields;
    std::vector<size_t> lengths;
    size_t count = 0;   // its fields, kept or not
    bool blank = true;  // every field empty or blanks
    bool bad = false;   // a fault of form, told already
};

// Reads the records of a text one at a time, so that a text of many lines, or of one line of
// many fields, takes no more memory than the records kept.
struct csv_reader {
    std::string_view text;
    char separator = ',';
    int line = 1;
    size_t at = 0;

    bool field_end(char c) const { return c == separator || c == '\r' || c == '\n'; }

    // The next record, keeping at most keep fields; false at the end of the text, or at a
    // quoted field that is not closed (told).
    bool next(record& r, size_t keep, std::vector<input_error>& errors) {
        // Empty lines hold no record: they are passed over at once.
        while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) {
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
            ++at;
            ++line;
        }
        if (at >= text.size()) return false;
        r.line = line;
        r.fields.clear();
        r.lengths.clear();
        r.count = 0;
        r.blank = true;
        r.bad = false;
        for (;;) {
            std::string field;
            size_t length = 0;
            bool kept = r.fields.size() < keep;
            auto put = [&](char c) {
                ++length;
                if (c != ' ' && c != '\t') r.blank = false;
                if (kept && field.size() < MOST_CELL_BYTES) field += c;
            };
            if (at < text.size() && text[at] == '"') {
                int opened = line;
                ++at;
                bool closed = false;
                r.blank = false;
                while (at < text.size()) {
                    char c = text[at];
                    if (c == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            put('"');
                            at += 2;
                            continue;
                        }
                        ++at;
                        closed = true;
                        break;
                    }
                    if (c == '\n' || (c == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')))
                        ++line;
                    put(c);
                    ++at;
                }
                if (!closed) {
                    errors.push_back({opened, "", "a quoted field is not closed"});
                    at = text.size();
                    return false;
                }
                if (at < text.size() && !field_end(text[at])) {
                    if (!r.bad)
                        errors.push_back({line, "", "text after the closing quote of a field"});
                    r.bad = true;
                    while (at < text.size() && !field_end(text[at])) ++at;
                }
            } else {
                while (at < text.size() && !field_end(text[at])) {
                    if (text[at] == '"' && !r.bad) {
                        errors.push_back({line, "", "a quote inside a field that is not quoted"});
                        r.bad = true;
                    }
                    put(text[at++]);
                }
            }
            ++r.count;
            if (kept) {
                r.fields.push_back(std::move(field));
                r.lengths.push_back(length);
            }
            if (at < text.size() && text[at] == separator) {
                ++at;
                continue;
            }
            break;
        }
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        ++line;
        return true;
    }
};

// The separator: ';' or a tab when the header line has more of it than of commas, outside
// quotes.
char separator_of(std::string_view text) {
    int commas = 0;
    int semicolons = 0;
    int tabs = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        if (c == ',') ++commas;
        if (c == ';') ++semicolons;
        if (c == '\t') ++tabs;
    }
    if (tabs > commas && tabs > semicolons) return '\t';
    return semicolons > commas ? ';' : ',';
}

std::string trimmed(const std::string& text) {
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// A header longer than this is no league's: it has 21 columns.
constexpr size_t MOST_HEADER_FIELDS = 64;

// What the byte order mark becomes when a program reads UTF-8 as Latin-1 (or Windows-1252)
// and saves it as UTF-8 again: "ï»¿".
constexpr std::string_view BOM_AS_LATIN1 = "\xC3\xAF\xC2\xBB\xC2\xBF";

// A guarded cell without its guard: one apostrophe off where the rest, after any more
// apostrophes, starts as a formula does.
std::string unguarded(std::string text) {
    if (!text.empty() && text[0] == '\'' && needs_guard(std::string_view(text).substr(1)))
        text.erase(0, 1);
    return text;
}

// --- What spreadsheets make of a text --------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

size_t digits_from(std::string_view t, size_t at) {
    size_t end = at;
    while (end < t.size() && is_digit(t[end])) ++end;
    return end - at;
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

// A number as a spreadsheet reads one: a sign, digits perhaps grouped in thousands by commas,
// a fraction, an exponent. plain is set when the spreadsheet writes it back as it is: no '+',
// no grouping, no exponent, no leading zeros, no point without digits or with zeros at the end,
// and at most 15 digits (a spreadsheet keeps no more).
bool read_number(std::string_view t, bool& plain) {
    size_t at = 0;
    bool plus = false;
    bool minus = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        plus = t[at] == '+';
        minus = t[at] == '-';
        ++at;
    }
    std::string whole(t.substr(at, digits_from(t, at)));
    at += whole.size();
    bool grouped = false;
    if (!whole.empty() && whole.size() <= 3) {
        while (at < t.size() && t[at] == ',' && digits_from(t, at + 1) == 3) {
            whole += t.substr(at + 1, 3);
            at += 4;
            grouped = true;
        }
    }
    bool point = false;
    std::string_view fraction;
    if (at < t.size() && t[at] == '.') {
        point = true;
        fraction = t.substr(at + 1, digits_from(t, at + 1));
        at += 1 + fraction.size();
    }
    if (whole.empty() && fraction.empty()) return false;
    bool exponent = false;
    if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
        ++at;
        if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
        size_t digits = digits_from(t, at);
        if (digits == 0) return false;
        at += digits;
        exponent = true;
    }
    if (at != t.size()) return false;
    std::string all = whole + std::string(fraction);
    size_t significant = all.find_first_not_of('0');
    size_t counted = significant == std::string::npos ? 0 : all.size() - significant;
    plain = !plus && !grouped && !exponent && !whole.empty() &&
            !(whole.size() > 1 && whole[0] == '0') &&
            !(point && (fraction.empty() || fraction.back() == '0')) && counted <= 15 &&
            !(minus && counted == 0);
    return true;
}

bool is_number(std::string_view t) {
    bool plain;
    return read_number(t, plain);
}

bool is_whole_number(std::string_view t) {
    return !t.empty() && digits_from(t, 0) == t.size();
}

// A time's serial number: the part of a day that it is, "0.520833333333333" for 12:30.
bool is_day_fraction(std::string_view t) {
    return t == "0" || t == "1" ||
           (t.size() > 2 && t.substr(0, 2) == "0." && is_whole_number(t.substr(2)));
}

bool is_percentage(std::string_view t) {
    if (t.empty() || t.back() != '%') return false;
    t.remove_suffix(1);
    if (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return is_number(t);
}

// An amount of money: a number with a currency's sign before it (after its own sign) or after
// it, a blank between them or not.
bool is_amount(std::string_view t) {
    static const std::string_view SIGNS[] = {"$", "\xC2\xA3", "\xE2\x82\xAC", "\xC2\xA5"};
    std::string rest;
    for (std::string_view sign : SIGNS) {
        size_t start = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
        if (t.substr(start, sign.size()) == sign) {
            rest = std::string(t.substr(0, start)) + std::string(t.substr(start + sign.size()));
        } else if (t.size() > sign.size() && t.substr(t.size() - sign.size()) == sign) {
            rest = std::string(t.substr(0, t.size() - sign.size()));
        } else {
            continue;
        }
        if (!rest.empty() && rest.back() == ' ') rest.pop_back();
        size_t blank = rest.find(' ');
        if (blank != std::string::npos && blank <= 1) rest.erase(blank, 1);
        return is_number(rest);
    }
    return false;
}

// A time of day: hours, minutes and perhaps seconds (with a fraction) between colons, perhaps
// AM or PM after.
bool is_time(std::string_view t) {
    for (std::string_view half : {"am", "pm", "a", "p"}) {
        if (t.size() > half.size() && same_letters(t.substr(t.size() - half.size()), half)) {
            t.remove_suffix(half.size());
            if (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            break;
        }
    }
    size_t at = 0;
    int groups = 0;
    for (;;) {
        size_t digits = digits_from(t, at);
        if (digits < 1 || digits > 2) return false;
        at += digits;
        ++groups;
        if (at == t.size()) break;
        if (t[at] == '.' && groups == 3) {
            size_t fraction = digits_from(t, at + 1);
            return fraction > 0 && at + 1 + fraction == t.size();
        }
        if (t[at] != ':' || groups == 3) return false;
        ++at;
    }
    return groups >= 2;
}

// The month of a word, 1-12, by its first three letters or more ("Jan", "january", "Sept");
// 0 for another word.
int month_of(std::string_view word) {
    static const char* const MONTHS[] = {"january",   "february", "march",    "april",
                                         "may",       "june",     "july",     "august",
                                         "september", "october",  "november", "december"};
    if (word.size() < 3) return 0;
    for (int m = 0; m < 12; ++m) {
        std::string_view name = MONTHS[m];
        if (word.size() <= name.size() && same_letters(word, name.substr(0, word.size())))
            return m + 1;
    }
    return 0;
}

// A date: two or three groups of digits between '/', '-' or '.' alike (as day, month and year
// in some order), or a month's name with a day or a year or both.
bool is_date(std::string_view t) {
    // Split into words of digits or letters, and the characters between them.
    std::vector<std::string_view> words;
    std::vector<std::string_view> between;
    size_t at = 0;
    size_t gap = 0;
    while (at < t.size()) {
        size_t end = at;
        bool digits = is_digit(t[at]);
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        if (digits || letter(t[at])) {
            while (end < t.size() && (digits ? is_digit(t[end]) : letter(t[end]))) ++end;
            between.push_back(t.substr(gap, at - gap));
            words.push_back(t.substr(at, end - at));
            gap = end;
        } else if (std::string_view(" -/.,").find(t[at]) == std::string_view::npos) {
            return false;
        } else {
            ++end;
        }
        at = end;
    }
    std::string_view tail = t.substr(gap);
    if (words.size() < 2 || words.size() > 3 || !between[0].empty()) return false;
    int months = 0;
    for (std::string_view word : words) {
        if (is_digit(word[0])) {
            if (word.size() > 4) return false;
        } else if (month_of(word) == 0) {
            return false;
        } else {
            ++months;
        }
    }
    if (months == 1) return tail.empty() || tail == ".";
    if (months > 1) return false;
    // Digits alone: one separator between them all, and a plausible day and month.
    char separator = between[1].size() == 1 ? between[1][0] : 0;
    if (separator != '/' && separator != '-' && separator != '.') return false;
    for (size_t i = 2; i < between.size(); ++i)
        if (between[i] != between[1]) return false;
    if (!(tail.empty() || (separator == '.' && tail == "."))) return false;
    int v[3] = {};
    for (size_t i = 0; i < words.size(); ++i)
        for (char c : words[i].substr(0, 4)) v[i] = v[i] * 10 + (c - '0');
    auto day = [](int x) { return x >= 1 && x <= 31; };
    auto month = [](int x) { return x >= 1 && x <= 12; };
    if (words.size() == 2)
        return (month(v[0]) && day(v[1])) || (day(v[0]) && month(v[1])) ||
               (month(v[0]) && words[1].size() == 4);
    if (words[0].size() == 4) return month(v[1]) && day(v[2]);
    return day(v[0]) && day(v[1]) && (month(v[0]) || month(v[1]));
}

// A date with a time after it: "2026-01-02 12:30:00", "2026-01-02T12:30".
bool is_date_time(std::string_view t) {
    size_t split = t.find_first_of(" T");
    while (split != std::string_view::npos) {
        if (is_date(t.substr(0, split)) && is_time(t.substr(split + 1))) return true;
        split = t.find_first_of(" T", split + 1);
    }
    return false;
}

bool is_boolean(std::string_view t) {
    return same_letters(t, "true") || same_letters(t, "false");
}

// What a formula that cannot be worked out shows: "#NAME?", "#REF!", "#N/A", "Err:508".
bool is_error_value(std::string_view t) {
    if (t.size() >= 3 && t[0] == '#') return t.back() == '!' || t.back() == '?' || t == "#N/A";
    return t.size() > 4 && t.substr(0, 4) == "Err:" && is_whole_number(t.substr(4));
}

// The texts that pandas reads as a missing value, and writes back as an empty cell.
bool is_missing_word(std::string_view t) {
    static const std::string_view WORDS[] = {
        "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND", "1.#QNAN",
        "<NA>", "N/A",      "NA",  "NULL",    "NaN",      "None", "n/a",  "nan",    "null"};
    for (std::string_view word : WORDS)
        if (t == word) return true;
    return false;
}

}  // namespace

std::string league_csv(const std::vector<output_row>& rows, bool bom) {
    std::string out = bom ? std::string(BOM) : "";
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        if (column > 0) out += ',';
        out += COLUMN_NAMES[column];
    }
    out += "\r\n";
    for (const output_row& row : rows) {
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            if (column > 0) out += ',';
            out += csv_field(row[column]);
        }
        out += "\r\n";
    }
    return out;
}

namespace {

// Each header field's column, or -1 for one that is left out (and named in left_out). False,
// told, when the header cannot be used.
bool header_columns(const record& header, std::vector<int>& columns,
                    std::vector<input_error>& errors, std::vector<std::string>* left_out) {
    bool header_ok = true;
    for (const std::string& field : header.fields) {
        int column = header_column(field);
        if (column < 0) {
            std::string name = trimmed(field);
            if (name.empty()) name = "(no name)";
            if (left_out != nullptr &&
                std::find(left_out->begin(), left_out->end(), name) == left_out->end())
                left_out->push_back(shortened(name));
        } else {
            for (int seen : columns) {
                if (seen == column) {
                    errors.push_back(
                        {header.line, COLUMN_NAMES[column], "the column is there twice"});
                    header_ok = false;
                }
            }
        }
        columns.push_back(column);
    }
    bool has_team_slot = false;
    for (int column : columns) has_team_slot = has_team_slot || column == COL_TEAM_SLOT;
    if (!has_team_slot) {
        errors.push_back({header.line, COLUMN_NAMES[COL_TEAM_SLOT], "the column is missing"});
        header_ok = false;
    }
    return header_ok;
}

// The data rows after the header, each a row of its columns' cells; faults told.
void read_data_rows(csv_reader& reader, const std::vector<int>& columns,
                    std::vector<input_row>& rows, std::vector<input_error>& errors) {
    record r;
    size_t taken = 0;
    while (reader.next(r, columns.size(), errors)) {
        // Rows of empty cells, as spreadsheets save below a table, are skipped.
        if (r.blank && !r.bad) continue;
        if (++taken > MOST_ROWS) {
            errors.push_back(too_many_rows(r.line));
            break;
        }
        if (r.bad) continue;
        if (r.count != columns.size()) {
            errors.push_back({r.line, "",
                              "the line has " + std::to_string(r.count) + " fields, the header " +
                                  std::to_string(columns.size())});
            continue;
        }
        bool too_long = false;
        for (size_t f = 0; f < columns.size() && !too_long; ++f) {
            if (columns[f] < 0 || r.lengths[f] <= MOST_CELL_BYTES) continue;
            errors.push_back(cell_too_long(r.line, COLUMN_NAMES[columns[f]], r.lengths[f]));
            too_long = true;
        }
        if (too_long) continue;
        input_row row;
        row.line = r.line;
        for (size_t f = 0; f < columns.size(); ++f) {
            if (columns[f] < 0) continue;
            input_cell& cell = row.cells[static_cast<size_t>(columns[f])];
            cell.given = true;
            cell.text = unguarded(std::move(r.fields[f]));
            cell.line = r.line;
        }
        rows.push_back(std::move(row));
    }
}

}  // namespace

std::vector<input_row> parse_league_csv(std::string_view text, std::vector<input_error>& errors,
                                        std::vector<std::string>* left_out) {
    std::vector<input_row> rows;
    if (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());
    // Its names would all come out as two or three characters each for their accents.
    if (text.substr(0, BOM_AS_LATIN1.size()) == BOM_AS_LATIN1) {
        errors.push_back({1, "",
                          "this file's UTF-8 was read as Latin-1 and saved again by another "
                          "program; export again, or open it as UTF-8"});
        return rows;
    }
    // Some spreadsheet programs name the separator on a line of its own before the header.
    char separator = 0;
    int first_line = 1;
    if (text.size() >= 5 && text.substr(0, 4) == "sep=" &&
        (text.size() == 5 || text[5] == '\r' || text[5] == '\n')) {
        separator = text[4];
        text.remove_prefix(5);
        if (!text.empty() && text[0] == '\r') text.remove_prefix(1);
        if (!text.empty() && text[0] == '\n') text.remove_prefix(1);
        first_line = 2;
    }
    if (separator == 0) separator = separator_of(text);
    csv_reader reader;
    reader.text = text;
    reader.separator = separator;
    reader.line = first_line;

    // The header is the first line that holds something, blank lines and lines at fault before
    // it left out.
    record header;
    bool found = false;
    while (!found && reader.next(header, MOST_HEADER_FIELDS + 1, errors))
        found = !header.blank && !header.bad;
    if (!found) {
        if (errors.empty()) errors.push_back({first_line, "", "no header line"});
        return rows;
    }
    if (header.count > MOST_HEADER_FIELDS) {
        errors.push_back({header.line, "",
                          "the header line has " + std::to_string(header.count) +
                              " fields; a league has " + std::to_string(COLUMN_COUNT) +
                              " columns"});
        return rows;
    }
    // Each field's column, or -1 for one that is left out.
    std::vector<int> columns;
    if (!header_columns(header, columns, errors, left_out)) return rows;
    read_data_rows(reader, columns, rows, errors);
    return rows;
}

const char* retype_name(retype_kind kind) {
    switch (kind) {
        case retype_kind::number: return "a number";
        case retype_kind::date: return "a date";
        case retype_kind::time: return "a time";
        case retype_kind::percentage: return "a percentage";
        case retype_kind::amount: return "an amount";
        case retype_kind::formula: return "a formula";
        case retype_kind::quoted_text: return "a quoted text";
        case retype_kind::boolean: return "a boolean";
        case retype_kind::missing: return "a missing value";
    }
    return "";
}

bool looks_retyped(std::string_view old_text, std::string_view new_text, retype_kind& kind) {
    if (old_text == new_text) return false;
    bool plain = false;
    bool old_number = read_number(old_text, plain);
    bool new_number = is_number(new_text);
    auto found = [&](retype_kind k) {
        kind = k;
        return true;
    };
    if (old_number && !plain && new_number) return found(retype_kind::number);
    if (is_percentage(old_text) && (new_number || is_percentage(new_text)))
        return found(retype_kind::percentage);
    if (is_amount(old_text) && (new_number || is_amount(new_text)))
        return found(retype_kind::amount);
    if (is_time(old_text) &&
        (is_day_fraction(new_text) || is_time(new_text) || is_date_time(new_text)))
        return found(retype_kind::time);
    // A date's serial number is whole. A number that a spreadsheet keeps as one ("1.2") is
    // a date only in a locale that writes dates with points, and back as a date that is no
    // number ("01.02.2026").
    if (is_date(old_text) &&
        (old_number ? !new_number && (is_date(new_text) || is_date_time(new_text))
                    : is_date(new_text) || is_date_time(new_text) || is_whole_number(new_text)))
        return found(retype_kind::date);
    if (is_boolean(old_text) && (is_boolean(new_text) || new_number))
        return found(retype_kind::boolean);
    if (is_missing_word(old_text) && new_text.empty()) return found(retype_kind::missing);
    if (old_text.size() > 1 && old_text[0] == '\'' && new_text == old_text.substr(1))
        return found(retype_kind::quoted_text);
    if (!old_number && !old_text.empty() &&
        std::string_view("=+-@").find(old_text[0]) != std::string_view::npos &&
        (new_number || is_boolean(new_text) || is_error_value(new_text) || new_text.empty() ||
         new_text == old_text.substr(1)))
        return found(retype_kind::formula);
    return false;
}

std::string retyped_error(std::string_view old_text, std::string_view new_text, retype_kind kind) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal plus a
    // temporary.
    std::string error = "\"";
    error += shortened(old_text);
    error += "\" became \"";
    error += shortened(new_text);
    error += "\", as a spreadsheet rewrites ";
    error += retype_name(kind);
    error += "; set the column to Text, use the .xlsx export, or pass --accept-retyped";
    return error;
}
