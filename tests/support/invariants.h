// What must hold whatever the game's files hold: no read changes anything in the game
// directory, and no painter draws outside its window or leaves part of it undrawn.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

// Everything about a directory entry that a write, a truncation or a new file would change.
struct entry_state {
    mode_t mode = 0;
    off_t size = 0;
    blkcnt_t blocks = 0;
    ino_t inode = 0;
    timespec modified{};
    std::string link;                    // a symbolic link's target
    std::vector<unsigned char> content;  // a regular file's bytes, when it is small
};

// The entries below dir (not following links), by their paths inside it. Without contents,
// only what stat tells is taken: enough to see a write, and much quicker.
using dir_state = std::map<std::string, entry_state>;
dir_state snapshot(const std::string& dir, bool with_contents = true);
// What changed from before to after, in words; empty when nothing did.
std::string changes(const dir_state& before, const dir_state& after);

// A window of the screen, 1-based.
struct window_area {
    const char* name;
    int column;
    int row;
    int width;
    int height;
};
extern const window_area TEAM_LIST_AREA;
extern const window_area PLAYER_LIST_AREA;
extern const window_area PLAYER_DETAILS_AREA;
extern const window_area TEAM_DETAILS_AREA;

// Paints the whole screen in colours that no painter uses.
void fill_with_marker();
// After fill_with_marker and one painter: where the painter drew outside its window, or left a
// cell of it unpainted, in words; empty when it painted exactly its window. A team name longer
// than the team list is wide may run on up to the end of its 25 bytes.
std::string painted_beyond(const window_area& area);
// After a whole redraw on the editor's frame: a cell between or around the windows that some
// painter drew over, in words; empty when every gap still shows the cleared screen. The cells
// that a long team name runs on into are not looked at.
std::string frame_gaps_drawn_over();
