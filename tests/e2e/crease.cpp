// Starting the editor, finding its highlight, and reading the game's files, for the
// end-to-end cases.
#include "e2e/crease.h"

#include <errno.h>
#include <poll.h>

#include <cstring>
#include <filesystem>

#include "support/temp_dir.h"

namespace e2e {

// Runs the sample program to its end with the directory as its one argument. Any status but 0
// becomes a failure carrying the program's error output, so a caller's ASSERT_TRUE stops the test
// before it reads files that were not written.
testing::AssertionResult make_sample_game(const std::string& dir) {
    run_options options;
    options.program = CREASE_SAMPLE_BINARY;
    options.args = {dir};
    run_result r = run_program(options);
    if (r.status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "crease-sample " << dir << " ended with "
                                       << describe_status(r.status) << ": " << r.err;
}

// Returns without waiting for the screen. A program the caller has set is kept, which lets a test
// start the editor through a shell; the directory and palette in the options are overwritten.
std::unique_ptr<terminal_session> launch_editor(const std::string& dir, launch_options options) {
    if (options.program.empty()) options.program = CREASE_BINARY;
    options.directory = dir;
    options.colours = console_palette;
    return std::make_unique<terminal_session>(std::move(options));
}

// Null means the first screen did not come, so callers must check the pointer before use. The
// failure is recorded with ADD_FAILURE because the fatal ASSERT macros cannot be used in a
// function that returns a value.
std::unique_ptr<terminal_session> start_editor(const std::string& dir, launch_options options) {
    auto t = launch_editor(dir, std::move(options));
    testing::AssertionResult up = t->wait_for_text(25, first_prompt);
    if (up) up = t->wait_until_reading();
    if (!up) {
        ADD_FAILURE() << "the editor's first screen never came: " << up.message();
        return nullptr;
    }
    return t;
}

run_result run_editor(run_options options) {
    if (options.program.empty()) options.program = CREASE_BINARY;
    return run_program(options);
}

bare_editor::bare_editor(const std::string& dir, bool controlling) {
    command editor;
    editor.program = CREASE_BINARY;
    editor.directory = dir;
    // Built before the start, so the callback has nothing left to do but exec.
    prepared_command prepared(editor);
    pty_options terminal;
    terminal.controlling = controlling;
    terminal.errors = pty_errors::pipe;
    pty_start(program_, terminal, [&] { prepared.exec(); });
}

void bare_editor::send(const std::string& text) {
    EXPECT_TRUE(pty_send(program_, text, std::chrono::steady_clock::now() + wait_bound, [] {}))
        << "could not send " << text.size() << " bytes: " << std::strerror(errno);
}

// Finds only text that comes after the previous match: with "abab" in the output, two waits for
// "ab" leave seen_ at 2 and then 4, and a third waits for more.
testing::AssertionResult bare_editor::wait_for_output(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (output_.find(text, seen_) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return testing::AssertionFailure()
                   << "no \"" << text
                   << "\" in the output: " << testing::PrintToString(output_.substr(seen_));
        }
        // Pieces are joined in output_ and searched again from seen_, so text split between two
        // reads is still found. The short wait brings the loop back to its deadline check.
        pty_pump(program_, std::chrono::milliseconds(50), false,
                 [&](const char* piece, size_t length) { output_.append(piece, length); });
    }
    seen_ = output_.find(text, seen_) + text.size();
    return testing::AssertionSuccess();
}

// The clock starts before the hang-up, so took covers the whole shutdown. It is left unset when
// the result is empty.
std::optional<int> bare_editor::hang_up_and_wait(milliseconds& took) {
    auto closed = std::chrono::steady_clock::now();
    pty_hang_up(program_);
    // A pidfd turns readable when its process ends, so this sleeps until then or until the bound.
    // The reaping below, not poll's result, decides whether the editor has gone.
    pollfd p{program_.pidfd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(wait_bound.count()));
    if (!pty_reap(program_)) return std::nullopt;
    took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - closed);
    return program_.status;
}

std::optional<int> highlighted_row(const terminal_session& t, window w) {
    const window_area& a = areas[w];
    for (int row = a.first_row; row <= a.last_row; ++row) {
        // The first column stands for the whole row.
        if (t.bg(row, a.first_col) == a.highlight_bg) return row;
    }
    return std::nullopt;
}

// Empty both when no window shows a highlight and when more than one does, so a half-drawn change
// of focus does not count as an answer.
std::optional<window> focused_window(const terminal_session& t) {
    std::optional<window> found;
    for (window w : {team_list, player_list, player_details, team_details}) {
        if (!highlighted_row(t, w)) continue;
        if (found) return std::nullopt;
        found = w;
    }
    return found;
}

namespace {

const char* key_name(key k) {
    switch (k) {
        case key::up: return "Up";
        case key::down: return "Down";
        case key::left: return "Left";
        case key::right: return "Right";
        default: return "a key that is not an arrow";
    }
}

testing::AssertionResult move_once(terminal_session& t, key k) {
    std::optional<window> from = focused_window(t);
    if (!from) {
        return testing::AssertionFailure() << "no one window shows the highlight\n" << t.dump();
    }
    window w = *from;
    const window_area& a = areas[w];
    std::string what = std::string(key_name(k)) + " from window " + std::to_string(w);
    if (k == key::left || k == key::right) {
        // Left adds 3 rather than subtracting 1 to stay clear of a negative remainder: from window
        // 0 it gives 3, and Right from 3 gives 0. This relies on the windows being numbered 0 to 3
        // in the order the arrows visit them.
        window to = static_cast<window>((w + (k == key::right ? 1 : 3)) % 4);
        t.send_key(k);
        return t.wait_for([&](const terminal_session& s) { return focused_window(s) == to; },
                          what + " to move the focus to window " + std::to_string(to));
    }
    if (k != key::up && k != key::down) {
        return testing::AssertionFailure() << "move takes only the arrow keys";
    }
    // Holds a value, because focused_window chose w by finding this very row.
    int row = *highlighted_row(t, w);
    int to = k == key::down ? row + 1 : row - 1;
    // The highlight wraps at both ends: in an area of rows 3 to 18, Down from 18 expects 3 and Up
    // from 3 expects 18.
    if (to > a.last_row) to = a.first_row;
    if (to < a.first_row) to = a.last_row;
    // Where the team list scrolls, the highlight stays on its bottom row and the names move.
    bool may_scroll = w == team_list && (row == a.last_row || to == a.last_row);
    // Must be read before the key is sent, as a scroll shows only as a change from this text.
    std::string bottom = t.text(a.last_row, a.first_col, a.width());
    t.send_key(k);
    return t.wait_for(
        [&](const terminal_session& s) {
            // Checked first, since the row below is dereferenced and exists only while w has the
            // highlight.
            if (focused_window(s) != w) return false;
            int now = *highlighted_row(s, w);
            // In an area of one row the wrap makes to equal row; without the second test the wait
            // would succeed before the key had any effect.
            if (now == to && now != row) return true;
            return may_scroll && now == a.last_row &&
                   s.text(a.last_row, a.first_col, a.width()) != bottom;
        },
        what + " to move the highlight from row " + std::to_string(row) + " to row " +
            std::to_string(to));
}

}  // namespace

// Waits for the editor to be reading again after each press, so the next key starts from a settled
// screen. It stops at the first press that fails.
testing::AssertionResult move(terminal_session& t, key k, int times) {
    for (int i = 0; i < times; ++i) {
        testing::AssertionResult moved = move_once(t, k);
        if (moved) moved = t.wait_until_reading();
        if (!moved) return moved << "\n(at press " << i + 1 << " of " << times << ")";
    }
    return testing::AssertionSuccess();
}

// Counts cells by skipping UTF-8 continuation bytes: "André" is six bytes but five cells, so a
// width of 8 adds three spaces. Text already as wide or wider comes back uncut.
std::string padded(const std::string& text, size_t width) {
    size_t cells = 0;
    for (char c : text) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return cells >= width ? text : text + std::string(width - cells, ' ');
}

// Stops at the first zero byte, at size bytes or at the end of the file, whichever comes first.
// The bytes stay in the file's own character set.
std::string field_text(const bytes& file, size_t at, size_t size) {
    std::string text;
    for (size_t i = at; i < at + size && i < file.size() && file[i] != 0; ++i) {
        text += static_cast<char>(file[i]);
    }
    return text;
}

// Keyed by path relative to dir, so comparing two results shows a file added, removed or changed.
// Directories are not entries, so an empty one goes unnoticed.
std::map<std::string, bytes> game_files(const std::string& dir) {
    std::map<std::string, bytes> files;
    // The editor's own folder of backups is no game file.
    for (auto it = std::filesystem::recursive_directory_iterator(dir);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto& entry = *it;
        if (entry.path().filename() == ".crease") {
            // Without this, continue would skip only the folder's own entry and the next step
            // would still descend into it.
            it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file()) continue;
        files[std::filesystem::relative(entry.path(), dir).string()] =
            read_bytes(entry.path().string());
    }
    return files;
}

std::string trimmed(std::string text) {
    // For text of spaces alone the search gives npos, and adding 1 wraps it to 0, so everything is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

}  // namespace e2e
