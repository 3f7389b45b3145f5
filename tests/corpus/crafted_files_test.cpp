// Crafted game files by the thousand, in place of the main file and of a custom team file:
// every length up to past the layouts' edge, cut and sparse giants, random bytes, every byte
// value in every text field, and things that are no files at all. Each is read through every
// painter; one of each kind is browsed through the whole editor. Nothing may crash, hang,
// change a byte, or draw outside its window.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "data/files.h"
#include "data/layout.h"
#include "screen/screen.h"
#include "screen/windows.h"
#include "support/fixtures.h"
#include "support/invariants.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

// One crafted file: what it is, and how to put it at a path.
struct crafted {
    std::string what;
    std::function<void(const std::string& path)> make;
};

// A kind of crafted file, and which of them the whole editor browses.
struct corpus_class {
    std::string name;
    std::vector<crafted> files;
    size_t browsed;
};

// Which file is crafted: the main file, or custom team file 1-16 (team slot 8-23).
enum class target { main_file, custom_file };

bytes random_bytes(std::mt19937& random, size_t length) {
    bytes data(length);
    for (auto& byte : data) byte = static_cast<unsigned char>(random());
    return data;
}

std::vector<PLAYER_STRUCT> squad(const std::string& prefix) {
    std::vector<PLAYER_STRUCT> players;
    for (int p = 0; p < PLAYER_SLOTS; ++p) {
        PLAYER_STRUCT player = make_player(prefix + " Player " + std::to_string(p + 1));
        player.fielding_pos = static_cast<uint8_t>(p % 13);
        player.bowler_type = 0x42;
        player.player_type = 2;
        player.speed = static_cast<uint8_t>(p % 11);
        players.push_back(player);
    }
    return players;
}

// A whole, well-formed file of the kind, to cut or to fill.
bytes whole_file(target kind) {
    if (kind == target::custom_file)
        return custom_file(make_team("Quillon Rovers", "QR", 4), squad("Q"));
    std::vector<TEAM_STRUCT> teams;
    std::vector<std::vector<PLAYER_STRUCT>> players;
    for (int k = 0; k < INBUILT_TEAMS; ++k) {
        teams.push_back(make_team("Inbuilt Side " + std::to_string(k + 1), "I" + std::to_string(k),
                                  static_cast<uint8_t>(k)));
        players.push_back(squad("I" + std::to_string(k)));
    }
    return league_file(teams, players);
}

crafted file_of(std::string what, bytes data) {
    return {std::move(what),
            [data = std::move(data)](const std::string& path) { write_bytes(path, data); }};
}

// A file that begins as the whole file does and is then stretched, with a hole, to length.
crafted sparse_of(std::string what, bytes head, off_t length) {
    return {std::move(what), [head = std::move(head), length](const std::string& path) {
                write_bytes(path, head);
                if (truncate(path.c_str(), length) != 0) throw std::runtime_error("truncate");
            }};
}

std::vector<corpus_class> corpus(target kind) {
    std::mt19937 random(kind == target::main_file ? 20261222u : 20261223u);
    const bytes whole = whole_file(kind);
    std::vector<corpus_class> classes;

    // Every length to past the single-team layout's limit: the whole file cut there, or, past
    // its end, stretched with random bytes.
    corpus_class lengths{"every length 0-1100", {}, 1001};
    for (size_t length = 0; length <= 1100; ++length) {
        bytes data(whole.begin(),
                   whole.begin() + static_cast<long>(std::min(length, whole.size())));
        bytes tail = random_bytes(random, length - data.size());
        data.insert(data.end(), tail.begin(), tail.end());
        lengths.files.push_back(file_of(std::to_string(length) + " bytes", data));
    }
    classes.push_back(std::move(lengths));

    // Around the league file's end: cut inside the last record, whole, one byte more.
    corpus_class league_end{"5479-5481 bytes", {}, 0};
    for (size_t length : {5479, 5480, 5481}) {
        bytes data = whole_file(target::main_file);
        if (kind == target::custom_file) std::copy(whole.begin(), whole.end(), data.begin());
        data.resize(length, 0x5A);
        league_end.files.push_back(file_of(std::to_string(length) + " bytes", data));
    }
    classes.push_back(std::move(league_end));

    corpus_class giants{"1 MiB, sparse 2 GiB and 4 GiB + 1", {}, 2};
    giants.files.push_back(file_of("1 MiB of random bytes", random_bytes(random, 1 << 20)));
    giants.files.push_back(sparse_of("sparse 2 GiB", whole, off_t{1} << 31));
    giants.files.push_back(sparse_of("sparse 4 GiB + 1", whole, (off_t{1} << 32) + 1));
    classes.push_back(std::move(giants));

    corpus_class noise{"random bytes", {}, 0};
    for (int i = 0; i < 150; ++i) {
        size_t length = random() % 6000;
        noise.files.push_back(
            file_of("random, " + std::to_string(length) + " bytes", random_bytes(random, length)));
    }
    classes.push_back(std::move(noise));

    // Every byte value filling every text field: the team's name and abbreviation, and every
    // player's name.
    corpus_class texts{"every byte in every text field", {}, 0x1B};
    for (int value = 0; value < 256; ++value) {
        bytes data = whole;
        auto fill = [&](size_t at, size_t size) {
            std::fill_n(data.begin() + static_cast<long>(at), size,
                        static_cast<unsigned char>(value));
        };
        if (kind == target::custom_file) {
            fill(0, SINGLE_NAME_PART);
            fill(SINGLE_NAME_PART, 3);
            for (size_t p = 0; p < PLAYER_SLOTS; ++p)
                fill(SINGLE_PLAYER_BASE + PLAYER_RECORD_SIZE * p, 25);
        } else {
            for (size_t k = 0; k < INBUILT_TEAMS; ++k) {
                fill(TEAM_RECORD_SIZE * k, 25);
                fill(TEAM_RECORD_SIZE * k + 25, 3);
                for (size_t p = 0; p < PLAYER_SLOTS; ++p) {
                    fill(LEAGUE_PLAYER_BASE + PLAYER_BLOCK_SIZE * k + PLAYER_RECORD_SIZE * p, 25);
                }
            }
        }
        char what[32];
        std::snprintf(what, sizeof what, "text fields of 0x%02X", value);
        texts.files.push_back(file_of(what, data));
    }
    classes.push_back(std::move(texts));

    corpus_class others{"no regular file", {}, 0};
    others.files.push_back(
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }});
    others.files.push_back({"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0666); }});
    others.files.push_back(
        {"a socket", [](const std::string& path) {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                 close(fd);
                 throw std::runtime_error("bind " + path);
             }
             close(fd);
         }});
    for (const char* device : {"/dev/null", "/dev/zero", "/dev/full"}) {
        others.files.push_back(
            {std::string("a link to ") + device,
             [device](const std::string& path) { symlink(device, path.c_str()); }});
    }
    others.files.push_back({"a dangling link", [](const std::string& path) {
                                symlink("nowhere/at/all", path.c_str());
                            }});
    others.files.push_back({"a link to itself", [](const std::string& path) {
                                std::string name = std::filesystem::path(path).filename();
                                symlink(name.c_str(), path.c_str());
                            }});
    others.files.push_back({"two links to each other", [](const std::string& path) {
                                std::string other = path + ".other";
                                symlink(path.c_str(), other.c_str());
                                symlink(other.c_str(), path.c_str());
                            }});
    classes.push_back(std::move(others));
    return classes;
}

// What is being read, for the watchdog's message.
char current_file[160];

void on_hang(int) {
    const char message[] = "\nhung reading a crafted file: ";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    (void)!write(STDERR_FILENO, current_file, strnlen(current_file, sizeof current_file));
    (void)!write(STDERR_FILENO, "\n", 1);
    std::abort();
}

// Every window is drawn alone on a marked screen, so that a row that runs past its window, or
// stops short of its end, shows.
std::string paint_every_window(uint8_t team) {
    for (uint8_t player = 0; player < PLAYER_SLOTS; ++player) {
        fill_with_marker();
        update_player_stats(team, player, player % PLAYER_FIELD_COUNT, 1);
        if (auto fault = painted_beyond(PLAYER_DETAILS_AREA); !fault.empty()) {
            return fault + " (player " + std::to_string(player) + ")";
        }
    }
    fill_with_marker();
    update_player_list(team, PLAYER_SLOTS - 1, 1);
    if (auto fault = painted_beyond(PLAYER_LIST_AREA); !fault.empty()) return fault;
    fill_with_marker();
    update_team_stats(team, TEAM_FIELD_COUNT - 1, 1);
    return painted_beyond(TEAM_DETAILS_AREA);
}

// The kinds of crafted file, in the order that corpus lists them.
constexpr size_t CLASS_COUNT = 6;

struct corpus_case {
    target kind;
    size_t class_index;
};

// A game directory with a whole main file and two whole custom files, in which one file is
// replaced by each crafted one of a kind in turn.
class CraftedFiles : public ::testing::TestWithParam<corpus_case> {
   protected:
    void SetUp() override {
        write_bytes(dir.file("stat.qvd"), whole_file(target::main_file));
        mkdir(dir.file("team").c_str(), 0777);
        write_bytes(dir.file("team/team3.tm"), whole_file(target::custom_file));
        write_bytes(dir.file("team/team16.tm"), whole_file(target::custom_file));
        signal(SIGALRM, on_hang);
        auto classes = corpus(GetParam().kind);
        ASSERT_EQ(classes.size(), CLASS_COUNT);
        files = std::move(classes[GetParam().class_index]);
    }
    void TearDown() override {
        alarm(0);
        signal(SIGALRM, SIG_DFL);
    }

    // Where the index-th crafted file goes, and the team slots that it holds.
    std::string place(size_t index, std::vector<uint8_t>& slots) const {
        slots.clear();
        if (GetParam().kind == target::main_file) {
            for (uint8_t k = 0; k < INBUILT_TEAMS; ++k) slots.push_back(k);
            return "stat.qvd";
        }
        size_t number = index % 16 + 1;
        slots.push_back(static_cast<uint8_t>(INBUILT_TEAMS + number - 1));
        return "team/team" + std::to_string(number) + ".tm";
    }

    // Puts the crafted file in place of the one that was there.
    void install(const std::string& name, const crafted& file) {
        std::filesystem::remove_all(dir.file(name));
        file.make(dir.file(name));
        std::snprintf(current_file, sizeof current_file, "%s as %s", file.what.c_str(),
                      name.c_str());
    }

    temp_dir dir;
    in_dir here{dir.path()};
    // The painters need the path buffers that the editor keeps; the editor makes its own.
    std::optional<path_buffers> paths{std::in_place};
    corpus_class files;
};

void PrintTo(const corpus_case& c, std::ostream* out) {
    *out << (c.kind == target::main_file ? "main file" : "custom file") << ", kind "
         << c.class_index;
}

std::string name_of(const ::testing::TestParamInfo<corpus_case>& info) {
    return std::string(info.param.kind == target::main_file ? "MainFile" : "CustomFile") +
           std::to_string(info.param.class_index);
}

TEST_P(CraftedFiles, EveryPainterStaysInItsWindowAndNoReadChangesAByte) {
    script_start({});
    size_t crafted_files = 0;
    {
        // Under the sanitizers, every fourth file of the large kinds.
        size_t stride = SANITIZED_BUILD && files.files.size() > 20 ? 4 : 1;
        for (size_t i = 0; i < files.files.size(); i += stride) {
            std::vector<uint8_t> slots;
            std::string name = place(i, slots);
            install(name, files.files[i]);
            const dir_state before = snapshot(dir.path());
            alarm(20);
            fill_with_marker();
            update_team_list(slots.back(), 1);
            std::string fault = painted_beyond(TEAM_LIST_AREA);
            for (size_t s = 0; s < slots.size() && fault.empty(); ++s) {
                fault = paint_every_window(slots[s]);
            }
            alarm(0);
            ASSERT_EQ(fault, "") << current_file;
            ASSERT_EQ(changes(before, snapshot(dir.path())), "") << current_file;
            ++crafted_files;
        }
    }
    std::printf("[ figures  ] %zu crafted %s files (%s) read through every painter\n",
                crafted_files, GetParam().kind == target::main_file ? "main" : "custom",
                files.name.c_str());
}

// The keys that browse every field of every player of every team, and come back to the team
// list: in each team, each player's details field by field, then the team's details. Under the
// sanitizers, every fourth player's fields.
key_script browse_everything() {
    key_script script;
    for (int team = 0; team < TEAM_SLOTS; ++team) {
        script.push_back(key_right());
        for (int player = 0; player < PLAYER_SLOTS; ++player) {
            script.push_back(key_right());
            bool every_field = !SANITIZED_BUILD || player % 4 == 0;
            for (int field = 0; field < PLAYER_FIELD_COUNT && every_field; ++field) {
                script.push_back(key_down());
            }
            script.push_back(key_left());
            script.push_back(key_down());
        }
        script.push_back(key_left());
        script.push_back(key_left());
        for (int field = 0; field < TEAM_FIELD_COUNT; ++field) script.push_back(key_down());
        script.push_back(key_right());
        script.push_back(key_down());
    }
    return script;
}

TEST_P(CraftedFiles, BrowsingEveryFieldOfEveryPlayerChangesNothing) {
    const key_script script = browse_everything();
    paths.reset();
    {
        const corpus_class& kind = files;
        std::vector<uint8_t> slots;
        std::string name = place(kind.browsed, slots);
        install(name, kind.files[kind.browsed]);
        const dir_state before = snapshot(dir.path());
        const dir_state quick_before = snapshot(dir.path(), false);
        std::string title;
        std::string fault;
        int waits = 0;
        alarm(120);
        run_editor(dir.path(), script, [&](int) {
            if (waits++ == 0) title = screen_row(1);
            if (!fault.empty()) return;
            fault = frame_gaps_drawn_over();
            if (fault.empty() && screen_row(1) != title) fault = "the title bar moved";
            if (fault.empty()) fault = changes(quick_before, snapshot(dir.path(), false));
            if (!fault.empty()) fault += " after " + std::to_string(waits - 1) + " keys";
        });
        alarm(0);
        EXPECT_EQ(fault, "") << kind.name << ": " << current_file;
        EXPECT_GT(waits, static_cast<int>(script.size())) << kind.name;
        EXPECT_EQ(changes(before, snapshot(dir.path())), "") << kind.name << ": " << current_file;
    }
}

std::vector<corpus_case> every_class() {
    std::vector<corpus_case> cases;
    for (target kind : {target::main_file, target::custom_file}) {
        for (size_t i = 0; i < CLASS_COUNT; ++i) cases.push_back({kind, i});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CraftedFiles, ::testing::ValuesIn(every_class()), name_of);

}  // namespace
