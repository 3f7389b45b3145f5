// Reading and writing one record at a time in the main file and the custom team files.
//
// Every call opens its file, measures it, seeks to the record, moves the record and closes the
// file again; nothing is kept from one call to the next. The layout of a file (layout.h) is
// chosen from its length alone, on every access.
#include "data/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/layout.h"
#include "data/records.h"

char* main_filename;
char* custom_filename;
int write_error;

namespace {

// After the name part, both layouts hold the record's bytes 25-30 (abbr, padding1, emblem,
// padding2) back to back.
constexpr size_t ABBR_AT = offsetof(TEAM_STRUCT, abbr);
constexpr size_t ABBR_TO_END = TEAM_RECORD_SIZE - ABBR_AT;

// The file that holds a team slot, with the number of the team's record inside it: the main
// file for the inbuilt teams, custom team file (slot - 7) for the others. Null for a slot that
// does not exist, so that nothing is formatted past custom_filename.
const char* team_file(uint8_t team, uint8_t* record) {
    if (team < INBUILT_TEAMS) {
        *record = team;
        return main_filename;
    }
    if (team >= TEAM_SLOTS) return nullptr;
    *record = 0;
    int n = std::snprintf(custom_filename, CUSTOM_FILENAME_SIZE, "%s%steam%d.tm", DIR_PREFIX,
                          TEAM_DIR, team - 7);
    if (n < 0 || static_cast<size_t>(n) >= CUSTOM_FILENAME_SIZE) return nullptr;
    return custom_filename;
}

// The length of an open file, or -1 when it cannot be measured.
long file_length(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

// Only the league layout holds more than one team.
bool layout_refuses(long flength, uint8_t record) {
    return flength <= SINGLE_TEAM_MAX && record != 0;
}

// Both seeks of the player operations: to the layout's player base, then on to the record.
bool seek_player(FILE* f, long flength, uint8_t record, uint8_t player) {
    auto base =
        static_cast<uint16_t>(flength > SINGLE_TEAM_MAX ? LEAGUE_PLAYER_BASE : SINGLE_PLAYER_BASE);
    uint16_t forward = static_cast<uint16_t>((PLAYER_SLOTS * record + player) * PLAYER_RECORD_SIZE);
    return std::fseek(f, base, SEEK_SET) == 0 && std::fseek(f, forward, SEEK_CUR) == 0;
}

// Opens a data file for reading. Only a regular file is read: a FIFO or a device in its place
// would hold the redraw up for ever.
FILE* open_for_reading(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

uint8_t read_failed(FILE* f) {
    std::fclose(f);
    return 0;
}

// The error of the call that just failed. Never 0, which stands for a record that the layout
// does not hold.
int last_error() {
    return errno != 0 ? errno : EIO;
}

// Gives up on a write: closes the file and keeps the error of the call that failed, which the
// close must not overwrite.
uint8_t write_failed(FILE* f) {
    int error = last_error();
    std::fclose(f);
    write_error = error;
    return 0;
}

// A record counts as written only once its bytes have left the stream's buffer and the file
// has closed cleanly: a full disk often shows only here.
uint8_t write_done(FILE* f) {
    if (std::fflush(f) != 0) return write_failed(f);
    if (std::fclose(f) != 0) {
        write_error = last_error();
        return 0;
    }
    return 1;
}

}  // namespace

uint8_t read_team(uint8_t team) {
    uint8_t record;
    const char* path = team_file(team, &record);
    if (!path) return 0;
    FILE* f = open_for_reading(path);
    if (!f) return 0;
    long flength = file_length(f);
    uint16_t offset = static_cast<uint16_t>(TEAM_RECORD_SIZE * record);
    if (flength < 0 || std::fseek(f, offset, SEEK_SET) != 0) return read_failed(f);
    if (layout_refuses(flength, record)) return read_failed(f);
    size_t name_part = flength > SINGLE_TEAM_MAX ? LEAGUE_NAME_PART : SINGLE_NAME_PART;

    // Read into a copy, so that a file that ends early leaves Team as it was. The single-team
    // layout stores only 20 bytes of the name: the rest stays zero, and a stored name of exactly
    // 20 characters ends there.
    TEAM_STRUCT copy{};
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&copy);
    if (std::fread(bytes, 1, name_part, f) != name_part) return read_failed(f);
    if (std::fread(bytes + ABBR_AT, 1, ABBR_TO_END, f) != ABBR_TO_END) return read_failed(f);
    std::fclose(f);
    Team = copy;
    return 1;
}

uint8_t read_player(uint8_t team, uint8_t player) {
    uint8_t record;
    const char* path = team_file(team, &record);
    if (!path || player >= PLAYER_SLOTS) return 0;
    FILE* f = open_for_reading(path);
    if (!f) return 0;
    long flength = file_length(f);
    if (flength < 0 || layout_refuses(flength, record)) return read_failed(f);
    if (!seek_player(f, flength, record, player)) return read_failed(f);

    PLAYER_STRUCT copy;
    if (std::fread(&copy, 1, sizeof copy, f) != sizeof copy) return read_failed(f);
    std::fclose(f);
    Player = copy;
    return 1;
}

uint8_t write_team(uint8_t team) {
    uint8_t record;
    const char* path = team_file(team, &record);
    if (!path) {
        write_error = EINVAL;
        return 0;
    }
    // A missing file is created. A file that exists but will not open for reading and writing
    // is left alone: "x" refuses to open an existing file, where "wb" would empty it.
    FILE* f = std::fopen(path, "r+b");
    if (!f && errno == ENOENT) f = std::fopen(path, "wbx");
    if (!f) {
        write_error = errno;
        return 0;
    }
    long flength = file_length(f);
    uint16_t offset = static_cast<uint16_t>(TEAM_RECORD_SIZE * record);
    if (flength < 0 || std::fseek(f, offset, SEEK_SET) != 0) return write_failed(f);
    if (layout_refuses(flength, record)) {
        std::fclose(f);
        write_error = 0;
        return 0;
    }
    size_t name_part = flength > SINGLE_TEAM_MAX ? LEAGUE_NAME_PART : SINGLE_NAME_PART;

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&Team);
    if (std::fwrite(bytes, 1, name_part, f) != name_part) return write_failed(f);
    if (std::fwrite(bytes + ABBR_AT, 1, ABBR_TO_END, f) != ABBR_TO_END) return write_failed(f);
    return write_done(f);
}

uint8_t write_player(uint8_t team, uint8_t player) {
    uint8_t record;
    const char* path = team_file(team, &record);
    if (!path || player >= PLAYER_SLOTS) {
        write_error = EINVAL;
        return 0;
    }
    FILE* f = std::fopen(path, "r+b");
    if (!f) {
        write_error = errno;
        return 0;
    }
    long flength = file_length(f);
    if (flength < 0) return write_failed(f);
    if (layout_refuses(flength, record)) {
        std::fclose(f);
        write_error = 0;
        return 0;
    }
    if (!seek_player(f, flength, record, player)) return write_failed(f);

    if (std::fwrite(&Player, 1, sizeof Player, f) != sizeof Player) return write_failed(f);
    return write_done(f);
}
