// The editor under test, as the end-to-end cases know it: its programs, the colours it draws
// in, its sample game, its windows and the game's files. The harness itself (terminal_session,
// support/pty.h, process) knows nothing of it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/process.h"
#include "support/pty.h"

namespace e2e {

using bytes = std::vector<unsigned char>;

// The editor sends its console colour c as ANSI index {0,4,2,6,1,5,3,7}[c & 7] + (c & 8); the
// table is its own inverse, and reads the screen back in console colours.
constexpr palette console_palette = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The status line's text once the editor has drawn its first screen.
inline const std::string first_prompt = "Select a team to edit";

// Writes the sample game (team files with invented teams and players) into dir with
// crease-sample; a failure says how it ended and what it said.
testing::AssertionResult make_sample_game(const std::string& dir);

// A row's text without the blanks at its ends.
std::string trimmed(std::string text);

// Starts crease in the game directory dir, in the terminal that the options describe, and
// reads its colours back as console colours. The program is crease unless the options name
// another (a shell that sets a limit and executes it, say). launch_editor returns at once;
// start_editor also waits for the whole first screen, and fails the test and returns nothing
// if it never comes.
std::unique_ptr<terminal_session> launch_editor(const std::string& dir,
                                                launch_options options = {});
std::unique_ptr<terminal_session> start_editor(const std::string& dir, launch_options options = {});

// Runs crease (or the program the options name) to its end, without the emulator.
run_result run_editor(run_options options);

// crease on a pseudo-terminal of its own in the game directory dir, read as raw bytes without
// the emulator, its standard error on a pipe: for the cases that close the terminal's other
// side, and that choose whether it is the editor's controlling terminal.
class bare_editor {
   public:
    bare_editor(const std::string& dir, bool controlling);

    void send(const std::string& bytes);
    // Reads the terminal until `text` has come since the last wait.
    testing::AssertionResult wait_for_output(const std::string& text);
    // Closes the terminal's other side, as a user closes the terminal's window, and waits for
    // the editor to end: its wait status, with how long after the close it ended in took, or
    // nothing when it still runs after wait_bound.
    std::optional<int> hang_up_and_wait(milliseconds& took);
    // What the editor has written on standard error so far.
    std::string error_output() { return pty_errors_read(program_); }

   private:
    pty_program program_;
    std::string output_;
    size_t seen_ = 0;
};

// The four windows, in the order of the focus ring, and the cells each takes.
enum window { team_list, player_list, player_details, team_details };
struct window_area {
    int first_row, last_row;
    int first_col, last_col;
    int highlight_bg;  // the background of the selected row while the window has the focus
    int width() const { return last_col - first_col + 1; }
};
constexpr window_area areas[4] = {
    {3, 23, 1, 20, 1},
    {3, 18, 22, 46, 1},
    {3, 16, 48, 80, 3},
    {21, 23, 22, 58, 3},
};

// The row of the window that shows the highlight, if one does.
std::optional<int> highlighted_row(const terminal_session& t, window w);
// The one window that shows a highlight, if exactly one does.
std::optional<window> focused_window(const terminal_session& t);

// Presses an arrow key `times` times, each time waiting for the highlight to reach where that
// key takes it (Left and Right round the focus ring, Up and Down through the focused window,
// wrapping at its ends, the team list scrolling) and for the editor to wait for the next key,
// so that the screen is complete and no key is sent while the editor is still drawing, which
// would drop it.
testing::AssertionResult move(terminal_session& t, key k, int times = 1);

// The text followed by blanks up to width cells; every UTF-8 character takes one cell.
std::string padded(const std::string& text, size_t width);

// The bytes of a text field in a file: up to its first zero byte or the end of the field.
std::string field_text(const bytes& file, size_t at, size_t size);

// Every file of the game directory, by its path inside it, but for the editor's backups.
std::map<std::string, bytes> game_files(const std::string& dir);

}  // namespace e2e
