// The harness itself, against a shell script whose output is known byte for byte: if these fail,
// the editor's end-to-end failures say nothing about the editor.
#include "e2e/terminal_session.h"

#include <sys/wait.h>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

launch_options shell(const std::string& script, const std::string& directory = {}) {
    launch_options options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.directory = directory;
    return options;
}

TEST(E2EHarness, ReadsColoursBackThroughThePalette) {
    // ANSI red on blue, bright yellow on bright black, the defaults, then 256-colour indexes:
    // bright red on cyan, and one above 15.
    const std::string script =
        R"(printf '\033[31;44mA\033[93;100mB\033[0mC\033[38;5;9;48;5;6mD\033[38;5;200mE\033[0m')"
        R"(; printf '\303\251\n'; exec sleep 30)";
    struct expected {
        int col;
        const char* text;
        int fg, bg;                  // as ANSI indexes
        int console_fg, console_bg;  // in console numbers red and blue, cyan and brown trade places
    };
    const expected cells[] = {
        {1, "A", 1, 4, 4, 1},
        {2, "B", 11, 8, 14, 8},
        {3, "C", default_colour, default_colour, default_colour, default_colour},
        {4, "D", 9, 6, 12, 3},
        {5, "E", other_colour, 6, other_colour, 3},
    };
    for (bool console : {false, true}) {
        SCOPED_TRACE(console ? "console palette" : "ANSI palette");
        launch_options options = shell(script);
        if (console) options.colours = console_palette;
        terminal_session t(options);
        ASSERT_TRUE(t.wait_for_text(1, "é"));
        for (const expected& e : cells) {
            SCOPED_TRACE(e.text);
            cell c = t.cell_at(1, e.col);
            EXPECT_EQ(c.text, e.text);
            EXPECT_EQ(c.fg, console ? e.console_fg : e.fg);
            EXPECT_EQ(c.bg, console ? e.console_bg : e.bg);
        }
        EXPECT_EQ(t.row_text(1), "ABCDEé" + std::string(74, ' '));
    }
}

TEST(E2EHarness, FollowsTheProgramFromStartToExit) {
    temp_dir dir;
    // Takes the alternate screen, hides the cursor, asks for application cursor keys, reads a
    // line in raw mode, and gives everything back before it ends with status 3.
    terminal_session t(
        shell("stty raw -echo; printf '\\033[?1049h\\033[?25l\\033[?1h'; pwd;"
              "IFS= read -r line; stty sane;"
              "printf '\\033[?1l\\033[?25h\\033[?1049lgot %s\\n' \"$line\"; "
              "exit 3",
              dir.path()));
    ASSERT_TRUE(t.wait_for_text(1, dir.path()));
    EXPECT_TRUE(t.alt_screen());
    EXPECT_FALSE(t.cursor().visible);
    EXPECT_EQ(t.modes().c_lflag & (ICANON | ECHO), 0u);

    t.send("x");
    t.send_key(key::up);  // in application mode, ESC O A
    t.send("\n");
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.dump();
    EXPECT_EQ(describe_status(*status), "exit status 3");
    EXPECT_FALSE(t.alt_screen());
    EXPECT_TRUE(t.cursor().visible);
    EXPECT_NE(t.modes().c_lflag & ICANON, 0u);
    EXPECT_NE(t.output().find("got x\x1bOA"), std::string::npos) << t.dump();
    EXPECT_TRUE(t.wait_for_text(1, "got x"));
}

TEST(E2EHarness, ResizeReachesTheProgramAndTheScreen) {
    terminal_session t(shell("printf 'ready\\n'; read line; stty size; exec sleep 30"));
    ASSERT_TRUE(t.wait_for_text(1, "ready"));
    t.resize(20, 60);
    EXPECT_EQ(t.row_text(1).size(), 60u);
    t.send_key(key::enter);
    EXPECT_TRUE(t.wait_for_text("20 60"));
}

TEST(E2EHarness, WaitUntilReadingWaitsForAllThatComesBeforeTheRead) {
    // The second half comes only after a pause in which the shell is not reading (it waits
    // for sleep to end); then it reads.
    terminal_session t(shell("printf 'one'; sleep 0.1; printf ' two'; read line; exec sleep 30"));
    ASSERT_TRUE(t.wait_for_text(1, "one"));
    ASSERT_TRUE(t.wait_until_reading());
    EXPECT_EQ(t.text(1, 1, 7), "one two");
}

TEST(E2EHarness, QuietForFailsWhenTheProgramWritesAndShowsWhat) {
    // Without echo, the line sent is not itself output.
    terminal_session t(
        shell("stty -echo; printf 'ready'; read line; printf 'late\\007'; exec sleep 30"));
    ASSERT_TRUE(t.wait_for_text(1, "ready"));
    EXPECT_TRUE(t.quiet_for(milliseconds(100)));
    t.send("\n");
    testing::AssertionResult r = t.quiet_for(milliseconds(2000));
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("late\\x07"), std::string::npos) << r.message();
}

TEST(E2EHarness, FindsAStrayEscapeAmongCursesSequences) {
    struct output_case {
        const char* label;
        std::string output;
        size_t stray;
    };
    for (const output_case& c : std::initializer_list<output_case>{
             {"cursor moves, colours, charsets, keypad",
              "\x1b[2;5H\x1b[1;33;44mA\x1b(0q\x1b(B\x1b=\x1b"
              "7",
              std::string::npos},
             {"a title string", "ok\x1b]2;owned\x07", 2},
             {"a CSI cut short", "\x1b[31", 0},
             {"an ESC at the end", "ab\x1b", 2},
         }) {
        EXPECT_EQ(stray_escape(c.output), c.stray) << c.label;
    }
}

TEST(E2EHarness, WaitForFailsWithTheScreenWhenTheTextNeverComes) {
    terminal_session t(shell("printf 'hello'; exec sleep 30"));
    ASSERT_TRUE(t.wait_for_text(1, "hello"));
    testing::AssertionResult r = t.wait_for_text(1, "goodbye", milliseconds(300));
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("|hello"), std::string::npos) << r.message();
}

TEST(E2EHarness, ReportsTheSignalThatEndedTheProgram) {
    terminal_session t(shell("printf 'ready'; exec sleep 30"));
    ASSERT_TRUE(t.wait_for_text(1, "ready"));
    t.signal(SIGTERM);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << describe_status(*status);
}

// The runner without the emulator: each stream wired as asked, and a long input fed while the
// output is read, so that neither side waits on the other.
TEST(E2EProcess, WiresEachStreamAsAsked) {
    struct stream_case {
        const char* label;
        std::string script;
        stream in, out, err;
        std::string input;
        std::string status, out_text, err_text;
    };
    const std::string long_input(200'000, 'a');
    for (const stream_case& c : std::initializer_list<stream_case>{
             {"text in", "cat", stream::text, stream::pipe, stream::pipe, "one\ntwo",
              "exit status 0", "one\ntwo", ""},
             {"a long text in, echoed as it comes", "cat", stream::text, stream::pipe, stream::pipe,
              long_input, "exit status 0", long_input, ""},
             {"a reader that stops early", "head -c 3", stream::text, stream::pipe, stream::pipe,
              long_input, "exit status 0", "aaa", ""},
             {"error on the terminal", "[ -t 2 ] && [ ! -t 1 ] && echo on >&2", stream::null,
              stream::pipe, stream::pty, "", "exit status 0", "", "on\r\n"},
             {"output on the terminal", "[ -t 1 ] && echo on; echo err >&2", stream::null,
              stream::pty, stream::pipe, "", "exit status 0", "on\r\n", "err\n"},
             {"input on the controlling terminal, of 25 rows by 80",
              "[ -t 0 ] && [ ! -t 1 ] && stty size </dev/tty", stream::pty, stream::pipe,
              stream::pipe, "", "exit status 0", "25 80\n", ""},
         }) {
        SCOPED_TRACE(c.label);
        run_options options;
        options.program = "/bin/sh";
        options.args = {"-c", c.script};
        options.in = c.in;
        options.out = c.out;
        options.err = c.err;
        options.input = c.input;
        run_result r = run_program(options);
        EXPECT_EQ(describe_status(r.status), c.status);
        EXPECT_EQ(r.out, c.out_text);
        EXPECT_EQ(r.err, c.err_text);
    }
}

TEST(E2EProcess, OutputOnDevFullFailsTheWrite) {
    run_options options;
    options.program = "/bin/sh";
    options.args = {"-c", "echo hello || exit 7"};
    options.out = stream::full;
    run_result r = run_program(options);
    EXPECT_EQ(describe_status(r.status), "exit status 7") << r.err;
}

}  // namespace
}  // namespace e2e
