// Running the programs under test.
#include "commands/run_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/process.h"

// The first of args is the program and the rest are its arguments; an empty list throws out of
// at(0) before anything is started.
program_result run_program(const std::vector<std::string>& args, const program_options& options) {
    e2e::run_options run;
    run.program = args.at(0);
    run.args.assign(args.begin() + 1, args.end());
    run.directory = options.dir;
    run.in = e2e::stream::text;
    run.input = options.input;
    // Writes to /dev/full fail with "no space left", so a test can see what the program does when
    // its output cannot be written.
    run.out = options.output_to_full ? e2e::stream::full : e2e::stream::pipe;
    run.err = options.error_on_terminal ? e2e::stream::pty : e2e::stream::pipe;
    e2e::run_result r = e2e::run_program(run);
    program_result result;
    // The runner gives the raw wait status. Exit code 2 gives 2; an end by signal 11 gives 128 +
    // 11 = 139.
    result.status = WIFEXITED(r.status)     ? WEXITSTATUS(r.status)
                    : WIFSIGNALED(r.status) ? 128 + WTERMSIG(r.status)
                                            : -1;
    result.out = r.out;
    result.err = r.err;
    return result;
}

program_result crease(const std::vector<std::string>& args, const program_options& options) {
    std::vector<std::string> all = {CREASE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(all, options);
}

void make_sample(const std::string& dir) {
    program_result r = run_program({CREASE_SAMPLE_BINARY, dir});
    // A throw, not an expectation, so that the caller does not go on without its sample game.
    if (r.status != 0) throw std::runtime_error("crease-sample failed: " + r.err);
}

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::map<std::string, bytes> game_files(const std::string& dir) {
    std::map<std::string, bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::string path = std::filesystem::relative(entry.path(), dir).string();
        // Only the start of the relative path is compared, so .crease at the top and what lies
        // below it are skipped. Directories are walked through but not stored.
        if (path.rfind(".crease", 0) == 0 || !entry.is_regular_file()) continue;
        std::string text = slurp(entry.path().string());
        files[path] = bytes(text.begin(), text.end());
    }
    return files;
}

// Goes through the text a character at a time, with quoted telling whether commas and line breaks
// are text. A record is kept when its newline comes, so the text must end with one. Only the comma
// separates here, whatever separator write can be given.
csv_table csv_table::parse(const std::string& text) {
    csv_table table;
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    // Past the byte order mark, which would otherwise become part of the first column's name.
    size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (quoted) {
            // Two quotes inside a quoted field are one quote of text: "a""b" gives a"b. The extra
            // step passes the second, which would otherwise close the field.
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n') {
            record.push_back(field);
            field.clear();
            records.push_back(record);
            record.clear();
        } else if (c != '\r') {
            // Outside quotes a carriage return is dropped, so CRLF and LF files read alike; inside
            // quotes it is kept.
            field += c;
        }
    }
    table.header = records.at(0);
    table.rows.assign(records.begin() + 1, records.end());
    return table;
}

std::string csv_table::write(char separator, const std::string& line_end, bool bom) const {
    auto field = [&](const std::string& text) {
        if (text.find_first_of(",;\"\r\n") == std::string::npos) return text;
        std::string out = "\"";
        for (char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    };
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    auto line = [&](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += separator;
            out += field(fields[i]);
        }
        out += line_end;
    };
    line(header);
    for (const auto& row : rows) line(row);
    return out;
}

// The result refers into rows, so it must not be used after rows are added or removed. An unknown
// column leaves column_at at the header's size, and row.at then throws for a row as long as the
// header; an unknown pair of slots ends in the throw at the bottom.
std::string& csv_table::cell(int team, int player, const std::string& column) {
    size_t team_at = 0, player_at = 0, column_at = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "team_slot") team_at = i;
        if (header[i] == "player_slot") player_at = i;
        if (header[i] == column) column_at = i;
    }
    for (auto& row : rows)
        if (row[team_at] == std::to_string(team) && row[player_at] == std::to_string(player))
            return row.at(column_at);
    throw std::runtime_error("no such row");
}

// The order holds old column numbers: {2, 0} on a, b, c gives c, a. A column not named is dropped,
// and the numbers must lie within the header and each row.
csv_table csv_table::reordered(const std::vector<size_t>& order) const {
    csv_table out;
    for (size_t i : order) out.header.push_back(header[i]);
    for (const auto& row : rows) {
        std::vector<std::string> r;
        for (size_t i : order) r.push_back(row[i]);
        out.rows.push_back(r);
    }
    return out;
}

std::string export_of(const std::string& game, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(game);
    program_result r = crease(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

program_result import_text(const std::string& game, const std::string& text,
                           const std::vector<std::string>& options) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-");
    args.push_back(game);
    return crease(args, with_input(text));
}
