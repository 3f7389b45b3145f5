// The command line, run without the emulator: standard input, output and error each a file,
// a pipe or a pseudo-terminal, as the case needs; and the exit statuses.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

std::string lines_of(const std::string& text) {
    return std::to_string(std::count(text.begin(), text.end(), '\n')) + " lines";
}

TEST(E2ECommandLine, HelpPrintsTheUsageAndSucceeds) {
    run_options options;
    options.args = {"--help"};
    run_result r = run_editor(options);
    EXPECT_EQ(describe_status(r.status), "exit status 0");
    EXPECT_EQ(r.out.rfind("Usage: crease [OPTION]... [GAME_DIR]\n", 0), 0u) << r.out;
    for (const char* part : {"stat.qvd", "team/team1.tm", "Enter", "Esc", "Left", "Up",
                             "--no-backup", "--new", ".crease/backups", "Ctrl-R"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << "the usage does not mention " << part;
    }
    EXPECT_EQ(r.err, "");
}

TEST(E2ECommandLine, VersionPrintsTheVersionAndCopyrightAndSucceeds) {
    run_options options;
    options.args = {"--version"};
    run_result r = run_editor(options);
    EXPECT_EQ(describe_status(r.status), "exit status 0");
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^crease [0-9]+(\\.[0-9]+)+\nCopyright ")))
        << r.out;
    EXPECT_EQ(r.err, "");
}

// A command line that cannot be used: status 2, nothing on standard output, and the reason on
// standard error.
struct refusal {
    const char* label;
    std::vector<std::string> args;  // "DIR" stands for the game directory
    std::vector<std::string> said;  // each in the error output
    bool usage;                     // a line pointing to --help follows the reason
};

void PrintTo(const refusal& c, std::ostream* os) {
    *os << c.label;
}

class E2EBadCommandLine : public testing::TestWithParam<refusal> {};

TEST_P(E2EBadCommandLine, ExitsWithStatusTwoAndSaysWhy) {
    const refusal& c = GetParam();
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    auto with_dir = [&](std::string s) {
        if (size_t at = s.find("DIR"); at != std::string::npos) s.replace(at, 3, dir.path());
        return s;
    };
    run_options options;
    for (const auto& arg : c.args) options.args.push_back(with_dir(arg));
    run_result r = run_editor(options);
    EXPECT_EQ(describe_status(r.status), "exit status 2");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("crease: ", 0), 0u) << r.err;
    for (const auto& part : c.said) {
        EXPECT_NE(r.err.find(with_dir(part)), std::string::npos)
            << "the error output does not say \"" << with_dir(part) << "\":\n"
            << r.err;
    }
    // A bad option or operand points to --help rather than printing the whole usage.
    EXPECT_EQ(r.err.find("Usage: crease"), std::string::npos) << r.err;
    bool points_to_help =
        r.err.find("Try 'crease --help' for more information.\n") != std::string::npos;
    EXPECT_EQ(points_to_help, c.usage) << r.err;
    if (!c.usage) {
        EXPECT_EQ(lines_of(r.err), "1 lines") << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2EBadCommandLine,
    testing::Values(
        refusal{"UnknownLongOption", {"--frobnicate"}, {"--frobnicate"}, true},
        refusal{"UnknownShortOption", {"-q", "DIR"}, {"invalid option -- 'q'"}, true},
        refusal{"TwoDirectories", {"DIR", "DIR"}, {}, true},
        refusal{"MissingDirectory",
                {"DIR/no-such-game"},
                {"DIR/no-such-game", "No such file or directory"},
                false},
        refusal{"FileForDirectory", {"DIR/stat.qvd"}, {"DIR/stat.qvd", "Not a directory"}, false},
        refusal{"NewBeforeACommand", {"--new", "check", "DIR"}, {"--new is for the editor"}, true}),
    [](const testing::TestParamInfo<refusal>& param) { return std::string(param.param.label); });

// No terminal to paint on: one line that says so, status 2, and nothing painted.
struct no_terminal {
    const char* label;
    stream in, out;
    std::map<std::string, std::string> env;
    const char* said;
    std::vector<std::string> unset = {};  // variables removed from the environment
};

void PrintTo(const no_terminal& c, std::ostream* os) {
    *os << c.label;
}

class E2ENoTerminal : public testing::TestWithParam<no_terminal> {};

TEST_P(E2ENoTerminal, SaysSoInOneLineAndPaintsNothing) {
    const no_terminal& c = GetParam();
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    auto files = game_files(dir.path());
    run_options options;
    options.args = {dir.path()};
    options.in = c.in;
    options.out = c.out;
    options.input_file = dir.file("stat.qvd");
    options.env = c.env;
    options.unset_env = c.unset;
    run_result r = run_editor(options);
    EXPECT_EQ(describe_status(r.status), "exit status 2");
    EXPECT_EQ(r.err.rfind("crease: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err), "1 lines") << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "something was painted: " << r.out;
    EXPECT_EQ(game_files(dir.path()), files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2ENoTerminal,
    testing::Values(no_terminal{"InputFromAFile", stream::file, stream::pty, {}, "standard input"},
                    no_terminal{"OutputToAPipe", stream::pty, stream::pipe, {}, "standard output"},
                    no_terminal{"UnknownTerminalType",
                                stream::pty,
                                stream::pty,
                                {{"TERM", "no-such-term"}},
                                "no-such-term"},
                    no_terminal{"TerminalThatCannotPlaceTheCursor",
                                stream::pty,
                                stream::pty,
                                {{"TERM", "dumb"}},
                                "\"dumb\""},
                    no_terminal{"UnsetTerminalType",
                                stream::pty,
                                stream::pty,
                                {},
                                "crease: TERM is not set; set it to your terminal's type, such as "
                                "xterm-256color\n",
                                {"TERM"}},
                    no_terminal{"EmptyTerminalType",
                                stream::pty,
                                stream::pty,
                                {{"TERM", ""}},
                                "crease: TERM is empty; set it to your terminal's type"}),
    [](const testing::TestParamInfo<no_terminal>& param) {
        return std::string(param.param.label);
    });

// A terminal that cannot place the cursor is refused before curses sends it anything, also
// where its description would have curses enter an alternate screen and reset the attributes
// first (as "dumb", which has neither, could not show). The description is our own, compiled
// into the test's directory.
TEST(E2ECommandLine, ATerminalThatCannotPlaceTheCursorIsSentNothing) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    const std::string source =
        "crease-no-cup|a terminal with an alternate screen but no cursor address,\n"
        "\tam, cols#80, lines#25, bel=^G, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, el=\\E[K,\n"
        "\tsgr0=\\E[m, smcup=\\E[?1049h, rmcup=\\E[?1049l, civis=\\E[?25l, cnorm=\\E[?25h,\n";
    write_bytes(dir.file("no-cup.src"), std::vector<unsigned char>(source.begin(), source.end()));
    std::string tic = "tic -o '" + dir.file("terminfo") + "' '" + dir.file("no-cup.src") + "'";
    ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
    run_options options;
    options.args = {dir.path()};
    options.in = stream::pty;
    options.out = stream::pty;
    options.env = {{"TERM", "crease-no-cup"}, {"TERMINFO", dir.file("terminfo")}};
    run_result r = run_editor(options);
    EXPECT_EQ(describe_status(r.status), "exit status 2");
    EXPECT_NE(r.err.find("the terminal type \"crease-no-cup\" cannot place the cursor"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << "sent to the terminal";
}

}  // namespace
}  // namespace e2e
