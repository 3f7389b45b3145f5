// The harness itself, against a shell script whose output is known byte for byte: if these fail,
// the editor's end-to-end failures say nothing about the editor.
#include "e2e/terminal_session.h"

#include <sys/wait.h>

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

TEST(E2EHarness, ReadsConsoleColoursBackThroughTheAnsiMapping) {
    // ANSI red on blue, bright yellow on bright black, the defaults, then 256-colour indexes:
    // bright red on cyan, and one above 15. In console numbers red and blue, cyan and brown
    // trade places.
    terminal_session t(shell(
        R"(printf '\033[31;44mA\033[93;100mB\033[0mC\033[38;5;9;48;5;6mD\033[38;5;200mE\033[0m')"
        R"(; printf '\303\251\n'; exec sleep 30)"));
    ASSERT_TRUE(t.wait_for_text(1, "é"));
    struct expected {
        int col;
        const char* text;
        int fg, bg;
    };
    for (const expected& e : std::initializer_list<expected>{
             {1, "A", 4, 1},
             {2, "B", 14, 8},
             {3, "C", default_colour, default_colour},
             {4, "D", 12, 3},
             {5, "E", other_colour, 3},
         }) {
        SCOPED_TRACE(e.text);
        cell c = t.cell_at(1, e.col);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(c.fg, e.fg);
        EXPECT_EQ(c.bg, e.bg);
    }
    EXPECT_EQ(t.row_text(1), "ABCDEé" + std::string(74, ' '));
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
    t.press(key::up);  // in application mode, ESC O A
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
    t.press(key::enter);
    EXPECT_TRUE(t.wait_for_text("20 60"));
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

}  // namespace
}  // namespace e2e
