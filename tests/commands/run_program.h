// The command-line tests' view of the shared process runner (support/process.h): a program run
// to its end with standard input from a text and its output caught; and a CSV table for the
// tests' own edits.
#pragma once

#include <map>
#include <string>
#include <vector>

struct program_result {
    int status = -1;  // the exit status, or 128 + the signal that ended it (-1 if neither)
    std::string out;
    std::string err;
};

struct program_options {
    std::string input;               // standard input
    std::string dir;                 // where it runs; "" for here
    bool output_to_full = false;     // standard output on /dev/full
    bool error_on_terminal = false;  // standard error on a pseudo-terminal
};

// The options for the usual cases.
inline program_options running_in(const std::string& dir) {
    program_options o;
    o.dir = dir;
    return o;
}
inline program_options with_input(const std::string& text) {
    program_options o;
    o.input = text;
    return o;
}
inline program_options output_full() {
    program_options o;
    o.output_to_full = true;
    return o;
}

program_result run_program(const std::vector<std::string>& args,
                           const program_options& options = {});

// The programs under test.
program_result crease(const std::vector<std::string>& args, const program_options& options = {});
void make_sample(const std::string& dir);
// crease export of the game (the test fails unless it ends 0), and crease import of a text on
// standard input into it, each with the options given first.
std::string export_of(const std::string& game, const std::vector<std::string>& options = {});
program_result import_text(const std::string& game, const std::string& text,
                           const std::vector<std::string>& options = {});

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
