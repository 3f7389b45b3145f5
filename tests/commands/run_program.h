// Runs a program to its end, with standard input from a text and its output caught, for the
// command-line tests.
#pragma once

#include <map>
#include <string>
#include <vector>

struct program_result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct run_options {
    std::string input;               // standard input
    std::string dir;                 // where it runs; "" for here
    bool output_to_full = false;     // standard output on /dev/full
    bool error_on_terminal = false;  // standard error on a pseudo-terminal
};

// The options for the usual cases.
inline run_options running_in(const std::string& dir) {
    run_options o;
    o.dir = dir;
    return o;
}
inline run_options with_input(const std::string& text) {
    run_options o;
    o.input = text;
    return o;
}
inline run_options output_full() {
    run_options o;
    o.output_to_full = true;
    return o;
}

program_result run_program(const std::vector<std::string>& args, const run_options& options = {});

// The programs under test.
program_result crease(const std::vector<std::string>& args, const run_options& options = {});
void make_sample(const std::string& dir);

using bytes = std::vector<unsigned char>;
// Every regular file below dir with its bytes, by relative path; the backups are left out.
std::map<std::string, bytes> game_files(const std::string& dir);

// A CSV table for the tests' own edits: a header and rows of fields, read and written without
// the code under test.
struct csv_table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    static csv_table parse(const std::string& text);
    std::string write(char separator = ',', const std::string& line_end = "\r\n",
                      bool bom = true) const;
    // The cell of a column in the row of team slot and player slot (counted from 1).
    std::string& cell(int team, int player, const std::string& column);
    // The columns in another order.
    csv_table reordered(const std::vector<size_t>& order) const;
};
