// The league as CSV.
#include "commands/csv.h"

#include "commands/text.h"

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Quotes a field that holds a separator, a quote or a line end, and one with blanks at either
// end, which a spreadsheet might otherwise trim.
std::string csv_field(const std::string& text) {
    bool quote = text.find_first_of(",;\"\r\n") != std::string::npos ||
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
// (each cut at MOST_CELL_BYTES), and what is counted of the rest.
struct record {
    int line = 0;
    std::vector<std::string> fields;
    size_t count = 0;        // its fields, kept or not
    bool blank = true;       // every field empty or blanks
    bool bad = false;        // a fault of form, told already
    size_t long_field = 0;   // the first kept field longer than MOST_CELL_BYTES, if long_length
    size_t long_length = 0;  // is not 0: its whole length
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
        r.count = 0;
        r.blank = true;
        r.bad = false;
        r.long_field = 0;
        r.long_length = 0;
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
                if (length > MOST_CELL_BYTES && r.long_length == 0) {
                    r.long_field = r.fields.size();
                    r.long_length = length;
                }
                r.fields.push_back(std::move(field));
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

// The separator: ';' when the header line has more of them than commas, outside quotes.
char separator_of(std::string_view text) {
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        if (c == ',') ++commas;
        if (c == ';') ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

std::string trimmed(const std::string& text) {
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// A header longer than this is no league's: it has 21 columns.
constexpr size_t MOST_HEADER_FIELDS = 64;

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

std::vector<input_row> parse_league_csv(std::string_view text, std::vector<input_error>& errors) {
    std::vector<input_row> rows;
    if (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());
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
    std::vector<int> columns;
    bool header_ok = true;
    for (const std::string& field : header.fields) {
        std::string name = trimmed(field);
        int column = column_of(name);
        if (column < 0) {
            errors.push_back({header.line, shortened(name), "unknown column"});
            header_ok = false;
        } else {
            for (int seen : columns) {
                if (seen == column) {
                    errors.push_back({header.line, name, "the column is there twice"});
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
    if (!header_ok) return rows;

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
        if (r.long_length != 0) {
            errors.push_back(
                cell_too_long(r.line, COLUMN_NAMES[columns[r.long_field]], r.long_length));
            continue;
        }
        input_row row;
        row.line = r.line;
        for (size_t f = 0; f < columns.size(); ++f) {
            input_cell& cell = row.cells[static_cast<size_t>(columns[f])];
            cell.given = true;
            cell.text = std::move(r.fields[f]);
            cell.line = r.line;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
