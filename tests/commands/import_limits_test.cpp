// crease import's bounds: the errors told (50, then a count), the rows and cells kept, the
// 64 MiB input, and the peak memory of the real program on the worst inputs that fit in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/run_program.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t MIB = size_t{1} << 20;
constexpr size_t MOST_INPUT = 64 * MIB;

const std::string NOTHING = "crease import: nothing written\n";
const std::string IN = "(standard input):";
const std::string H = "team_slot,player_slot,name,batting\n";
const std::string JSON_START = "{\"format\": \"crease-league\", \"version\": 1, \"teams\": [\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// More than 50 errors: the first 50 in the order of their lines, then how many more.
TEST(Errors, AreToldFiftyAndThenCounted) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    std::string input = H;
    for (int team = 1; team <= 8; ++team)
        for (int player = 1; player <= 16; ++player)
            input += std::to_string(team) + "," + std::to_string(player) + ",,x" +
                     std::to_string(team * 100 + player) + "\n";
    program_result r = import_text(game, input);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 52u) << r.err;
    EXPECT_EQ(lines[0], IN + "2: batting: 'x101' is not a number");
    EXPECT_EQ(lines[49], IN + "51: batting: 'x402' is not a number");
    EXPECT_EQ(lines[50], "\xE2\x80\xA6 and 78 more errors");
    EXPECT_EQ(lines[51] + "\n", NOTHING);
}

// One error on many rows is told once, with their count, and counts as that many towards the
// errors told.
TEST(Errors, AlikeOnManyRowsAreToldOnceWithTheirCount) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    std::string input = H;
    for (int i = 0; i < 100; ++i) input += "1,1,,5\n";
    for (int i = 0; i < 60; ++i)
        input += std::to_string(2 + i / 16) + "," + std::to_string(i % 16 + 1) + ",,y" +
                 std::to_string(i) + "\n";
    program_result r = import_text(game, input);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 52u) << r.err;
    EXPECT_EQ(lines[0],
              IN + "3: player_slot: slot 1 player 1 is on line 2 already, on 99 rows: lines 3-101");
    EXPECT_EQ(lines[1], IN + "102: batting: 'y0' is not a number");
    // 99 duplicates and 49 others told; 11 left.
    EXPECT_EQ(lines[50], "\xE2\x80\xA6 and 11 more errors");
}

// The faults of form, of teams and of cells come in one round, so that one pass fixes them.
TEST(Errors, OfFormTeamsAndCellsComeInOneRound) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    // The main file of one team only: a team slot beyond it is refused, even where its cells
    // are at fault too.
    bytes main = game_files(game)["stat.qvd"];
    main.resize(999);
    put_file(game + "/stat.qvd", main);
    program_result r = import_text(game, H + "1,1,Mc\"Ray,7\n16,1,Lonely,5\n1,2,,11\n3,1,,12\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, IN + "2: a quote inside a field that is not quoted\n" + IN +
                         "3: team_name: slot 16 holds no team: give it a name to make one\n" + IN +
                         "4: batting: 11 is out of range (0-10)\n" + IN +
                         "5: batting: 12 is out of range (0-10)\n" + IN +
                         "5: team_slot: stat.qvd is 999 bytes long, so it holds team slot 1 "
                         "only\n" +
                         NOTHING);
}

struct bound_case {
    const char* what;
    std::function<std::string()> input;
    std::string error;  // a line that standard error holds
};

std::ostream& operator<<(std::ostream& os, const bound_case& c) {
    return os << c.what;
}

std::string many_rows_csv() {
    std::string text = H;
    for (int i = 0; i < 1200; ++i) text += "1," + std::to_string(i % 16 + 1) + ",,1\n";
    return text;
}

std::string many_rows_json() {
    std::string text = JSON_START + "{\"team_slot\": 1, \"players\": [\n";
    for (int i = 0; i < 1200; ++i)
        text +=
            std::string(i ? "," : "") + "{\"player_slot\": " + std::to_string(i % 16 + 1) + "}\n";
    return text + "]}]}";
}

class Bounds : public ::testing::TestWithParam<bound_case> {};

// Far more than a league: refused, said so, and nothing written.
TEST_P(Bounds, AreTold) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto before = game_files(game);
    program_result r = import_text(game, GetParam().input());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().error + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(game_files(game), before);
}

const std::string ROWS =
    "more than 1000 rows: a league has at most 384 player rows (24 teams of 16), and nothing "
    "after this line is read";

INSTANTIATE_TEST_SUITE_P(
    Table, Bounds,
    ::testing::Values(
        // Blank lines do not count; the 1001st row that holds something is the first not kept.
        bound_case{"rows_csv", [] { return "\n\n" + many_rows_csv(); }, IN + "1004: " + ROWS},
        bound_case{"rows_json", many_rows_json, IN + "1002: " + ROWS},
        bound_case{"values_json",
                   [] {
                       std::string text = JSON_START + "{\"team_slot\": 1, \"players\": [[";
                       for (int i = 0; i < 50000; ++i) text += "0,";
                       return text + "0]]}]}";
                   },
                   IN + "2: more than 40000 values: a league has at most 384 player rows (24 teams "
                        "of 16)"},
        bound_case{"cell_csv", [] { return H + "1,1," + std::string(1025, 'a') + ",1\n"; },
                   IN + "2: name: the cell holds 1025 bytes; no cell of a league holds more than "
                        "1024"},
        bound_case{"cell_json",
                   [] {
                       return JSON_START + "{\"team_slot\": 1, \"players\": [{\n\"name\": \"" +
                              std::string(5000, 'b') + "\"}]}]}";
                   },
                   IN + "3: name: the cell holds 5000 bytes; no cell of a league holds more than "
                        "1024"},
        bound_case{"number_json",
                   [] {
                       return JSON_START + "{\"team_slot\": 1, \"players\": [{\n\"batting\": " +
                              std::string(2000, '1') + "}]}]}";
                   },
                   IN + "3: batting: the cell holds 2000 bytes; no cell of a league holds more "
                        "than 1024"},
        bound_case{"header",
                   [] {
                       std::string text = "team_slot";
                       for (int i = 0; i < 70; ++i) text += ",x";
                       return text + "\n";
                   },
                   IN + "1: the header line has 71 fields; a league has 21 columns"},
        // A long name in a message is cut.
        bound_case{"quoted", [] { return "team_slot\n" + std::string(100, 'z') + "\n"; },
                   IN + "2: team_slot: '" + std::string(40, 'z') +
                       "\xE2\x80\xA6' is not a team slot (1-24)"}),
    [](const ::testing::TestParamInfo<bound_case>& param) { return param.param.what; });

// Writes a file of about size bytes: first, then repeat as often as fits, then last.
void write_input(const std::string& path, const std::string& first, const std::string& repeat,
                 const std::string& last, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out << first;
    size_t at = first.size();
    // In blocks, so that the test itself never holds the input.
    std::string block;
    while (block.size() + repeat.size() <= MIB && !repeat.empty()) block += repeat;
    while (!block.empty() && at + block.size() + last.size() <= size) {
        out << block;
        at += block.size();
    }
    while (!repeat.empty() && at + repeat.size() + last.size() <= size) {
        out << repeat;
        at += repeat.size();
    }
    out << last;
}

struct measured {
    int status = -1;
    long peak_kb = 0;  // the largest resident set, in KiB
    std::string err;
};

// Runs crease with the arguments and standard input from the file, or fed through a pipe from
// it, and takes its peak memory from wait4. The test holds no input in memory when it forks,
// so the figure is the program's own.
measured run_measured(const std::vector<std::string>& args, const std::string& input,
                      bool through_pipe, const std::string& err_path) {
    std::vector<std::string> all = {CREASE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int pipe_ends[2] = {-1, -1};
    if (through_pipe && pipe2(pipe_ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    measured result;
    if (in < 0 || err < 0 || null < 0) {
        ADD_FAILURE() << "cannot open the files of a run";
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(through_pipe ? pipe_ends[0] : in, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (through_pipe) {
        close(pipe_ends[0]);
        // The program may stop reading before the end: its pipe then refuses the rest.
        void (*old)(int) = signal(SIGPIPE, SIG_IGN);
        char buffer[65536];
        ssize_t got;
        bool open_pipe = true;
        while (open_pipe && (got = read(in, buffer, sizeof buffer)) > 0) {
            for (ssize_t done = 0; done < got;) {
                ssize_t put = write(pipe_ends[1], buffer + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) {
                    open_pipe = false;
                    break;
                }
                done += put;
            }
        }
        close(pipe_ends[1]);
        signal(SIGPIPE, old);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    close(in);
    close(err);
    close(null);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peak_kb = usage.ru_maxrss;
    std::ifstream text(err_path);
    result.err.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    return result;
}

// At the bound and one byte past it: a file, standard input from a file, and standard input
// through a pipe. A file past it is refused from its size, before it is read.
TEST(InputSize, Past64MibIsRefusedNamingItsSize) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto before = game_files(game);
    // A header, then blank lines: a league with nothing to change.
    std::string fits = dir.file("fits.csv");
    write_input(fits, H, "\n", "", MOST_INPUT);
    ASSERT_EQ(fs::file_size(fits), MOST_INPUT);
    std::string over = dir.file("over.csv");
    write_input(over, H, "\n", "\n", MOST_INPUT + 1);
    ASSERT_EQ(fs::file_size(over), MOST_INPUT + 1);
    // Sparse, so that reading it would take long.
    std::string huge = dir.file("huge.csv");
    { std::ofstream(huge) << H; }
    fs::resize_file(huge, uintmax_t{1} << 40);
    const std::string limit = "; an import takes at most 64 MiB (67108864 bytes)\n";
    struct size_case {
        std::string input;
        bool file_operand;
        bool through_pipe;
        int status;
        std::string err;
    };
    for (const size_case& c : {
             size_case{fits, true, false, 0, "crease import: nothing to change\n"},
             size_case{fits, false, true, 0, "crease import: nothing to change\n"},
             size_case{over, true, false, 1,
                       "crease import: " + over + " is 67108865 bytes" + limit},
             size_case{over, false, false, 1,
                       "crease import: standard input is 67108865 bytes" + limit},
             size_case{over, false, true, 1, "crease import: standard input holds more" + limit},
             size_case{huge, true, false, 1,
                       "crease import: " + huge + " is 1099511627776 bytes" + limit},
         }) {
        std::vector<std::string> args = {"import", c.file_operand ? c.input : "-", game};
        measured r = run_measured(args, c.input, c.through_pipe, dir.file("err"));
        EXPECT_EQ(r.status, c.status) << c.input << " " << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(game_files(game), before);
    }
}

struct memory_case {
    const char* what;
    std::string first, repeat, last;
    bool through_pipe = false;
};

// The worst inputs within the bound: the program's peak memory stays under 256 MB for each, and
// each is told as an error.
TEST(Memory, StaysUnder256MbForTheWorstInputs) {
    if (SANITIZED_BUILD) GTEST_SKIP() << "the sanitizers' own memory would be measured";
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    std::string header = crease({"export", "--team", "2", game}).out;
    std::string row = header.substr(header.find("\r\n") + 2);
    row = row.substr(0, row.find("\r\n") + 2);
    header = header.substr(0, header.find("\r\n") + 2);
    std::string json = JSON_START + "{\"team_slot\": 2, \"players\": [";
    const std::vector<memory_case> cases = {
        {"a CSV of duplicate rows", header, row, ""},
        {"the same through a pipe", header, row, "", true},
        {"a CSV of short rows", "team_slot,player_slot,batting\n", "1,1,5\n", ""},
        {"a CSV line of fields", "team_slot,name\n", ",x", "\n"},
        {"a CSV header of separators", "team_slot", ",", "\n"},
        {"a CSV cell", "team_slot,name\n1,\"", "x", "\"\n"},
        {"a JSON array", json, "0,", "0]}]}"},
        {"a JSON array of players", json, "{\"player_slot\": 1},", "{}]}]}"},
        {"a JSON array of arrays", json, "[],", "[]]}]}"},
        {"a JSON string", json + "{\"name\": \"", "x", "\"}]}]}"},
        {"a JSON object", json + "{", "\"a\": 1,", "\"b\": 2}]}]}"},
        {"JSON nested", "", "[", ""},
    };
    for (const memory_case& c : cases) {
        std::string input = dir.file("input");
        write_input(input, c.first, c.repeat, c.last, MOST_INPUT);
        measured r = run_measured({"import", c.through_pipe ? "-" : input, game}, input,
                                  c.through_pipe, dir.file("err"));
        std::printf("[ figures  ] import of %s (64 MiB): peak RSS %.1f MB\n", c.what,
                    static_cast<double>(r.peak_kb) * 1024 / 1e6);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err.substr(0, 400);
        EXPECT_NE(r.err.find("crease import: nothing written"), std::string::npos) << c.what;
        EXPECT_LT(r.peak_kb * 1024, 256'000'000) << c.what;
    }
}

}  // namespace
