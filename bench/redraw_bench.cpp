// How long one redraw of the four windows takes: on every key press it reads the 39 records it
// shows, from one read of each of the 17 files; beside it the bare system calls of those reads,
// and what the frame writer adds to show it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/frame_writer.h"
#include "data/files.h"
#include "data/records.h"
#include "screen/screen.h"
#include "support/xterm_sequences.h"

namespace {

void write_file(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A game directory with every slot filled: a full main file and sixteen full custom teams.
std::string make_game() {
    std::string dir = (std::filesystem::temp_directory_path() / "crease-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    std::filesystem::create_directory(dir + "/team");
    std::vector<char> main_file(5480, 0);
    for (int k = 0; k < 8; ++k) std::snprintf(main_file.data() + 31 * k, 25, "Inbuilt %d", k);
    for (int k = 0; k < 8; ++k) {
        for (int p = 0; p < 16; ++p) {
            std::snprintf(main_file.data() + 744 + 592 * k + 37 * p, 25, "Player %d.%d", k, p);
        }
    }
    write_file(dir + "/stat.qvd", main_file);
    for (int t = 1; t <= 16; ++t) {
        std::vector<char> team(618, 0);
        std::snprintf(team.data(), 20, "Custom %d", t);
        for (int p = 0; p < 16; ++p)
            std::snprintf(team.data() + 26 + 37 * p, 25, "Custom player %d", p);
        write_file(dir + "/team/team" + std::to_string(t) + ".tm", team);
    }
    return dir;
}

struct game_dir {
    game_dir() : path(make_game()) {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
        main_filename = static_cast<char*>(std::malloc(11));
        std::strcpy(main_filename, "./stat.qvd");
        custom_filename = static_cast<char*>(std::malloc(CUSTOM_FILENAME_SIZE));
    }
    ~game_dir() {
        std::free(main_filename);
        std::free(custom_filename);
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
    std::string path;
    std::filesystem::path previous;
};

void BM_RedrawPass(benchmark::State& state) {
    game_dir game;
    auto team = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        begin_pass();
        update_team_list(team, 0);
        update_player_list(team, 3, 0);
        update_player_stats(team, 3, 0, 1);
        update_team_stats(team, 0, 0);
        end_pass();
    }
    state.SetItemsProcessed(state.iterations() * 39);
}
BENCHMARK(BM_RedrawPass)->Arg(0)->Arg(12);

// The system calls of that pass alone, made bare: for each of the 17 files an open, an fstat, a
// pread of it whole and a close. What BM_RedrawPass takes beyond this is the editor's own work.
void BM_PassFileCalls(benchmark::State& state) {
    game_dir game;
    std::vector<std::string> names{"./stat.qvd"};
    for (int t = 1; t <= 16; ++t) names.push_back("./team/team" + std::to_string(t) + ".tm");
    std::vector<char> buffer(8192);
    for (auto _ : state) {
        for (const std::string& name : names) {
            int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            struct stat info;
            if (fd < 0 || fstat(fd, &info) != 0) std::abort();
            benchmark::DoNotOptimize(pread(fd, buffer.data(), buffer.size(), 0));
            close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * 17);
}
BENCHMARK(BM_PassFileCalls);

void BM_ReadPlayer(benchmark::State& state) {
    game_dir game;
    for (auto _ : state) benchmark::DoNotOptimize(read_player(12, 15));
}
BENCHMARK(BM_ReadPlayer);

void BM_SaveStep(benchmark::State& state) {
    game_dir game;
    // As the editor saves: against the redraw's read, which each save here leaves true.
    read_team(12);
    const TEAM_STRUCT team = Team;
    const slot_read team_read = last_team_read;
    read_player(12, 15);
    const PLAYER_STRUCT player = Player;
    const slot_read player_read = last_player_read;
    record_change change;
    for (auto _ : state) {
        if (save_team(12, team, team, team_read, nullptr, change).fault != write_fault::none ||
            save_player(12, 15, player, player, player_read, nullptr, change).fault !=
                write_fault::none) {
            state.SkipWithError("a save was refused");
            break;
        }
    }
}
BENCHMARK(BM_SaveStep);

// The screen after a redraw, as terminal cells in the console's own colour numbers.
std::vector<terminal_cell> painted(uint8_t team) {
    update_team_list(team, 1);
    update_player_list(team, 0, 0);
    update_player_stats(team, 0, 0, 0);
    update_team_stats(team, 0, 0);
    std::vector<terminal_cell> cells;
    for (const auto& row : console_screen().cells) {
        for (const cell& c : row) {
            terminal_cell t;
            t.text[0] = static_cast<char>(c.ch < 0x20 || c.ch > 0x7e ? '?' : c.ch);
            t.pen.fg = c.fg;
            t.pen.bg = c.bg;
            cells.push_back(t);
        }
    }
    return cells;
}

// The frame writer alone, for the team list's Down: the highlight moves and the player list,
// player and team details change.
void BM_FrameWriter(benchmark::State& state) {
    game_dir game;
    std::vector<terminal_cell> frames[2] = {painted(0), painted(1)};
    frame_writer w;
    frame_writer_start(w, xterm_sequences(), 25, 80, 25, 80);
    std::string out;
    size_t bytes = 0;
    int next = 0;
    for (auto _ : state) {
        out.clear();
        write_frame(w, frames[next].data(), 0, 0, NOCURSOR, out);
        bytes += out.size();
        next ^= 1;
    }
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameWriter);

// The whole first frame of a start, from a writer that has just started.
void BM_FirstFrame(benchmark::State& state) {
    game_dir game;
    std::vector<terminal_cell> frame = painted(0);
    terminal_sequences s = xterm_sequences();
    std::string out;
    size_t bytes = 0;
    for (auto _ : state) {
        frame_writer w;
        frame_writer_start(w, s, 25, 80, 25, 80);
        out.clear();
        write_frame(w, frame.data(), 0, 0, NOCURSOR, out);
        bytes += out.size();
    }
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstFrame);

}  // namespace

BENCHMARK_MAIN();
