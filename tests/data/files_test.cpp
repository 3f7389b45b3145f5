// Reading and writing records in real files in a temporary game directory.
#include "data/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/records.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/save_now.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Distinct, never-zero bytes, so that a record read from the wrong offset or a name cut in the
// wrong place shows.
bytes pattern(size_t size, unsigned seed = 0) {
    bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(1 + (i * 7 + seed) % 251);
    return b;
}

bytes slice(const bytes& b, size_t from, size_t size) {
    return bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + size));
}

template <typename T>
bytes record_bytes(const T& record) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&record);
    return bytes(p, p + sizeof record);
}

template <typename T>
void set_bytes(T& record, unsigned char value) {
    std::memset(&record, value, sizeof record);
}

// What Team holds after reading a single-team header: bytes 0-19 of the name, zeros up to the
// end of the name, then abbr to padding2.
bytes team_from_header(const bytes& header) {
    bytes team(31, 0);
    std::copy(header.begin(), header.begin() + 20, team.begin());
    std::copy(header.begin() + 20, header.begin() + 26, team.begin() + 25);
    return team;
}

// The single-team header that holds a team record: bytes 0-19 of the name, then abbr to
// padding2.
bytes header_of(const bytes& team) {
    bytes header = team;
    header.erase(header.begin() + 20, header.begin() + 25);
    return header;
}

// Every regular file under the current directory with its bytes.
std::map<std::string, bytes> snapshot() {
    std::map<std::string, bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path().string()] = read_bytes(entry.path().string());
        else
            files[entry.path().string()] = {};
    return files;
}

// The name of a write's outcome, for messages: "system/27".
std::string shown(const write_result& result) {
    static const char* const names[] = {"none",    "changed",     "cut",
                                        "no_slot", "not_regular", "broken_link",
                                        "backup",  "system",      "torn"};
    return std::string(names[static_cast<int>(result.fault)]) + "/" + std::to_string(result.error);
}

std::string shown(write_fault fault, int error) {
    return shown(write_result{fault, error});
}

// The game directory as the editor sees it: the current directory, with the path buffers that
// the editor reserves.
class FileTest : public testing::Test {
   protected:
    void SetUp() override {
        // Working records that no read would produce, so that "unchanged" is visible.
        set_bytes(Team, 0xEE);
        set_bytes(Player, 0xEE);
    }

    void make_team_dir() { fs::create_directory("team"); }

    temp_dir dir;
    in_dir here{dir.path()};
    path_buffers buffers;
};

// Both saves of a team slot over what it holds, its team record and its first player, fail the
// same way.
void expect_saves_fail(uint8_t team, write_fault fault, int error) {
    SCOPED_TRACE(testing::Message() << "team " << int(team));
    EXPECT_EQ(shown(save_team_now(team, Team)), shown(fault, error)) << "save_team";
    EXPECT_EQ(shown(save_player_now(team, 0, Player)), shown(fault, error)) << "save_player";
}

const bytes UNCHANGED_TEAM(31, 0xEE);
const bytes UNCHANGED_PLAYER(37, 0xEE);
// An inbuilt slot and a custom slot, for the checks that hold for both kinds of file.
const uint8_t MAIN_AND_CUSTOM[] = {0, 8};

TEST_F(FileTest, LeagueLayoutHoldsEightTeamsAndTheirPlayers) {
    bytes file = pattern(5480);
    write_bytes(MAIN_FILE, file);
    for (uint8_t team = 0; team < 8; ++team) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        ASSERT_EQ(read_team(team), 1);
        EXPECT_EQ(record_bytes(Team), slice(file, 31 * team, 31));
        for (uint8_t player = 0; player < 16; ++player) {
            ASSERT_EQ(read_player(team, player), 1) << "player " << int(player);
            EXPECT_EQ(record_bytes(Player), slice(file, 744 + 592 * team + 37 * player, 37))
                << "player " << int(player);
        }
    }
    // The last records addressed: team 7 at 217-247, its player 15 at 5443-5479.
    ASSERT_EQ(read_team(7), 1);
    EXPECT_EQ(record_bytes(Team), slice(file, 217, 31));
    ASSERT_EQ(read_player(7, 15), 1);
    EXPECT_EQ(record_bytes(Player), slice(file, 5443, 37));
}

TEST_F(FileTest, MainFileOf1000BytesHasTheSingleTeamLayout) {
    bytes file = pattern(1000);
    write_bytes(MAIN_FILE, file);

    ASSERT_EQ(read_team(0), 1);
    EXPECT_EQ(record_bytes(Team), team_from_header(file));
    for (uint8_t player = 0; player < 16; ++player) {
        ASSERT_EQ(read_player(0, player), 1);
        EXPECT_EQ(record_bytes(Player), slice(file, 26 + 37 * player, 37));
    }

    // Only team record 0 exists in this layout.
    for (uint8_t team = 1; team < 8; ++team) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        set_bytes(Team, 0xEE);
        set_bytes(Player, 0xEE);
        EXPECT_EQ(read_team(team), 0);
        EXPECT_EQ(read_player(team, 0), 0);
        EXPECT_EQ(record_bytes(Team), UNCHANGED_TEAM);
        EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
        EXPECT_EQ(last_team_read.state, slot_state::no_slot);
        expect_saves_fail(team, write_fault::no_slot, 0);
    }
    EXPECT_EQ(read_bytes(MAIN_FILE), file);
}

TEST_F(FileTest, MainFileOf1001BytesHasTheLeagueLayout) {
    bytes file = pattern(1001);
    write_bytes(MAIN_FILE, file);

    ASSERT_EQ(read_team(3), 1);
    EXPECT_EQ(record_bytes(Team), slice(file, 93, 31));
    ASSERT_EQ(read_player(0, 5), 1);  // 929-965
    EXPECT_EQ(record_bytes(Player), slice(file, 929, 37));

    // Player 6 of team 0 (966-1002) is cut short by the end of the file; player 5 of team 2
    // (2113) lies wholly beyond it. Neither read may leave a partial record behind.
    set_bytes(Player, 0xEE);
    EXPECT_EQ(read_player(0, 6), 0);
    EXPECT_EQ(read_player(2, 5), 0);
    EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
}

TEST_F(FileTest, CustomSlotsMapToNumberedFiles) {
    make_team_dir();
    bytes first = pattern(618, 1), last = pattern(618, 2);
    write_bytes("team/team1.tm", first);
    write_bytes("team/team16.tm", last);

    ASSERT_EQ(read_team(8), 1);
    EXPECT_STREQ(custom_filename, "./team/team1.tm");
    EXPECT_EQ(record_bytes(Team), team_from_header(first));

    ASSERT_EQ(read_team(23), 1);
    EXPECT_STREQ(custom_filename, "./team/team16.tm");  // 16 characters and the zero fill it
    EXPECT_EQ(record_bytes(Team), team_from_header(last));
    ASSERT_EQ(read_player(23, 15), 1);
    EXPECT_EQ(record_bytes(Player), slice(last, 581, 37));

    for (uint8_t team = 9; team < 23; ++team) EXPECT_EQ(read_team(team), 0) << int(team);

    // A save reaches the same file: the longest path is not cut short.
    fs::remove("team/team16.tm");
    ASSERT_EQ(shown(save_team_now(23, Team)), "none/0");
    EXPECT_EQ(fs::file_size("team/team16.tm"), 26u);
}

TEST_F(FileTest, SlotsOutOfRangeTouchNoFile) {
    make_team_dir();
    bytes league = pattern(5480), custom = pattern(618, 3);
    write_bytes(MAIN_FILE, league);
    write_bytes("team/team1.tm", custom);
    std::strcpy(custom_filename, "untouched");

    // Player slot 16 would otherwise land on team 1's first player in the main file and just
    // past the end of a full custom file.
    for (uint8_t team : MAIN_AND_CUSTOM) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        EXPECT_EQ(read_player(team, 16), 0);
        EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
        EXPECT_EQ(shown(save_player_now(team, 16, Player)), shown(write_fault::system, EINVAL));
        EXPECT_EQ(read_player(team, 255), 0);
        EXPECT_EQ(shown(save_player_now(team, 255, Player)), shown(write_fault::system, EINVAL));
    }
    // Team slots above 23 have no file at all; their path would not fit custom_filename.
    std::strcpy(custom_filename, "untouched");
    for (uint8_t team : {uint8_t{24}, uint8_t{99}, uint8_t{255}}) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        EXPECT_EQ(read_team(team), 0);
        EXPECT_EQ(read_player(team, 0), 0);
        EXPECT_EQ(shown(save_team_now(team, Team)), shown(write_fault::system, EINVAL));
        EXPECT_EQ(shown(save_player_now(team, 0, Player)), shown(write_fault::system, EINVAL));
        EXPECT_STREQ(custom_filename, "untouched");
    }
    EXPECT_EQ(record_bytes(Team), UNCHANGED_TEAM);
    EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
    EXPECT_EQ(read_bytes(MAIN_FILE), league);
    EXPECT_EQ(read_bytes("team/team1.tm"), custom);
    EXPECT_EQ(std::distance(fs::directory_iterator("team"), fs::directory_iterator()), 1);
}

TEST_F(FileTest, MissingCustomFileIsCreatedByATeamSaveAndGrownByAPlayerSave) {
    make_team_dir();
    EXPECT_EQ(read_team(8), 0);
    for (uint8_t player = 0; player < 16; ++player) EXPECT_EQ(read_player(8, player), 0);
    EXPECT_EQ(record_bytes(Team), UNCHANGED_TEAM);
    EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
    // A player's save needs the file to exist.
    EXPECT_EQ(shown(save_player_now(8, 0, Player)), shown(write_fault::system, ENOENT));
    EXPECT_FALSE(fs::exists("team/team1.tm"));

    bytes team = pattern(31, 4), player = pattern(37, 5);
    std::memcpy(&Team, team.data(), 31);
    std::memcpy(&Player, player.data(), 37);
    ASSERT_EQ(shown(save_team_now(8, Team)), "none/0");
    bytes header = read_bytes("team/team1.tm");
    ASSERT_EQ(header.size(), 26u);
    EXPECT_EQ(header, header_of(team));

    ASSERT_EQ(shown(save_player_now(8, 3, Player)), "none/0");
    bytes file = read_bytes("team/team1.tm");
    ASSERT_EQ(file.size(), 174u);
    EXPECT_EQ(slice(file, 0, 26), header);
    EXPECT_EQ(slice(file, 137, 37), player);

    // Players 0-2 lie in the stretch that the write skipped, which reads as zero bytes here.
    for (uint8_t p = 0; p < 3; ++p) {
        ASSERT_EQ(read_player(8, p), 1);
        EXPECT_EQ(record_bytes(Player), bytes(37, 0));
    }
    ASSERT_EQ(read_player(8, 3), 1);
    EXPECT_EQ(record_bytes(Player), player);
    EXPECT_EQ(read_player(8, 4), 0);
}

TEST_F(FileTest, FullCustomFileReadsAllSixteenPlayers) {
    make_team_dir();
    bytes file = pattern(618, 6);
    write_bytes("team/team1.tm", file);
    for (uint8_t player = 0; player < 16; ++player) {
        ASSERT_EQ(read_player(8, player), 1);
        EXPECT_EQ(record_bytes(Player), slice(file, 26 + 37 * player, 37));
    }

    bytes player = pattern(37, 7);
    std::memcpy(&Player, player.data(), 37);
    ASSERT_EQ(shown(save_player_now(8, 15, Player)), "none/0");
    bytes after = read_bytes("team/team1.tm");
    ASSERT_EQ(after.size(), 618u);
    EXPECT_EQ(slice(after, 581, 37), player);
    EXPECT_EQ(slice(after, 0, 581), slice(file, 0, 581));
}

TEST_F(FileTest, CustomFileOver1000BytesHasTheLeagueLayout) {
    make_team_dir();
    bytes file = pattern(1200, 8);
    write_bytes("team/team1.tm", file);

    ASSERT_EQ(read_team(8), 1);
    EXPECT_EQ(record_bytes(Team), slice(file, 0, 31));  // the whole 25-byte name
    for (uint8_t player = 0; player < 12; ++player) {
        ASSERT_EQ(read_player(8, player), 1);
        EXPECT_EQ(record_bytes(Player), slice(file, 744 + 37 * player, 37));
    }
    // Player 12 (1188-1224) runs past the end; its first 12 bytes must not leak into Player.
    set_bytes(Player, 0xEE);
    for (uint8_t player = 12; player < 16; ++player) EXPECT_EQ(read_player(8, player), 0);
    EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
}

TEST_F(FileTest, CustomFileShorterThanItsHeader) {
    make_team_dir();
    write_bytes("team/team1.tm", pattern(10, 9));
    EXPECT_EQ(read_team(8), 0);
    EXPECT_EQ(read_player(8, 0), 0);
    EXPECT_EQ(record_bytes(Team), UNCHANGED_TEAM);
    EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);

    // A save would have the header's missing bytes as zeros: it refuses, and the file stays.
    bytes team = pattern(31, 10);
    std::memcpy(&Team, team.data(), 31);
    EXPECT_EQ(shown(save_team_now(8, Team)), shown(write_fault::cut, 0));
    EXPECT_EQ(read_bytes("team/team1.tm"), pattern(10, 9));
}

TEST_F(FileTest, NameOfTwentyCharactersEndsWithTheHeader) {
    make_team_dir();
    bytes league = pattern(5480, 11);  // 25-byte names with no zero byte
    write_bytes(MAIN_FILE, league);
    bytes header(26, 0);
    std::memcpy(header.data(), "Twenty Characters XI", 20);
    std::memcpy(header.data() + 20, "ABC", 3);
    write_bytes("team/team1.tm", header);

    ASSERT_EQ(read_team(0), 1);
    ASSERT_EQ(field_length(Team.name, sizeof Team.name), 25u);
    ASSERT_EQ(read_team(8), 1);
    EXPECT_EQ(std::string(Team.name, field_length(Team.name, sizeof Team.name)),
              "Twenty Characters XI");
    EXPECT_EQ(std::string(Team.abbr, field_length(Team.abbr, sizeof Team.abbr)), "ABC");
}

TEST_F(FileTest, NoMainFile) {
    // Saving inbuilt team 0 creates the main file, in the single-team layout.
    bytes team = pattern(31, 12), player = pattern(37, 13);
    std::memcpy(&Team, team.data(), 31);
    std::memcpy(&Player, player.data(), 37);
    EXPECT_EQ(read_team(0), 0);
    EXPECT_EQ(read_player(0, 0), 0);
    ASSERT_EQ(shown(save_team_now(0, Team)), "none/0");
    EXPECT_EQ(read_bytes(MAIN_FILE), header_of(team));
    ASSERT_EQ(shown(save_player_now(0, 2, Player)), "none/0");
    bytes file = read_bytes(MAIN_FILE);
    ASSERT_EQ(file.size(), 26u + 3 * 37);
    EXPECT_EQ(slice(file, 100, 37), player);
    ASSERT_EQ(read_team(0), 1);
    EXPECT_EQ(record_bytes(Team), team_from_header(header_of(team)));

    // A new main file would hold team 0 only: saving any other inbuilt team makes no file.
    fs::remove(MAIN_FILE);
    EXPECT_EQ(shown(save_team_now(3, Team)), shown(write_fault::no_slot, ENOENT));
    EXPECT_EQ(shown(save_player_now(3, 0, Player)), shown(write_fault::system, ENOENT));
    EXPECT_FALSE(fs::exists(MAIN_FILE));
}

TEST_F(FileTest, MissingTeamDirectoryFailsEveryCustomSlot) {
    for (uint8_t team = 8; team < 24; ++team) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        EXPECT_EQ(read_team(team), 0);
        EXPECT_EQ(read_player(team, 0), 0);
        EXPECT_EQ(last_team_read.state, slot_state::absent);
        expect_saves_fail(team, write_fault::system, ENOENT);
    }
    EXPECT_EQ(record_bytes(Team), UNCHANGED_TEAM);
    EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
    EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(FileTest, ReadsNeverChangeAByte) {
    make_team_dir();
    write_bytes(MAIN_FILE, pattern(5480, 14));
    write_bytes("team/team1.tm", pattern(618, 15));
    write_bytes("team/team2.tm", pattern(211, 16));   // a few players
    write_bytes("team/team3.tm", pattern(1200, 17));  // league layout, cut short
    write_bytes("team/team4.tm", pattern(10, 18));    // shorter than its header
    write_bytes("team/team5.tm", pattern(1000, 19));
    auto before = snapshot();

    for (uint8_t team = 0; team < 24; ++team) {
        read_team(team);
        for (uint8_t player = 0; player <= 16; ++player) read_player(team, player);
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(FileTest, WritesChangeExactlyTheirRecord) {
    make_team_dir();
    struct {
        uint8_t team;
        const char* path;
        size_t size;
    } files[] = {
        {0, MAIN_FILE, 5480},         {1, MAIN_FILE, 5480},      {7, MAIN_FILE, 5480},
        {0, MAIN_FILE, 1000},         {8, "team/team1.tm", 618}, {8, "team/team1.tm", 1336},
        {23, "team/team16.tm", 5480},
    };
    unsigned char fill = 0x20;
    for (const auto& f : files) {
        SCOPED_TRACE(testing::Message()
                     << "team " << int(f.team) << " in " << f.path << " of " << f.size << " bytes");
        bytes expected = pattern(f.size, static_cast<unsigned>(f.size));
        write_bytes(f.path, expected);
        bool league = f.size > 1000;
        size_t record = f.team < 8 ? f.team : 0;

        set_bytes(Team, ++fill);
        ASSERT_EQ(shown(save_team_now(f.team, Team)), "none/0");
        bytes team = record_bytes(Team);
        if (league)
            std::copy(team.begin(), team.end(), expected.begin() + static_cast<long>(31 * record));
        else
            std::copy_n(header_of(team).begin(), 26, expected.begin());
        ASSERT_EQ(read_bytes(f.path), expected);

        for (uint8_t player = 0; player < 16; ++player) {
            set_bytes(Player, ++fill);
            ASSERT_EQ(shown(save_player_now(f.team, player, Player)), "none/0")
                << "player " << int(player);
            size_t at = (league ? 744 : 26) + (16 * record + player) * 37;
            std::fill_n(expected.begin() + static_cast<long>(at), 37, fill);
            ASSERT_EQ(read_bytes(f.path), expected) << "player " << int(player);
        }
    }
}

// Runs body in a child process that has given up root, so that permission bits apply even
// where the tests run as root. Returns the child's exit code, or -1 when no other user can be
// taken on.
int as_unprivileged(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}

TEST_F(FileTest, WritableButUnreadableFileKeepsItsBytes) {
    make_team_dir();
    bytes main_file = pattern(5480, 20), custom = pattern(618, 21);
    write_bytes(MAIN_FILE, main_file);
    write_bytes("team/team1.tm", custom);
    // Write-only for everyone, so that it holds for the child whoever it runs as; the
    // directories must let it through.
    for (const char* path : {MAIN_FILE, "team/team1.tm"}) ASSERT_EQ(chmod(path, 0222), 0);
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(chmod("team", 0755), 0);

    int result = as_unprivileged([] {
        int failures = 0;
        for (uint8_t team : MAIN_AND_CUSTOM) {
            if (save_team_now(team, Team).error != EACCES) failures |= 1;
            if (save_player_now(team, 0, Player).error != EACCES) failures |= 2;
        }
        return failures;
    });
    if (result == -1) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(result, 0) << "1: save_team, 2: save_player did not fail with EACCES";

    for (const char* path : {MAIN_FILE, "team/team1.tm"}) ASSERT_EQ(chmod(path, 0644), 0);
    EXPECT_EQ(read_bytes(MAIN_FILE), main_file);
    EXPECT_EQ(read_bytes("team/team1.tm"), custom);
}

TEST_F(FileTest, OnlyRegularFilesAreReadOrWritten) {
    // A device or FIFO in place of a data file would swallow a save, or hold the redraw up; a
    // broken link must not be followed to make a file somewhere else.
    make_team_dir();
    struct Case {
        const char* label;
        std::function<void(const char* path)> make;
        slot_state read_as;
        write_fault fault;
    };
    const Case cases[] = {
        {"link to /dev/null", [](const char* p) { fs::create_symlink("/dev/null", p); },
         slot_state::not_regular, write_fault::not_regular},
        {"link to /dev/full", [](const char* p) { fs::create_symlink("/dev/full", p); },
         slot_state::not_regular, write_fault::not_regular},
        {"FIFO", [](const char* p) { ASSERT_EQ(mkfifo(p, 0644), 0); }, slot_state::not_regular,
         write_fault::not_regular},
        {"directory", [](const char* p) { fs::create_directory(p); }, slot_state::not_regular,
         write_fault::not_regular},
        {"broken link", [](const char* p) { fs::create_symlink("nowhere/to/be/found", p); },
         slot_state::absent, write_fault::broken_link},
    };
    for (const Case& c : cases) {
        for (const auto& [team, path] : {std::pair{0, MAIN_FILE}, std::pair{8, "team/team1.tm"}}) {
            SCOPED_TRACE(testing::Message() << c.label << " as " << path);
            c.make(path);
            // Holding a FIFO's read end open keeps anything a write hands over there to find.
            struct stat info {};
            int reader = lstat(path, &info) == 0 && S_ISFIFO(info.st_mode)
                             ? open(path, O_RDONLY | O_NONBLOCK)
                             : -1;
            set_bytes(Team, 'T');
            set_bytes(Player, 'P');
            EXPECT_EQ(read_team(static_cast<uint8_t>(team)), 0);
            EXPECT_EQ(last_team_read.state, c.read_as);
            EXPECT_EQ(read_player(static_cast<uint8_t>(team), 0), 0);
            EXPECT_EQ(last_player_read.state, c.read_as);
            expect_saves_fail(static_cast<uint8_t>(team), c.fault, 0);
            if (reader >= 0) {
                char got[64];
                ssize_t n = read(reader, got, sizeof got);
                if (n >= 0) {
                    EXPECT_EQ(n, 0) << "bytes reached the FIFO";
                }
                close(reader);
            }
            EXPECT_FALSE(fs::exists("nowhere")) << "the link was followed";
            fs::remove(path);
        }
    }
}

// The save step's write, against what a read found: each case prepares the file, reads the
// slot as the redraw does, lets another program act, and saves a new record.
struct save_case {
    const char* label;
    uint8_t team;
    int player;  // -1: the team record
    std::function<void()> prepare;
    std::function<void()> meanwhile;
    write_fault fault;
    long at;      // where the record lands when it is written
    size_t size;  // how many bytes it takes there
    long length;  // the file's length after the write; -1 for no file
    int error = 0;
};

void PrintTo(const save_case& c, std::ostream* os) {
    *os << c.label;
}

const char* const CUSTOM_1 = "team/team1.tm";

// Changes one byte of a file.
void poke(const char* path, size_t at, unsigned char value) {
    bytes file = read_bytes(path);
    file[at] = value;
    write_bytes(path, file);
}

class SaveSlot : public FileTest, public testing::WithParamInterface<save_case> {};

TEST_P(SaveSlot, WritesOnlyOverWhatTheReadFoundAndUndoesExactly) {
    const save_case& c = GetParam();
    if (c.team >= 8 || c.label[0] != '!') make_team_dir();
    c.prepare();
    const char* path = c.team < 8 ? MAIN_FILE : CUSTOM_1;
    const bool team_record = c.player < 0;
    auto team = c.team;
    auto player = static_cast<uint8_t>(c.player);

    // The redraw's read: the record, or zeros where it failed.
    TEAM_STRUCT read_team_record{};
    PLAYER_STRUCT read_player_record{};
    slot_read how;
    if (team_record) {
        if (read_team(team)) read_team_record = Team;
        how = last_team_read;
    } else {
        if (read_player(team, player)) read_player_record = Player;
        how = last_player_read;
    }
    if (c.meanwhile) c.meanwhile();
    const bool existed = fs::exists(path);
    const bytes before = existed ? read_bytes(path) : bytes{};

    bytes record = pattern(37, 99);
    TEAM_STRUCT new_team{};
    PLAYER_STRUCT new_player{};
    std::memcpy(&new_team, record.data(), sizeof new_team);
    std::memcpy(&new_player, record.data(), sizeof new_player);
    record_change change;
    write_result result =
        team_record
            ? save_team(team, new_team, read_team_record, how, nullptr, change)
            : save_player(team, player, new_player, read_player_record, how, nullptr, change);
    ASSERT_EQ(shown(result), shown(c.fault, c.error));

    if (c.fault != write_fault::none) {
        ASSERT_EQ(fs::exists(path), existed);
        if (existed) {
            EXPECT_EQ(read_bytes(path), before) << "a refused write changed the file";
        }
        return;
    }
    bytes expected = before;
    expected.resize(std::max(before.size(), static_cast<size_t>(c.at) + c.size), 0);
    if (team_record && c.size == 26) {
        std::copy_n(header_of(slice(record, 0, 31)).begin(), 26, expected.begin() + c.at);
    } else {
        std::copy_n(record.begin(), c.size, expected.begin() + c.at);
    }
    ASSERT_EQ(read_bytes(path), expected);
    EXPECT_EQ(static_cast<long>(expected.size()), c.length);
    EXPECT_EQ(change.offset, c.at);
    EXPECT_EQ(change.size, c.size);
    EXPECT_EQ(change.old_length, existed ? static_cast<long>(before.size()) : -1);

    // Undo puts back the old bytes and the old length, or removes the file that the write made;
    // redo makes the change again.
    ASSERT_EQ(shown(undo_change(change, nullptr)), shown(write_fault::none, 0));
    ASSERT_EQ(fs::exists(path), existed);
    if (existed) {
        EXPECT_EQ(read_bytes(path), before);
    }
    ASSERT_EQ(shown(redo_change(change, nullptr)), shown(write_fault::none, 0));
    EXPECT_EQ(read_bytes(path), expected);
}

constexpr long PLAYER_3_OF_TEAM_1 = 744 + 592 + 3 * 37;  // 1447

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSlot,
    testing::Values(
        save_case{"LeagueTeam",
                  2,
                  -1,
                  [] { write_bytes(MAIN_FILE, pattern(5480)); },
                  {},
                  write_fault::none,
                  62,
                  31,
                  5480},
        save_case{"LeaguePlayer",
                  1,
                  3,
                  [] { write_bytes(MAIN_FILE, pattern(5480)); },
                  {},
                  write_fault::none,
                  PLAYER_3_OF_TEAM_1,
                  37,
                  5480},
        save_case{"SlotChangedMeanwhile", 1, 3, [] { write_bytes(MAIN_FILE, pattern(5480)); },
                  [] { poke(MAIN_FILE, PLAYER_3_OF_TEAM_1 + 36, 0); }, write_fault::changed, 0, 0,
                  0},
        save_case{"AnotherRecordChangedMeanwhile", 1, 3,
                  [] { write_bytes(MAIN_FILE, pattern(5480)); }, [] { poke(MAIN_FILE, 0, 'Q'); },
                  write_fault::none, PLAYER_3_OF_TEAM_1, 37, 5480},
        save_case{"CutInsideTheSlotMeanwhile", 1, 3, [] { write_bytes(MAIN_FILE, pattern(5480)); },
                  [] { fs::resize_file(MAIN_FILE, PLAYER_3_OF_TEAM_1 + 10); }, write_fault::changed,
                  0, 0, 0},
        save_case{"RemovedMeanwhile", 1, 3, [] { write_bytes(MAIN_FILE, pattern(5480)); },
                  [] { fs::remove(MAIN_FILE); }, write_fault::changed, 0, 0, 0},
        save_case{"FileEndsInsideTheRecord",
                  7,
                  15,
                  [] { write_bytes(MAIN_FILE, pattern(5460)); },
                  {},
                  write_fault::cut,
                  0,
                  0,
                  0},
        save_case{"PlayerBeyondTheEnd",
                  8,
                  10,
                  [] { write_bytes(CUSTOM_1, pattern(211)); },
                  {},
                  write_fault::none,
                  26 + 370,
                  37,
                  433},
        save_case{
            "GrownMeanwhileStillEndingBeforeIt", 8, 10, [] { write_bytes(CUSTOM_1, pattern(211)); },
            [] { write_bytes(CUSTOM_1, pattern(248)); }, write_fault::none, 26 + 370, 37, 433},
        save_case{"CutShorterMeanwhileInsideTheTeam", 8, 10,
                  [] { write_bytes(CUSTOM_1, pattern(211)); },
                  [] { write_bytes(CUSTOM_1, pattern(4)); }, write_fault::changed, 0, 0, 0},
        save_case{"GrownMeanwhileIntoIt", 8, 10, [] { write_bytes(CUSTOM_1, pattern(211)); },
                  [] { write_bytes(CUSTOM_1, pattern(400)); }, write_fault::changed, 0, 0, 0},
        save_case{"NewCustomTeamIsTheHeaderAlone", 8, -1, [] {}, {}, write_fault::none, 0, 26, 26},
        save_case{"CreatedMeanwhile", 8, -1, [] {}, [] { write_bytes(CUSTOM_1, bytes(26, 0)); },
                  write_fault::changed, 0, 0, 0},
        save_case{"NoMainFileForTeam3", 3, -1, [] {}, {}, write_fault::no_slot, 0, 0, 0, ENOENT},
        save_case{"!NoTeamDirectory",
                  8,
                  -1,
                  [] { fs::remove_all("team"); },
                  {},
                  write_fault::system,
                  0,
                  0,
                  0,
                  ENOENT},
        save_case{"LayoutChangedMeanwhile", 8, -1, [] { write_bytes(CUSTOM_1, pattern(618)); },
                  [] {
                      bytes longer = pattern(618);
                      longer.resize(1336, 1);
                      write_bytes(CUSTOM_1, longer);
                  },
                  write_fault::changed, 0, 0, 0},
        save_case{"ShortMainFileHoldsNoTeam1",
                  1,
                  -1,
                  [] { write_bytes(MAIN_FILE, bytes(600, 0)); },
                  {},
                  write_fault::no_slot,
                  0,
                  0,
                  0}),
    [](const testing::TestParamInfo<save_case>& param) {
        std::string name = param.param.label;
        if (name[0] == '!') name.erase(0, 1);
        return name;
    });

TEST_F(FileTest, UndoAndRedoRefuseAFileThatChangedSince) {
    make_team_dir();
    write_bytes(CUSTOM_1, pattern(211));
    ASSERT_EQ(read_player(8, 2), 1);
    PLAYER_STRUCT old = Player;
    PLAYER_STRUCT edited = old;
    edited.speed = 7;
    record_change change;
    ASSERT_EQ(shown(save_player(8, 2, edited, old, last_player_read, nullptr, change)), "none/0");

    struct Case {
        const char* label;
        std::function<void()> meanwhile;
    };
    const bytes after = read_bytes(CUSTOM_1);
    for (const Case& c : {
             Case{"a byte of the record", [] { poke(CUSTOM_1, 26 + 74 + 29, 1); }},
             Case{"the length",
                  [&] {
                      bytes longer = after;
                      longer.push_back(0);
                      write_bytes(CUSTOM_1, longer);
                  }},
             Case{"the file removed", [] { fs::remove(CUSTOM_1); }},
         }) {
        SCOPED_TRACE(c.label);
        write_bytes(CUSTOM_1, after);
        c.meanwhile();
        bool existed = fs::exists(CUSTOM_1);
        bytes now = existed ? read_bytes(CUSTOM_1) : bytes{};
        EXPECT_EQ(shown(undo_change(change, nullptr)), "changed/0");
        EXPECT_EQ(fs::exists(CUSTOM_1), existed);
        if (existed) {
            EXPECT_EQ(read_bytes(CUSTOM_1), now);
        }
    }
    // Undone, then changed again: a redo would overwrite that change.
    write_bytes(CUSTOM_1, after);
    ASSERT_EQ(shown(undo_change(change, nullptr)), "none/0");
    poke(CUSTOM_1, 26 + 74, 'Z');
    EXPECT_EQ(shown(redo_change(change, nullptr)), "changed/0");
    EXPECT_EQ(read_bytes(CUSTOM_1)[26 + 74], 'Z');
}

// Under a file-size limit the write stops at the limit, part of the way into the record. Every
// byte must come back as it was, and the length too where the write grew the file.
TEST_F(FileTest, AWriteCutShortByTheFileSizeLimitPutsTheOldRecordBack) {
    make_team_dir();
    struct Case {
        const char* label;
        uint8_t team;
        int player;
        size_t file_size;
        rlim_t limit;
    };
    for (const Case& c : {
             Case{"main, at the record's start", 7, 15, 5480, 5443},
             Case{"main, one byte in", 7, 15, 5480, 5444},
             Case{"main, halfway", 7, 15, 5480, 5460},
             Case{"main, one byte short", 7, 15, 5480, 5479},
             Case{"league team record", 7, -1, 5480, 230},
             Case{"custom, growing the file", 9, 5, 211, 230},
             Case{"custom, at the old end", 9, 5, 211, 211},
             Case{"custom, one byte short", 9, 5, 211, 247},
             Case{"custom header", 9, -1, 618, 10},
         }) {
        SCOPED_TRACE(c.label);
        const char* path = c.team < 8 ? MAIN_FILE : "team/team2.tm";
        const bytes before = pattern(c.file_size, 5);
        write_bytes(path, before);
        int result = in_child([&] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = c.limit;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            auto team = c.team;
            record_change change;
            write_result r;
            if (c.player < 0) {
                if (!read_team(team)) return 4;
                TEAM_STRUCT edited = Team;
                set_bytes(edited, 'N');
                r = save_team(team, edited, Team, last_team_read, nullptr, change);
            } else {
                PLAYER_STRUCT old{};
                bool held = read_player(team, static_cast<uint8_t>(c.player)) == 1;
                if (held) old = Player;
                PLAYER_STRUCT edited{};
                set_bytes(edited, 'N');
                r = save_player(team, static_cast<uint8_t>(c.player), edited, old, last_player_read,
                                nullptr, change);
            }
            if (r.fault != write_fault::system) return 5;
            return r.error == EFBIG ? 0 : 6;
        });
        EXPECT_EQ(result, 0) << "3-4: setup, 5: not a failed write, 6: not EFBIG";
        EXPECT_EQ(read_bytes(path), before);
    }
}

// A small file system of its own, filled up, where the machine lets the tests mount one.
TEST_F(FileTest, AFullFileSystemLeavesNoTornRecordAndNoNewFile) {
    fs::create_directory("small");
    if (mount("crease-test", "small", "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    struct unmount {
        ~unmount() { umount2("small", MNT_DETACH); }
    } unmount_at_end;
    ASSERT_EQ(chdir("small"), 0);
    struct back {
        ~back() { (void)chdir(".."); }
    } back_at_end;
    make_team_dir();
    // The main file fills its first page; the last player lies beyond it, on a page that a full
    // file system cannot give.
    const bytes main_file = pattern(4096, 6);
    write_bytes(MAIN_FILE, main_file);
    {
        bytes filler(4096, 1);
        int fd = open("filler", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        while (write(fd, filler.data(), filler.size()) > 0) {
        }
        close(fd);
    }

    PLAYER_STRUCT edited{};
    set_bytes(edited, 'N');
    ASSERT_EQ(read_player(7, 15), 0);
    record_change change;
    EXPECT_EQ(shown(save_player(7, 15, edited, PLAYER_STRUCT{}, last_player_read, nullptr, change)),
              shown(write_fault::system, ENOSPC));
    EXPECT_EQ(read_bytes(MAIN_FILE), main_file);

    // A new custom team file gets its inode, but not the page for its header: it goes again.
    ASSERT_EQ(read_team(10), 0);
    TEAM_STRUCT named = make_team("Newtown");
    EXPECT_EQ(shown(save_team(10, named, TEAM_STRUCT{}, last_team_read, nullptr, change)),
              shown(write_fault::system, ENOSPC));
    EXPECT_FALSE(fs::exists("team/team3.tm"));
}
}  // namespace
