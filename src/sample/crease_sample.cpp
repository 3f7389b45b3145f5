// crease-sample DIR: writes a sample game directory of invented teams and players, the same
// bytes on every run.
//
//   DIR/stat.qvd        5480 bytes, league layout: eight inbuilt teams of 16 players
//   DIR/team/team1.tm    618 bytes, single-team layout, 16 players
//   DIR/team/team2.tm    211 bytes, single-team layout, 5 players
//   DIR/team/team5.tm   1336 bytes, league layout (a custom file over 1000 bytes), 16 players
//
// The other custom slots stay missing, so that empty slots show in the editor. Existing files
// are never overwritten: the program is for new directories, not for a game's own.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/io.h"
#include "data/layout.h"
#include "data/platform.h"
#include "data/records.h"

namespace {

struct sample_team {
    const char* name;
    const char* abbr;
    uint8_t emblem;
};

const sample_team INBUILT[8] = {
    {"Northbridge", "NB", 0},   {"Kestrel Bay", "KB", 3},    {"Harrowgate Vale", "HV", 5},
    {"Port Selwyn", "PS", 7},   {"Ashcombe", "ASH", 9},      {"Redmarsh United", "RU", 11},
    {"Tallow Cross", "TC", 13}, {"Fenwick Downs", "FD", 15},
};
// A 20-character name: the single-team layout stores it with no zero byte.
const sample_team FULL_CUSTOM = {"Lower Brackenholt CC", "LB", 2};
const sample_team FEW_CUSTOM = {"Gullhaven", "GH", 8};
const sample_team LEAGUE_CUSTOM = {"Marrowdale Athletic", "MA", 14};

// 23 first names and 29 surnames: player i takes first name i mod 23 and surname 7i mod 29,
// which gives a different pair for each of the first 667 players.
const char* const FIRST[23] = {"Aiden",  "Barnaby", "Callum", "Declan", "Edwin",   "Felix",
                               "Gideon", "Hamish",  "Idris",  "Jasper", "Kieran",  "Lachlan",
                               "Milo",   "Niall",   "Oswin",  "Percy",  "Quentin", "Rohan",
                               "Silas",  "Tobias",  "Ulric",  "Vaughn", "Wilfred"};
const char* const LAST[29] = {
    "Ashby",   "Blackwood", "Carrow",    "Dunmore",  "Ellery", "Fairholme", "Garside",  "Hollins",
    "Ingleby", "Jessop",    "Kettering", "Lowther",  "Mercer", "Northcott", "Ormsby",   "Pennick",
    "Quarrie", "Rushworth", "Stanmore",  "Thackray", "Upshaw", "Varley",    "Whitlock", "Yardley",
    "Ambrose", "Brindle",   "Cheshire",  "Dimmock",  "Everitt"};

// The six bowling codes that the editor steps through.
const uint8_t BOWLING[6] = {0x42, 0x02, 0x10, 0x20, 0x01, 0x00};

void put_text(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(std::strlen(text), size));
}

TEAM_STRUCT make_team(const sample_team& t) {
    TEAM_STRUCT team{};
    put_text(team.name, sizeof team.name, t.name);
    put_text(team.abbr, sizeof team.abbr, t.abbr);
    team.emblem = t.emblem;
    return team;
}

// Player slot p of sample team t (0-7 inbuilt, 8 on the custom teams). Every field is a fixed
// function of t and p, chosen so that the whole sample covers each field's range.
PLAYER_STRUCT make_player(unsigned t, unsigned p) {
    unsigned i = t * 16 + p;
    PLAYER_STRUCT player{};
    std::string name = std::string(FIRST[i % 23]) + " " + LAST[i * 7 % 29];
    if (i == 1) name = "Andr\x82 Dubois";       // 0x82 is e acute in code page 437
    if (i == 2) name = "Maximilian Thornbury";  // 20 characters
    if (i == 3) name = "Bartholomew Ashdown";   // 19 characters, the most the editor takes
    put_text(player.name, sizeof player.name, name.c_str());

    player.fielding_pos = static_cast<uint8_t>(p % 13);
    // The keeper flag is independent of fielding position 0, which is also named "Keeper":
    // one team has a keeper who fields elsewhere.
    player.keeper = t == 3 ? p == 9 : p == 0;
    if (p < 6)
        player.player_type = 2;  // Batsman
    else if (p < 9)
        player.player_type = 3;  // All rounder
    else
        player.player_type = (p == 15 && t % 2 == 1) ? 1 : 0;  // Bowler, coded both ways
    player.handedness = i * 5 % 7 < 2;
    player.bowler_type = BOWLING[i % 6];

    unsigned char* skills =
        reinterpret_cast<unsigned char*>(&player) + offsetof(PLAYER_STRUCT, speed);
    for (unsigned k = 0; k < 8; ++k) skills[k] = static_cast<uint8_t>((i * (k + 3) + k * 5) % 11);
    return player;
}

void put_team(std::vector<unsigned char>& file, size_t at, const TEAM_STRUCT& team) {
    std::memcpy(file.data() + at, &team, sizeof team);
}

void put_player(std::vector<unsigned char>& file, size_t at, const PLAYER_STRUCT& player) {
    std::memcpy(file.data() + at, &player, sizeof player);
}

std::vector<unsigned char> main_file() {
    std::vector<unsigned char> file(LEAGUE_FILE_SIZE, 0);
    for (unsigned t = 0; t < 8; ++t) {
        put_team(file, t * sizeof(TEAM_STRUCT), make_team(INBUILT[t]));
        for (unsigned p = 0; p < 16; ++p)
            put_player(file, LEAGUE_PLAYER_BASE + t * PLAYER_BLOCK_SIZE + p * sizeof(PLAYER_STRUCT),
                       make_player(t, p));
    }
    return file;
}

// A custom team file in the single-team layout: the 26-byte header keeps bytes 0-19 of the
// name, then abbr through padding2.
std::vector<unsigned char> single_team_file(const sample_team& t, unsigned players,
                                            unsigned sample_index) {
    std::vector<unsigned char> file(SINGLE_PLAYER_BASE + players * sizeof(PLAYER_STRUCT), 0);
    TEAM_STRUCT team = make_team(t);
    std::memcpy(file.data(), team.name, 20);
    std::memcpy(file.data() + 20, team.abbr, 6);
    for (unsigned p = 0; p < players; ++p)
        put_player(file, SINGLE_PLAYER_BASE + p * sizeof(PLAYER_STRUCT),
                   make_player(sample_index, p));
    return file;
}

// A custom team file longer than 1000 bytes, which is read in the league layout as team
// record 0.
std::vector<unsigned char> league_team_file(const sample_team& t, unsigned sample_index) {
    std::vector<unsigned char> file(LEAGUE_PLAYER_BASE + PLAYER_BLOCK_SIZE, 0);
    put_team(file, 0, make_team(t));
    for (unsigned p = 0; p < 16; ++p)
        put_player(file, LEAGUE_PLAYER_BASE + p * sizeof(PLAYER_STRUCT),
                   make_player(sample_index, p));
    return file;
}

struct output {
    std::string path;
    std::vector<unsigned char> bytes;
};

bool write_file(const output& out) {
    // Exclusive: never replace a file that is already there.
    int fd = fs_open(out.path.c_str(), OPEN_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE, 0666);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < out.bytes.size();) {
        ssize_t n = fs_write(fd, out.bytes.data() + done, out.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    int error = errno;  // of the write, if that failed: the close must not hide it
    if (fs_close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    errno = error;
    return ok;
}

// Makes the folder and those it is in, as far as they are missing: 0, or the error.
int make_folders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && !is_path_separator(path[at])) continue;
        std::string part = path.substr(0, at);
        file_info there;
        // A drive ("C:") cannot be made, and is there.
        if (fs_mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            int error = errno;
            if (fs_stat(part.c_str(), there) != 0 || there.kind != file_kind::directory)
                return error;
        }
    }
    file_info info;
    if (fs_stat(path.c_str(), info) != 0) return errno;
    return info.kind == file_kind::directory ? 0 : EEXIST;
}

void print_help() {
    std::fputs(
        "Usage: crease-sample DIR\n"
        "Writes a sample game directory of invented teams and players into DIR, for\n"
        "trying crease out: stat.qvd with the eight inbuilt teams, and custom teams in\n"
        "team/team1.tm, team/team2.tm and team/team5.tm. The bytes are the same on\n"
        "every run. A file that is already there is never overwritten.\n"
        "\n"
        "  -h, --help     print this help and exit\n"
        "  -V, --version  print the version and exit\n",
        stdout);
}

// The end of --help or --version: 1 when standard output could not take it.
int finish_stdout() {
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    int error = errno;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) return 0;
    std::fprintf(stderr, "crease-sample: write error: %s\n", std::strerror(error));
    return 1;
}

int usage_error(const char* message) {
    if (message != nullptr) std::fprintf(stderr, "crease-sample: %s\n", message);
    std::fputs("Try 'crease-sample --help' for more information.\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    argument_list arguments;
    take_arguments(arguments, argc, argv);
    static const option LONG_OPTIONS[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    static char program[] = "crease-sample";
    argv[0] = program;
    int option_char;
    while ((option_char = getopt_long(argc, argv, "hV", LONG_OPTIONS, nullptr)) != -1) {
        switch (option_char) {
            case 'h': print_help(); return finish_stdout();
            case 'V':
                std::printf("crease-sample %s\nCopyright (C) 2026 the Crease authors.\n",
                            CREASE_VERSION);
                return finish_stdout();
            default: return usage_error(nullptr);
        }
    }
    if (argc - optind != 1 || argv[optind][0] == '\0')
        return usage_error(argc - optind == 0 ? "which directory? Give DIR" : "give one DIR");
    std::string dir = argv[optind];
    std::string team = path_in(dir, "team");
    if (int error = make_folders(team)) {
        std::fprintf(stderr, "crease-sample: cannot create %s: %s\n", team.c_str(),
                     std::strerror(error));
        return 1;
    }

    const output outputs[] = {
        {path_in(dir, "stat.qvd"), main_file()},
        {path_in(team, "team1.tm"), single_team_file(FULL_CUSTOM, 16, 8)},
        {path_in(team, "team2.tm"), single_team_file(FEW_CUSTOM, 5, 9)},
        {path_in(team, "team5.tm"), league_team_file(LEAGUE_CUSTOM, 10)},
    };
    // Check them all first, so that a directory that already holds one is left as it was.
    for (const output& out : outputs) {
        file_info info;
        if (fs_lstat(out.path.c_str(), info) == 0 || errno != ENOENT) {
            std::fprintf(stderr, "crease-sample: %s already exists\n", out.path.c_str());
            return 1;
        }
    }
    for (const output& out : outputs) {
        if (!write_file(out)) {
            std::fprintf(stderr, "crease-sample: cannot write %s: %s\n", out.path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
