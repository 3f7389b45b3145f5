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

// One record of the file: its fields and the line it starts on.
struct record {
    int line = 0;
    std::vector<std::string> fields;
};

// Splits the text into records. A quoted field may hold separators, quotes doubled, and line
// ends; a record ends at CRLF, LF or a lone CR outside quotes.
std::vector<record> split_records(std::string_view text, char separator, int first_line,
                                  std::vector<input_error>& errors) {
    std::vector<record> records;
    int line = first_line;
    size_t at = 0;
    while (at < text.size()) {
        record r;
        r.line = line;
        bool bad = false;
        for (;;) {
            std::string field;
            if (at < text.size() && text[at] == '"') {
                int opened = line;
                ++at;
                bool closed = false;
                while (at < text.size()) {
                    char c = text[at];
                    if (c == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        closed = true;
                        break;
                    }
                    if (c == '\n' || (c == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')))
                        ++line;
                    field += c;
                    ++at;
                }
                if (!closed) {
                    errors.push_back({opened, "", "a quoted field is not closed"});
                    return records;
                }
                if (at < text.size() && text[at] != separator && text[at] != '\r' &&
                    text[at] != '\n') {
                    if (!bad)
                        errors.push_back({line, "", "text after the closing quote of a field"});
                    bad = true;
                    while (at < text.size() && text[at] != separator && text[at] != '\r' &&
                           text[at] != '\n')
                        ++at;
                }
            } else {
                while (at < text.size() && text[at] != separator && text[at] != '\r' &&
                       text[at] != '\n') {
                    if (text[at] == '"' && !bad) {
                        errors.push_back({line, "", "a quote inside a field that is not quoted"});
                        bad = true;
                    }
                    field += text[at++];
                }
            }
            r.fields.push_back(field);
            if (at < text.size() && text[at] == separator) {
                ++at;
                continue;
            }
            break;
        }
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        ++line;
        if (!bad) records.push_back(r);
    }
    return records;
}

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

// An empty line, or one of separators and blanks alone: spreadsheet programs save the rows
// below a table that were once formatted as such lines.
bool blank(const record& r) {
    for (const std::string& field : r.fields)
        if (!trimmed(field).empty()) return false;
    return true;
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
    std::vector<record> records = split_records(text, separator, first_line, errors);
    size_t first = 0;
    while (first < records.size() && blank(records[first])) ++first;
    if (first == records.size()) {
        if (errors.empty()) errors.push_back({first_line, "", "no header line"});
        return rows;
    }

    const record& header = records[first];
    std::vector<int> columns;
    bool header_ok = true;
    for (const std::string& field : header.fields) {
        std::string name = trimmed(field);
        int column = column_of(name);
        if (column < 0) {
            errors.push_back({header.line, name, "unknown column"});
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

    for (size_t i = first + 1; i < records.size(); ++i) {
        const record& r = records[i];
        if (blank(r)) continue;
        if (r.fields.size() != columns.size()) {
            errors.push_back({r.line, "",
                              "the line has " + std::to_string(r.fields.size()) +
                                  " fields, the header " + std::to_string(columns.size())});
            continue;
        }
        input_row row;
        row.line = r.line;
        for (size_t f = 0; f < columns.size(); ++f) {
            input_cell& cell = row.cells[static_cast<size_t>(columns[f])];
            cell.given = true;
            cell.text = r.fields[f];
            cell.line = r.line;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
