// The pseudo-terminal harness itself (support/pty.h), on small shell programs: where standard
// error goes, whether the terminal is the program's controlling one, and that a program alone
// holds its terminal, so that a hang-up reaches it while another program runs beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/pty.h"

namespace e2e {
namespace {

// Runs a shell script on a terminal of its own.
void start_script(pty_program& program, const pty_options& options, const char* script) {
    pty_start(program, options,
              [script] { execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr)); });
}

// Reads the terminal until the program has ended and closed it: all that it wrote.
std::string output_to_end(pty_program& program) {
    std::string output;
    auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while ((!program.closed || !pty_reap(program)) && std::chrono::steady_clock::now() < deadline) {
        pty_pump(program, std::chrono::milliseconds(50), true,
                 [&](const char* bytes, size_t length) { output.append(bytes, length); });
    }
    return output;
}

TEST(PtyHarness, StandardErrorGoesWhereTheOptionsSay) {
    struct errors_case {
        const char* name;
        pty_errors errors;
        bool on_terminal;  // "err" shows on the terminal
        std::string piped;
    };
    const std::vector<errors_case> cases = {
        {"terminal", pty_errors::terminal, true, ""},
        {"pipe", pty_errors::pipe, false, "err\n"},
        {"null", pty_errors::null, false, ""},
    };
    for (const errors_case& c : cases) {
        SCOPED_TRACE(c.name);
        pty_program program;
        pty_options options;
        options.errors = c.errors;
        start_script(program, options, "echo out; echo err >&2");
        std::string output = output_to_end(program);
        ASSERT_TRUE(program.status) << "still running: " << output;
        EXPECT_NE(output.find("out\r\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("err") != std::string::npos, c.on_terminal) << output;
        EXPECT_EQ(pty_errors_read(program), c.piped);
    }
}

TEST(PtyHarness, TheTerminalIsTheControllingOneOnlyWhenAsked) {
    for (bool controlling : {true, false}) {
        SCOPED_TRACE(controlling);
        pty_program program;
        pty_options options;
        options.controlling = controlling;
        // /dev/tty opens only for a program with a controlling terminal.
        start_script(program, options,
                     "if (true </dev/tty) 2>/dev/null; then echo has; else echo none; fi");
        std::string output = output_to_end(program);
        EXPECT_NE(output.find(controlling ? "has\r\n" : "none\r\n"), std::string::npos) << output;
    }
}

// A program started while another runs must not hold the first one's terminal: then closing
// the first terminal's other side would not hang it up.
TEST(PtyHarness, AHangUpReachesTheProgramWhileAnotherRunsBeside) {
    pty_program first;
    pty_program second;
    pty_options options;
    start_script(first, options, "echo ready; exec cat");
    start_script(second, options, "exec cat");
    std::string output;
    auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (output.find("ready") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pty_pump(first, std::chrono::milliseconds(50), false,
                 [&](const char* bytes, size_t length) { output.append(bytes, length); });
    }
    ASSERT_NE(output.find("ready"), std::string::npos);
    pty_hang_up(first);
    deadline = std::chrono::steady_clock::now() + wait_bound;
    while (!pty_reap(first) && std::chrono::steady_clock::now() < deadline) usleep(10'000);
    ASSERT_TRUE(first.status) << "still running after its terminal was closed";
    EXPECT_EQ(describe_status(*first.status), "killed by signal 1 (Hangup)");
    EXPECT_FALSE(pty_reap(second)) << "the program beside it ended too";
}

}  // namespace
}  // namespace e2e
