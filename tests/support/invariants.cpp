// What must hold whatever the game's files hold: snapshots of a game directory, and checks of
// where the painters drew.
#include "support/invariants.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>

#include "console/console.h"
#include "data/files.h"
#include "screen/colours.h"
#include "screen/windows.h"

namespace {

// Files up to this size are compared byte for byte; larger ones by size, blocks and time.
constexpr off_t COMPARED_SIZE = 64 << 10;

// Records each entry under prefix plus name and calls itself for directories, with the prefix
// grown by "name/". An entry that can't be examined is left out, and a directory that can't be
// opened adds nothing below it.
void add_entries(const std::string& dir, const std::string& prefix, bool with_contents,
                 dir_state& state) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return;
    while (dirent* item = readdir(listing)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat info {};
        // lstat describes a link itself, not its target, so a link to a directory isn't descended
        // into and can't lead the walk round in a loop.
        if (lstat(path.c_str(), &info) != 0) continue;
        entry_state entry;
        entry.mode = info.st_mode;
        entry.size = info.st_size;
        entry.blocks = info.st_blocks;
        entry.inode = info.st_ino;
        entry.modified = info.st_mtim;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            ssize_t length = readlink(path.c_str(), target, sizeof target);
            // readlink writes no zero byte at the end, so the length it returns sets the end of
            // the text.
            if (length > 0) entry.link.assign(target, static_cast<size_t>(length));
        } else if (with_contents && S_ISREG(info.st_mode) && info.st_size <= COMPARED_SIZE) {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                entry.content.resize(static_cast<size_t>(info.st_size));
                ssize_t got = pread(fd, entry.content.data(), entry.content.size(), 0);
                // Shrinks the content to the bytes that were read; a failed read leaves it empty.
                entry.content.resize(got > 0 ? static_cast<size_t>(got) : 0);
                close(fd);
            }
        }
        state[prefix + name] = entry;
        if (S_ISDIR(info.st_mode)) add_entries(path, prefix + name + "/", with_contents, state);
    }
    closedir(listing);
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The marker: magenta on magenta, which no part of the editor's screen uses.
constexpr colours MARKER{LIGHTMAGENTA, MAGENTA};

// Looks at the colours alone, so a blank painted in other colours counts as painted, while a
// character written in the marker's colours doesn't.
bool is_marker(const cell& c) {
    return c.fg == MARKER.text && c.bg == MARKER.background;
}

// The far edges are exclusive: an area at column 22 with a width of 25 covers columns 22 to 46.
bool inside(const window_area& area, int column, int row) {
    return column >= area.column && column < area.column + area.width && row >= area.row &&
           row < area.row + area.height;
}

// A team name of more than 20 characters runs on past the team list's right edge, up to the
// 25 bytes of its field: into column 21, and in row 19 on below the player list.
constexpr int RUN_ON_LAST_COLUMN = TEAM_LIST_COLUMN + 25 - 1;

// Takes in the item rows but not the header, which holds no team name. For a list 20 wide in
// column 1 these are columns 21 to 25.
bool in_run_on(int column, int row) {
    return row >= FIRST_ITEM_ROW && row < FIRST_ITEM_ROW + TEAM_LIST_ROWS &&
           column >= TEAM_LIST_COLUMN + TEAM_LIST_WIDTH && column <= RUN_ON_LAST_COLUMN;
}

std::string where(int column, int row) {
    return "column " + std::to_string(column) + " of row " + std::to_string(row);
}

}  // namespace

// The heights of the four areas are one header row plus a row for each item. painted_beyond knows
// this area by its address, so it must be passed itself, not as a copy.
const window_area TEAM_LIST_AREA{"team list", TEAM_LIST_COLUMN, HEADER_ROW, TEAM_LIST_WIDTH,
                                 1 + TEAM_LIST_ROWS};
const window_area PLAYER_LIST_AREA{"player list", PLAYER_LIST_COLUMN, HEADER_ROW, PLAYER_LIST_WIDTH,
                                   1 + PLAYER_SLOTS};
const window_area PLAYER_DETAILS_AREA{"player details", PLAYER_DETAILS_COLUMN,
                                      PLAYER_DETAILS_HEADER_ROW, PLAYER_DETAILS_WIDTH,
                                      1 + PLAYER_FIELD_COUNT};
const window_area TEAM_DETAILS_AREA{"team details", TEAM_DETAILS_COLUMN, TEAM_DETAILS_HEADER_ROW,
                                    TEAM_DETAILS_WIDTH, 1 + TEAM_FIELD_COUNT};

dir_state snapshot(const std::string& dir, bool with_contents) {
    dir_state state;
    add_entries(dir, "", with_contents, state);
    return state;
}

// The first loop finds entries that were removed or changed, the second those that are new. One
// change may be told in several ways: an append alters the length, the time and perhaps the blocks
// and content. Both snapshots must be taken with the same with_contents, or small files would seem
// to differ in content.
std::string changes(const dir_state& before, const dir_state& after) {
    std::ostringstream out;
    for (const auto& [path, old] : before) {
        auto found = after.find(path);
        if (found == after.end()) {
            out << path << " was removed; ";
            continue;
        }
        const entry_state& now = found->second;
        if (now.mode != old.mode) out << path << " changed its kind or mode; ";
        if (now.size != old.size) {
            out << path << " changed length from " << old.size << " to " << now.size << "; ";
        }
        if (now.blocks != old.blocks) out << path << " gained or lost blocks; ";
        if (now.inode != old.inode) out << path << " was replaced; ";
        if (now.link != old.link) out << path << " points elsewhere; ";
        // A directory's own time moves when an entry in it is made or removed, and such entries
        // are reported under their own paths, so it is left out here.
        if (!S_ISDIR(old.mode) && !same_time(now.modified, old.modified)) {
            out << path << " was written to; ";
        }
        if (now.content != old.content) {
            // Finds the first differing byte. Where one content is the start of the other, this is
            // the shorter length: "abc" against "abcd" gives 3.
            size_t at = 0;
            while (at < now.content.size() && at < old.content.size() &&
                   now.content[at] == old.content[at]) {
                ++at;
            }
            out << path << " differs from byte " << at << "; ";
        }
    }
    for (const auto& [path, entry] : after) {
        if (!before.count(path)) out << path << " was created; ";
    }
    return out.str();
}

void fill_with_marker() {
    // The colours must be set first, because clrscr fills the screen with the current ones. They
    // stay current afterwards, so a painter that sets none of its own leaves cells that still
    // count as unpainted.
    set_colours(MARKER);
    clrscr();
}

// Goes through the screen row by row and tells of the first wrong cell only. Rows and columns are
// 1-based here, while the cells array is 0-based.
std::string painted_beyond(const window_area& area) {
    const screen_model& screen = console_screen();
    for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
        for (int column = 1; column <= SCREEN_WIDTH; ++column) {
            bool painted = !is_marker(screen.cells[row - 1][column - 1]);
            bool in_window = inside(area, column, row);
            // Cells that a long name may reach can be painted or not, since that depends on the
            // names; for the other windows, paint there is an error.
            bool may_run_on = &area == &TEAM_LIST_AREA && in_run_on(column, row);
            if (painted && !in_window && !may_run_on) {
                return std::string("the ") + area.name + " drew at " + where(column, row);
            }
            if (!painted && in_window) {
                return std::string("the ") + area.name + " left " + where(column, row) + " undrawn";
            }
        }
    }
    return "";
}

std::string frame_gaps_drawn_over() {
    // Which cells of rows 2-24 no window covers, worked out once: this runs after every key.
    static const auto gaps = [] {
        // Starts all false, so rows that the loops below don't reach are never taken for gaps.
        std::array<std::array<bool, SCREEN_WIDTH>, SCREEN_HEIGHT> gap{};
        const window_area* areas[] = {&TEAM_LIST_AREA, &PLAYER_LIST_AREA, &PLAYER_DETAILS_AREA,
                                      &TEAM_DETAILS_AREA};
        for (int row = HEADER_ROW; row < STATUS_ROW; ++row) {
            for (int column = 1; column <= SCREEN_WIDTH; ++column) {
                // The run-on cells count as covered, because a long team name may or may not stand
                // there.
                bool in_window = in_run_on(column, row);
                for (const window_area* area : areas) in_window |= inside(*area, column, row);
                gap[row - 1][column - 1] = !in_window;
            }
        }
        return gap;
    }();
    const screen_model& screen = console_screen();
    // Tests the character as well as the colours: a letter drawn in the cleared screen's own
    // colours is still something drawn over the gap.
    auto shows = [&](int column, int row, colours expected) {
        const cell& c = screen.cells[row - 1][column - 1];
        return c.ch == ' ' && c.fg == expected.text && c.bg == expected.background;
    };
    auto drawn_over = [](int column, int row) {
        return "something drew over the gap at " + where(column, row);
    };
    for (int row = HEADER_ROW; row < STATUS_ROW; ++row) {
        for (int column = 1; column <= SCREEN_WIDTH; ++column) {
            if (gaps[row - 1][column - 1] && !shows(column, row, CLEARED_SCREEN)) {
                return drawn_over(column, row);
            }
        }
    }
    // Text entry's prompt begins with two blanks in columns 1 and 2 of the status row, in the
    // message's colours.
    for (int column = 1; column < MESSAGE_COLUMN; ++column) {
        // Only the character is tested, so these columns pass in the colours of the prompt as well
        // as in those without it.
        if (screen.cells[STATUS_ROW - 1][column - 1].ch != ' ')
            return drawn_over(column, STATUS_ROW);
    }
    // The last two columns of the status row must still look like the cleared screen, so a band
    // painted too wide shows up here.
    for (int column : {SCREEN_WIDTH - 1, SCREEN_WIDTH}) {
        if (!shows(column, STATUS_ROW, CLEARED_SCREEN)) return drawn_over(column, STATUS_ROW);
    }
    // The two columns just after the message area must be blanks in the band's colours; a message
    // that runs past its last column is caught here.
    for (int column : {MESSAGE_LAST_COLUMN + 1, MESSAGE_LAST_COLUMN + 2}) {
        if (!shows(column, STATUS_ROW, STATUS_BAND)) return drawn_over(column, STATUS_ROW);
    }
    return "";
}
