// Runs one of the real programs for a test: its command line, working directory and
// environment, and a run to its end with each standard stream what the case needs. The
// end-to-end harness starts its programs in a terminal with the same command.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

// The bound on waiting for an expected screen or for a program to end. Generous, because the
// tests also run under sanitizers on a loaded machine; a passing test never waits this long.
constexpr milliseconds wait_bound{8000};

struct command {
    std::string program;
    std::vector<std::string> args;  // after the program's name
    std::string directory;          // working directory; empty keeps the test's own
    // Set on top of the defaults TERM=xterm-256color, LANG=LC_ALL=C.UTF-8. The program's
    // environment holds only these and a few variables passed through from the test's own
    // (PATH, HOME, TMPDIR and the sanitizers' options), so that nothing of the caller's
    // terminal (COLUMNS, LINES, NO_COLOR, TERMINFO, ...) leaks in.
    std::map<std::string, std::string> env;
    std::vector<std::string> unset_env;  // removed after the above, e.g. "TERM"
};

// A command made ready to execute. Everything the child needs is made before the fork, so that
// after it the child only changes directory and executes.
class prepared_command {
   public:
    explicit prepared_command(const command& c);
    prepared_command(const prepared_command&) = delete;
    prepared_command& operator=(const prepared_command&) = delete;

    // In the child: enters the directory and executes the program; if either fails, says so on
    // standard error and ends with status 127.
    [[noreturn]] void exec() const;

   private:
    std::vector<std::string> argv_strings_;
    std::vector<std::string> env_strings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    std::string directory_;
};

// What a standard stream is: /dev/null; for input, a file or a pipe that carries a text and
// then ends; for output, a pipe whose bytes the result holds, or /dev/full, which refuses
// every write; or the terminal, whose bytes the result holds as output.
enum class stream { null, file, text, pipe, full, pty };

struct run_options : command {
    stream in = stream::null;   // null, file, text or pty
    stream out = stream::pipe;  // null, pipe, full or pty
    stream err = stream::pipe;  // pipe or pty
    std::string input_file;     // for stream::file
    std::string input;          // for stream::text
};

struct run_result {
    int status = -1;  // the wait status
    std::string out;  // standard output's pipe, or the terminal when output is on it
    std::string err;  // standard error's pipe, or the terminal when only error is on it
};

// Runs the command to its end. A pty is the pseudo-terminal harness's (support/pty.h): 80 x 25,
// in its sane modes, and the program's controlling terminal. A program still running after
// wait_bound is killed, and the test fails.
run_result run_program(const run_options& options);

// The wait status in words: "exit status 0", "killed by signal 15 (Terminated)".
std::string describe_status(int status);

}  // namespace e2e

// Runs body in a forked child process, so that limits, signal settings and crashes stay there;
// the child's exit code, or -1 when it did not exit.
int in_child(const std::function<int()>& body);
