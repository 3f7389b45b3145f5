// The command line of crease and crease-sample: each command line against its output and exit
// status.
#include <gtest/gtest.h>

#include <sstream>

#include "commands/run_program.h"
#include "support/temp_dir.h"

namespace {

// Runs crease and crease-sample with many command lines and checks the exit status and the text on
// each output stream. Rows of the table go through one parameterized test, which builds a fresh
// sample game and an export of it, puts their paths in place of the placeholder words and looks
// for the expected texts. The plain tests after it run the binaries directly, for what a row
// cannot express: standard output that refuses writes, the width of the help lines, and the second
// program, crease-sample.
struct command_case {
    // After the program; "SAMPLE" stands for a sample game, "FILE" for an export of it.
    std::vector<std::string> args;
    // 0 for success and 2 for a command line that is malformed or names something that cannot be
    // used. 1 is for a well-formed command that fails in its work, such as a restore with no
    // backups.
    int status;
    std::string out;  // a text that standard output holds, or "" for none at all
    std::string err;  // a text that standard error holds, or "" for none at all
};

// Names the case in GoogleTest's messages by its arguments, with the placeholders as the table has
// them.
std::ostream& operator<<(std::ostream& os, const command_case& c) {
    for (const std::string& arg : c.args) os << arg << ' ';
    return os;
}

// Ends the usage errors of the main program. Errors in a command's own options point to that
// command's help instead, such as 'crease export --help', so their rows spell the line out.
const std::string TRY = "Try 'crease --help' for more information.\n";

class CommandLine : public ::testing::TestWithParam<command_case> {};

TEST_P(CommandLine, GivesItsOutputAndStatus) {
    const command_case& c = GetParam();
    temp_dir dir;
    const std::string game = dir.file("game");
    const std::string file = dir.file("league.csv");
    make_sample(game);
    // Made for each case, whether or not it uses FILE. Importing this unchanged export must find
    // nothing to change, which several import rows rely on.
    ASSERT_EQ(crease({"export", "--output", file, game}).status, 0);
    std::vector<std::string> args;
    // A placeholder is replaced where it is the whole argument; inside a longer one, such as
    // --output=FILE, it would stay as it is.
    for (const std::string& arg : c.args)
        args.push_back(arg == "SAMPLE" ? game : arg == "FILE" ? file : arg);
    // The working directory holds the game in a subdirectory but no game files of its own. So "."
    // in a row stands for a directory without a game, and relative names such as no-such-dir are
    // looked up here.
    program_result r = crease(args, running_in(dir.path()));
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty expectation demands empty output, not just any output. The cut to 400 characters
    // keeps a failure message short and cannot hide output, since the start of a non-empty text is
    // not empty.
    if (c.out.empty())
        EXPECT_EQ(r.out.substr(0, 400), "");
    else
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out.substr(0, 400);
    if (c.err.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

// A long option may be cut to a prefix that fits one option: with --new and --no-backup, --n is
// ambiguous but --ne and --no are not. Each command has its own set, so --no means --no-bom for
// export and --no-backup for import. In the arguments \033 is a real escape byte; \\033 in an
// expected text is the printable form that messages must use for it. Rows that get as far as the
// editor end at "standard input is not a terminal", which shows that the directory and --new were
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        command_case{{"--help"}, 0, "Usage: crease [OPTION]... [GAME_DIR]\n", ""},
        command_case{{"-h"}, 0, "  export     write the league", ""},
        command_case{{"--he"}, 0, "Usage: crease", ""},  // an unambiguous abbreviation
        command_case{{"--version"}, 0, "crease 1.0.0\nCopyright (C) 2026", ""},
        command_case{{"-V"}, 0, "crease 1.0.0\n", ""},
        command_case{{"--bogus"}, 2, "", "crease: unrecognized option '--bogus'\n" + TRY},
        command_case{{"-x"}, 2, "", "crease: invalid option -- 'x'\n" + TRY},
        command_case{
            {"--help=yes"}, 2, "", "crease: option '--help' doesn't allow an argument\n" + TRY},
        command_case{{"export", "--no=x", "SAMPLE"},
                     2,
                     "",
                     "crease export: option '--no-bom' doesn't allow an argument"},
        command_case{
            {"export", "--t"}, 2, "", "crease export: option '--team' requires an argument"},
        command_case{{"check", "-vx", "SAMPLE"}, 2, "", "crease check: invalid option -- 'x'"},
        command_case{{"--\033[2J"}, 2, "", "crease: unrecognized option '--\\033[2J'\n" + TRY},
        command_case{
            {"export", "--team", "\033[2J", "SAMPLE"}, 2, "", "'\\033[2J' is not a team slot"},
        command_case{{"\033[2Jgame"}, 2, "", "the game directory \\033[2Jgame: No such file"},
        command_case{{"--no-backup", "import", "x"}, 2, "", "give --no-backup after the command"},
        // --new is the editor's: it lets the editor open a directory without the game's files.
        command_case{{"--help"}, 0, "      --new        open the editor in a directory", ""},
        command_case{{"--new", "export", "SAMPLE"},
                     2,
                     "",
                     "crease: --new is for the editor, not a command\n" + TRY},
        command_case{{"--new=yes"}, 2, "", "crease: option '--new' doesn't allow an argument\n"},
        command_case{{"--n", "SAMPLE"}, 2, "", "crease: option '--n' is ambiguous"},
        command_case{{"."},
                     2,
                     "",
                     "crease: the current directory holds no game files (stat.qvd, team/); run it "
                     "in the game's directory, or pass --new to start a league here\n"},
        command_case{{"--ne", "."}, 2, "", "crease: standard input is not a terminal\n"},
        command_case{{"--new", "SAMPLE"}, 2, "", "crease: standard input is not a terminal\n"},
        command_case{{"a", "b"}, 2, "", "crease: only one game directory can be given\n" + TRY},
        command_case{{"no-such-dir"},
                     2,
                     "",
                     "crease: cannot use the game directory no-such-dir: No such file"},
        command_case{{"export", "--help"}, 0, "Usage: crease export [OPTION]... [GAME_DIR]", ""},
        command_case{{"import", "--help"}, 0, "Usage: crease import [OPTION]... FILE", ""},
        command_case{{"check", "--help"}, 0, "Usage: crease check", ""},
        command_case{{"restore", "--help"}, 0, "Usage: crease restore", ""},
        command_case{{"export", "--bogus"},
                     2,
                     "",
                     "crease export: unrecognized option '--bogus'\n"
                     "Try 'crease export --help' for more information.\n"},
        command_case{{"export", "--format=xml", "SAMPLE"},
                     2,
                     "",
                     "crease export: unknown format 'xml': use csv, json or xlsx"},
        command_case{{"export", "--team", "25", "SAMPLE"}, 2, "", "'25' is not a team slot"},
        command_case{{"export", "-t"}, 2, "", "option requires an argument -- 't'"},
        command_case{
            {"export", "--fo=json", "--te=2", "SAMPLE"}, 0, "\"team_name\": \"Kestrel Bay\"", ""},
        command_case{{"export", "SAMPLE", "SAMPLE"}, 2, "", "only one game directory"},
        command_case{{"export", "."}, 2, "", "holds no game files"},
        command_case{{"import"}, 2, "", "crease import: which file?"},
        command_case{{"import", "no-such-file", "SAMPLE"},
                     2,
                     "",
                     "crease import: cannot read no-such-file: No such file or directory"},
        command_case{{"check", "SAMPLE"}, 0, "", ""},
        command_case{{"check", "-v", "SAMPLE"}, 0, "/stat.qvd: 5480 bytes, league layout\n", ""},
        command_case{{"restore", "--list", "SAMPLE"}, 0, "", "no backups in"},
        command_case{{"restore", "SAMPLE"}, 1, "", "there are no backups to restore"},
        command_case{
            {"restore", "--list", "20261222-070000", "SAMPLE"}, 2, "", "--list takes no RUN"},
        // After the editor's own options, a command still counts as one.
        command_case{{"--", "check", "SAMPLE"}, 0, "", ""},
        command_case{{"--no", "no-such-dir"}, 2, "", "cannot use the game directory no-such-dir"},
        command_case{{"-V", "--help"}, 0, "crease 1.0.0\n", ""},  // the first one given acts
        // Each command's options, long, short and abbreviated, and each one's misuse.
        command_case{
            {"export", "-f", "csv", "--no-b", "-t", "1", "SAMPLE"}, 0, "team_slot,team_name,", ""},
        command_case{{"export", "--out", "-", "--form", "json", "SAMPLE"}, 0, "{\n", ""},
        command_case{{"export", "-o"}, 2, "", "option requires an argument -- 'o'\n"},
        command_case{{"export", "--format"},
                     2,
                     "",
                     "crease export: option '--format' requires an argument\n"
                     "Try 'crease export --help' for more information.\n"},
        command_case{{"export", "-h", "SAMPLE"}, 0, "Usage: crease export", ""},
        command_case{{"import", "--dry-run", "FILE", "SAMPLE"}, 0, "", "nothing to change"},
        command_case{{"import", "-n", "FILE", "SAMPLE"}, 0, "", "nothing to change"},
        command_case{{"import", "--dr", "--no", "FILE", "SAMPLE"}, 0, "", "nothing to change"},
        command_case{{"import", "--no-backup", "FILE", "SAMPLE"}, 0, "", "nothing to change"},
        command_case{{"import", "--dry-run=yes", "FILE"},
                     2,
                     "",
                     "crease import: option '--dry-run' doesn't allow an argument\n"
                     "Try 'crease import --help' for more information.\n"},
        command_case{{"import", "-z"}, 2, "", "crease import: invalid option -- 'z'\n"},
        command_case{{"import", "FILE", "SAMPLE", "SAMPLE"}, 2, "", "only one game directory"},
        command_case{{"import", "-h"}, 0, "Usage: crease import", ""},
        command_case{{"check", "--verbose", "SAMPLE"}, 0, "5480 bytes, league layout\n", ""},
        command_case{{"check", "--verb", "SAMPLE"}, 0, "5480 bytes, league layout\n", ""},
        command_case{{"check", "--verbose=1", "SAMPLE"},
                     2,
                     "",
                     "crease check: option '--verbose' doesn't allow an argument\n"
                     "Try 'crease check --help' for more information.\n"},
        command_case{{"check", "SAMPLE", "SAMPLE"}, 2, "", "only one game directory"},
        command_case{{"restore", "-l", "SAMPLE"}, 0, "", "no backups in"},
        command_case{{"restore", "--l", "SAMPLE"}, 0, "", "no backups in"},
        command_case{{"restore", "-n", "SAMPLE"}, 1, "", "there are no backups to restore"},
        command_case{{"restore", "--dry", "SAMPLE"}, 1, "", "there are no backups to restore"},
        command_case{{"restore", "--no-b", "SAMPLE"}, 1, "", "there are no backups to restore"},
        command_case{{"restore", "-x"},
                     2,
                     "",
                     "crease restore: invalid option -- 'x'\n"
                     "Try 'crease restore --help' for more information.\n"},
        command_case{{"restore", "--list=all"}, 2, "", "option '--list' doesn't allow an argument"},
        command_case{{"restore", "-h"}, 0, "Usage: crease restore", ""}));

// Help that cannot be written is a failure, told on standard error.
TEST(CommandLine, HelpAndVersionFailWhenStandardOutputIsFull) {
    const std::vector<std::vector<std::string>> command_lines = {
        {CREASE_BINARY, "--help"},
        {CREASE_BINARY, "--version"},
        {CREASE_BINARY, "-h"},
        {CREASE_BINARY, "export", "--help"},
        {CREASE_BINARY, "import", "--help"},
        {CREASE_BINARY, "check", "-h"},
        {CREASE_BINARY, "restore", "--help"},
        {CREASE_SAMPLE_BINARY, "--help"},
        {CREASE_SAMPLE_BINARY, "--version"},
    };
    for (const std::vector<std::string>& args : command_lines) {
        // Standard output here fails its writes for lack of space. Buffered text may meet that
        // error only when it is flushed, so a program that ignores the result of the flush would
        // exit 0 with its help lost.
        program_result r = run_program(args, output_full());
        // Labels a failure with the program's base name and first argument, such as "crease
        // export". For a path without a slash, rfind gives npos, and npos + 1 wraps to 0, which
        // keeps the whole name.
        std::string line = args[0].substr(args[0].rfind('/') + 1) + " " + args[1];
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_NE(r.err.find("write error: No space left on device"), std::string::npos)
            << line << ": " << r.err;
    }
}

TEST(CommandLine, NoHelpLineIsWiderThan79Columns) {
    const std::vector<std::vector<std::string>> command_lines = {
        {CREASE_BINARY, "--help"},           {CREASE_BINARY, "--version"},
        {CREASE_BINARY, "export", "--help"}, {CREASE_BINARY, "import", "--help"},
        {CREASE_BINARY, "check", "--help"},  {CREASE_BINARY, "restore", "--help"},
        {CREASE_SAMPLE_BINARY, "--help"},    {CREASE_SAMPLE_BINARY, "--version"},
    };
    for (const std::vector<std::string>& args : command_lines) {
        program_result r = run_program(args);
        EXPECT_EQ(r.status, 0) << args.back();
        std::istringstream lines(r.out);
        std::string line;
        // Counted so that a program that prints nothing fails the test, instead of passing because
        // no line was too wide.
        int count = 0;
        while (std::getline(lines, line)) {
            ++count;
            // size() counts bytes, which equals columns for ASCII text; a multi-byte character
            // would count as more than it shows.
            EXPECT_LE(line.size(), 79u) << args.back() << ": " << line;
        }
        EXPECT_GT(count, 0);
    }
}

TEST(CommandLine, CreaseSampleTakesHelpAndRefusesBadOptions) {
    program_result help = run_program({CREASE_SAMPLE_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this asks that the output begins
    // with the text, where find would accept it further on.
    EXPECT_EQ(help.out.rfind("Usage: crease-sample DIR\n", 0), 0u) << help.out;
    program_result version = run_program({CREASE_SAMPLE_BINARY, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("crease-sample 1.0.0\nCopyright (C) 2026", 0), 0u) << version.out;
    // Compared with the full option's output, so the abbreviation must print the same help.
    EXPECT_EQ(run_program({CREASE_SAMPLE_BINARY, "--he"}).out, help.out);
    program_result bad = run_program({CREASE_SAMPLE_BINARY, "--bogus"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "crease-sample: unrecognized option '--bogus'\n"
              "Try 'crease-sample --help' for more information.\n");
    // DIR is required: without it the call counts as misuse, with the same status as a bad option.
    EXPECT_EQ(run_program({CREASE_SAMPLE_BINARY}).status, 2);
}

}  // namespace
