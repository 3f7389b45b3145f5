// Reading and writing records in real files in a temporary game directory.
#include "data/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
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
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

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

// The game directory as the editor sees it: the current directory, with the path buffers sized
// as the editor reserves them.
class FileTest : public testing::Test {
   protected:
    void SetUp() override {
        size_t main_size = std::strlen(DIR_PREFIX) + std::strlen(MAIN_FILE) + 1;
        main_filename = static_cast<char*>(std::malloc(main_size));
        std::snprintf(main_filename, main_size, "%s%s", DIR_PREFIX, MAIN_FILE);
        custom_filename = static_cast<char*>(std::malloc(CUSTOM_FILENAME_SIZE));
        std::memset(custom_filename, 0, CUSTOM_FILENAME_SIZE);
        // Working records that no read would produce, so that "unchanged" is visible.
        set_bytes(Team, 0xEE);
        set_bytes(Player, 0xEE);
        write_error = -1;
    }
    void TearDown() override {
        std::free(main_filename);
        std::free(custom_filename);
        main_filename = custom_filename = nullptr;
    }

    void make_team_dir() { fs::create_directory("team"); }

    temp_dir dir;
    in_dir here{dir.path()};
};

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
        write_error = -1;
        EXPECT_EQ(write_team(team), 0);
        EXPECT_EQ(write_error, 0);
        write_error = -1;
        EXPECT_EQ(write_player(team, 0), 0);
        EXPECT_EQ(write_error, 0);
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

    // A write reaches the same file: the longest path is not cut short.
    fs::remove("team/team16.tm");
    ASSERT_EQ(write_team(23), 1);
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
        EXPECT_EQ(write_player(team, 16), 0);
        EXPECT_EQ(read_player(team, 255), 0);
        EXPECT_EQ(write_player(team, 255), 0);
    }
    // Team slots above 23 have no file at all; their path would not fit custom_filename.
    std::strcpy(custom_filename, "untouched");
    for (uint8_t team : {uint8_t{24}, uint8_t{99}, uint8_t{255}}) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        EXPECT_EQ(read_team(team), 0);
        EXPECT_EQ(read_player(team, 0), 0);
        EXPECT_EQ(write_team(team), 0);
        EXPECT_EQ(write_player(team, 0), 0);
        EXPECT_STREQ(custom_filename, "untouched");
    }
    EXPECT_EQ(record_bytes(Team), UNCHANGED_TEAM);
    EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
    EXPECT_EQ(read_bytes(MAIN_FILE), league);
    EXPECT_EQ(read_bytes("team/team1.tm"), custom);
    EXPECT_EQ(std::distance(fs::directory_iterator("team"), fs::directory_iterator()), 1);
}

TEST_F(FileTest, MissingCustomFileIsCreatedByWriteTeamAndGrownByWritePlayer) {
    make_team_dir();
    EXPECT_EQ(read_team(8), 0);
    for (uint8_t player = 0; player < 16; ++player) EXPECT_EQ(read_player(8, player), 0);
    EXPECT_EQ(record_bytes(Team), UNCHANGED_TEAM);
    EXPECT_EQ(record_bytes(Player), UNCHANGED_PLAYER);
    EXPECT_EQ(write_player(8, 0), 0);  // needs the file to exist
    EXPECT_EQ(write_error, ENOENT);
    EXPECT_FALSE(fs::exists("team/team1.tm"));

    bytes team = pattern(31, 4), player = pattern(37, 5);
    std::memcpy(&Team, team.data(), 31);
    std::memcpy(&Player, player.data(), 37);
    ASSERT_EQ(write_team(8), 1);
    bytes header = read_bytes("team/team1.tm");
    ASSERT_EQ(header.size(), 26u);
    EXPECT_EQ(header, header_of(team));

    ASSERT_EQ(write_player(8, 3), 1);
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
    ASSERT_EQ(write_player(8, 15), 1);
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

    bytes team = pattern(31, 10);
    std::memcpy(&Team, team.data(), 31);
    ASSERT_EQ(write_team(8), 1);
    EXPECT_EQ(read_bytes("team/team1.tm"), header_of(team));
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
    ASSERT_EQ(write_team(0), 1);
    EXPECT_EQ(read_bytes(MAIN_FILE), header_of(team));
    ASSERT_EQ(write_player(0, 2), 1);
    bytes file = read_bytes(MAIN_FILE);
    ASSERT_EQ(file.size(), 26u + 3 * 37);
    EXPECT_EQ(slice(file, 100, 37), player);
    ASSERT_EQ(read_team(0), 1);
    EXPECT_EQ(record_bytes(Team), team_from_header(header_of(team)));

    // Saving any other inbuilt team leaves an empty main file, and both writes fail.
    fs::remove(MAIN_FILE);
    write_error = -1;
    EXPECT_EQ(write_team(3), 0);
    EXPECT_EQ(write_error, 0);
    EXPECT_EQ(fs::file_size(MAIN_FILE), 0u);
    EXPECT_EQ(write_player(3, 0), 0);
    EXPECT_EQ(fs::file_size(MAIN_FILE), 0u);
}

TEST_F(FileTest, MissingTeamDirectoryFailsEveryCustomSlot) {
    for (uint8_t team = 8; team < 24; ++team) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        EXPECT_EQ(read_team(team), 0);
        EXPECT_EQ(read_player(team, 0), 0);
        write_error = -1;
        EXPECT_EQ(write_team(team), 0);
        EXPECT_EQ(write_error, ENOENT);
        write_error = -1;
        EXPECT_EQ(write_player(team, 0), 0);
        EXPECT_EQ(write_error, ENOENT);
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
        ASSERT_EQ(write_team(f.team), 1);
        bytes team = record_bytes(Team);
        if (league)
            std::copy(team.begin(), team.end(), expected.begin() + static_cast<long>(31 * record));
        else
            std::copy_n(header_of(team).begin(), 26, expected.begin());
        ASSERT_EQ(read_bytes(f.path), expected);

        for (uint8_t player = 0; player < 16; ++player) {
            set_bytes(Player, ++fill);
            ASSERT_EQ(write_player(f.team, player), 1) << "player " << int(player);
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
            if (write_team(team) != 0 || write_error != EACCES) failures |= 1;
            if (write_player(team, 0) != 0 || write_error != EACCES) failures |= 2;
        }
        return failures;
    });
    if (result == -1) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(result, 0) << "1: write_team, 2: write_player did not fail with EACCES";

    for (const char* path : {MAIN_FILE, "team/team1.tm"}) ASSERT_EQ(chmod(path, 0644), 0);
    EXPECT_EQ(read_bytes(MAIN_FILE), main_file);
    EXPECT_EQ(read_bytes("team/team1.tm"), custom);
}

TEST_F(FileTest, WritesToAFullDeviceFail) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    make_team_dir();
    fs::create_symlink("/dev/full", MAIN_FILE);
    fs::create_symlink("/dev/full", "team/team1.tm");
    for (uint8_t team : MAIN_AND_CUSTOM) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        write_error = -1;
        EXPECT_EQ(write_team(team), 0);
        EXPECT_EQ(write_error, ENOSPC);
        write_error = -1;
        EXPECT_EQ(write_player(team, 0), 0);
        EXPECT_EQ(write_error, ENOSPC);
    }
}

TEST_F(FileTest, WriteWhoseSeekFailsWritesNothing) {
    // A FIFO opens for reading and writing but cannot seek. Holding its read end open keeps
    // anything that a write hands over waiting there to be found.
    make_team_dir();
    struct {
        uint8_t team;
        const char* path;
    } cases[] = {{0, MAIN_FILE}, {8, "team/team1.tm"}};
    for (const auto& [team, path] : cases) {
        SCOPED_TRACE(path);
        ASSERT_EQ(mkfifo(path, 0644), 0);
        int reader = open(path, O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        set_bytes(Team, 'T');
        set_bytes(Player, 'P');
        write_error = -1;
        EXPECT_EQ(write_team(team), 0);
        EXPECT_EQ(write_error, ESPIPE);
        write_error = -1;
        EXPECT_EQ(write_player(team, 0), 0);
        EXPECT_EQ(write_error, ESPIPE);

        char got[64];
        EXPECT_LE(read(reader, got, sizeof got), 0) << "bytes reached the file";
        close(reader);
    }
}

TEST_F(FileTest, AFifoInPlaceOfADataFileFailsToReadAtOnce) {
    // Opening a FIFO for reading would wait for a writer that never comes.
    make_team_dir();
    for (const char* path : {MAIN_FILE, "team/team1.tm"}) ASSERT_EQ(mkfifo(path, 0644), 0);
    set_bytes(Team, 'T');
    for (uint8_t team : MAIN_AND_CUSTOM) {
        SCOPED_TRACE(testing::Message() << "team " << int(team));
        EXPECT_EQ(read_team(team), 0);
        EXPECT_EQ(read_player(team, 0), 0);
    }
    EXPECT_EQ(record_bytes(Team), bytes(31, 'T'));
}

TEST_F(FileTest, AWritePastTheFileSizeLimitFails) {
    // The editor ignores the signal that the limit raises, so the write itself reports it.
    make_team_dir();
    write_bytes(MAIN_FILE, bytes(5480, 0));
    auto previous_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    set_bytes(Player, 'P');
    write_error = -1;
    uint8_t beyond = write_player(7, 15);  // bytes 5443-5479
    int beyond_error = write_error;
    uint8_t within = write_player(0, 0);
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(beyond, 0);
    EXPECT_EQ(beyond_error, EFBIG);
    EXPECT_EQ(within, 1);
}

}  // namespace
