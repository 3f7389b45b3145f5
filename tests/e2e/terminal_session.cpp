// The end-to-end tests' view of a program on the shared pseudo-terminal harness: the waits, the
// screen's cells in the tests' colours, and the checks of its output.
#include "e2e/terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/colours.h"

namespace e2e {
namespace {

using clock_type = std::chrono::steady_clock;

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int colour_number(const VTermColor& c, bool foreground, const palette& colours) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
        return default_colour;
    }
    // A 256-colour terminal is sent its palette's own brown, 130, for the dark yellow (3).
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == brown_index) return colours[3];
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return other_colour;
    return colours[c.indexed.idx];
}

std::string show_colour(int c) {
    if (c == default_colour) return "default";
    if (c == other_colour) return "other";
    return std::to_string(c);
}

}  // namespace

terminal_session::terminal_session(launch_options options)
    : rows_(options.rows), cols_(options.cols), colours_(options.colours), utf8_(options.utf8) {
    prepared_command prepared(options);
    pty_options terminal;
    terminal.rows = rows_;
    terminal.cols = cols_;
    pty_start(program_, terminal, [&] { prepared.exec(); });
    screen_open(screen_, rows_, cols_);
}

terminal_session::~terminal_session() = default;

void terminal_session::send_replies() {
    std::string replies = screen_replies(screen_);
    if (!replies.empty()) send(replies);
}

void terminal_session::send(std::string_view bytes) {
    // Bytes written here reach the program's side of the terminal a moment later (the kernel
    // hands them on from a work queue), so until then the program may look idle with nothing
    // unread. What it has read since tells that they came.
    read_goal_ = std::max(read_goal_, bytes_read()) + bytes.size();
    // The program is not reading while the way is full; its output may be what fills it, so
    // that is read meanwhile.
    if (!pty_send(program_, bytes, clock_type::now() + wait_bound, [&] { pump(milliseconds(0)); }))
        ADD_FAILURE() << "could not send " << bytes.size()
                      << " bytes to the program: " << std::strerror(errno);
}

void terminal_session::send_key(key k) {
    switch (k) {
        case key::up: screen_key(screen_, VTERM_KEY_UP); break;
        case key::down: screen_key(screen_, VTERM_KEY_DOWN); break;
        case key::left: screen_key(screen_, VTERM_KEY_LEFT); break;
        case key::right: screen_key(screen_, VTERM_KEY_RIGHT); break;
        case key::enter: send("\r"); break;
        case key::escape: send("\x1b"); break;
        case key::backspace: send("\x7f"); break;
    }
    send_replies();
}

void terminal_session::feed(const char* bytes, size_t length) {
    output_.append(bytes, length);
    if (utf8_) {
        screen_feed(screen_, bytes, length);
    } else {
        // The emulator knows no ISO-8859-1: it gets each of those characters in UTF-8. A C1
        // byte stays as it came, and shows as the fault it is.
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte >= 0xA0) {
                append_utf8(text, byte);
            } else {
                text += static_cast<char>(byte);
            }
        }
        screen_feed(screen_, text.data(), text.size());
    }
    send_replies();
}

bool terminal_session::pump(milliseconds timeout) {
    auto until = std::chrono::duration_cast<std::chrono::microseconds>(
        std::clamp(timeout, milliseconds(0), milliseconds(60'000)));
    return pty_pump(program_, until, true,
                    [&](const char* bytes, size_t length) { feed(bytes, length); }) > 0;
}

testing::AssertionResult terminal_session::quiet_for(milliseconds quiet) {
    size_t before = output_.size();
    auto deadline = clock_type::now() + quiet;
    for (auto now = clock_type::now(); now < deadline && !program_.closed;
         now = clock_type::now()) {
        if (pump(std::chrono::duration_cast<milliseconds>(deadline - now))) break;
    }
    if (output_.size() == before) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the program wrote " << output_.size() - before << " bytes where nothing should "
           << "have changed: ..." << output_around(output_, before) << "\n"
           << dump();
}

// Whether the program is asleep in a system call that waits for input, from the kernel's
// record of the call it is in: "<number> <arguments>", "running", or nothing for a program
// that has ended.
bool terminal_session::program_reading() const {
    // Asleep, not merely inside the call: a program preempted on its way out of a read that has
    // just taken a key is still in that read, but not yet waiting for the next one.
    std::ifstream stat("/proc/" + std::to_string(program_.pid) + "/stat");
    std::string fields;
    if (!std::getline(stat, fields)) return false;
    size_t name_end = fields.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= fields.size() ||
        fields[name_end + 2] != 'S') {
        return false;
    }
    static constexpr long waiting_calls[] = {
        SYS_read, SYS_pselect6, SYS_ppoll,
#ifdef SYS_poll  // the older calls, which not every architecture has
        SYS_poll, SYS_select,
#endif
    };
    std::ifstream file("/proc/" + std::to_string(program_.pid) + "/syscall");
    long number = -1;
    if (!(file >> number)) return false;
    return std::find(std::begin(waiting_calls), std::end(waiting_calls), number) !=
           std::end(waiting_calls);
}

testing::AssertionResult terminal_session::wait_until_reading(milliseconds timeout) {
    // What the program wrote reaches this side of the terminal a moment after its write has
    // returned: it counts as all here once a short look finds nothing more.
    constexpr milliseconds in_flight{2};
    auto deadline = clock_type::now() + timeout;
    for (;;) {
        pump(milliseconds(0));
        // A key sent but not yet read has not been acted on, however the program sleeps.
        if (program_reading() && sent_input_read() && unread_input() == 0 && !pump(in_flight) &&
            program_reading()) {
            return testing::AssertionSuccess();
        }
        if (program_.closed || clock_type::now() >= deadline) {
            return testing::AssertionFailure()
                   << (program_.closed ? "the program closed the terminal" : "timed out")
                   << " while waiting for the program to wait for input\n"
                   << dump();
        }
        if (!program_reading()) pump(milliseconds(1));
    }
}

unsigned long long terminal_session::bytes_read() const {
    std::ifstream file("/proc/" + std::to_string(program_.pid) + "/io");
    std::string name;
    unsigned long long count = 0;
    while (file >> name >> count) {
        if (name == "rchar:") return count;
    }
    return 0;
}

bool terminal_session::sent_input_read() const {
    // A program that has gone reads nothing more: the waits then fail on the closed terminal.
    if (program_.closed) return true;
    return bytes_read() >= read_goal_;
}

int terminal_session::unread_input() const {
    // The count is kept by the program's side of the terminal.
    int side = open(ptsname(program_.master), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (side < 0) throw system_error("opening the program's side of the terminal");
    int count = 0;
    int result = ioctl(side, FIONREAD, &count);
    close(side);
    if (result != 0) throw system_error("FIONREAD");
    return count;
}

testing::AssertionResult terminal_session::wait_until_input_taken(milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    for (;;) {
        pump(milliseconds(0));
        if (sent_input_read() && unread_input() == 0 && program_reading()) {
            return testing::AssertionSuccess();
        }
        if (program_.closed || clock_type::now() >= deadline) {
            return testing::AssertionFailure()
                   << (program_.closed ? "the program closed the terminal" : "timed out")
                   << " while waiting for the program to take its input\n"
                   << dump();
        }
        pump(milliseconds(1));
    }
}

testing::AssertionResult terminal_session::wait_for(
    const std::function<bool(const terminal_session&)>& pred, const std::string& what,
    milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    pump(milliseconds(0));
    while (!pred(*this)) {
        auto now = clock_type::now();
        if (program_.closed || now >= deadline) {
            return testing::AssertionFailure()
                   << (program_.closed ? "the program closed the terminal" : "timed out")
                   << " while waiting for " << what << "\n"
                   << dump();
        }
        pump(std::chrono::duration_cast<milliseconds>(deadline - now));
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult terminal_session::wait_for_text(int row, const std::string& text,
                                                         milliseconds timeout) {
    return wait_for(
        [&](const terminal_session& t) { return t.row_text(row).find(text) != std::string::npos; },
        "\"" + text + "\" on row " + std::to_string(row), timeout);
}

testing::AssertionResult terminal_session::wait_for_text(const std::string& text,
                                                         milliseconds timeout) {
    return wait_for(
        [&](const terminal_session& t) {
            for (int row = 1; row <= t.rows(); ++row) {
                if (t.row_text(row).find(text) != std::string::npos) return true;
            }
            return false;
        },
        "\"" + text + "\" on the screen", timeout);
}

cell terminal_session::cell_at(int row, int col) const {
    if (row < 1 || row > rows_ || col < 1 || col > cols_) {
        throw std::out_of_range("no cell at row " + std::to_string(row) + ", column " +
                                std::to_string(col));
    }
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_.screen, VTermPos{row - 1, col - 1}, &c);
    cell result;
    if (c.chars[0] == 0) {
        result.text.push_back(' ');
    } else if (c.chars[0] != static_cast<uint32_t>(-1)) {  // not the right half of a wide one
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) {
            append_utf8(result.text, c.chars[i]);
        }
    }
    result.fg = colour_number(c.fg, true, colours_);
    result.bg = colour_number(c.bg, false, colours_);
    auto rgb = [](const VTermColor& colour) {
        if (!VTERM_COLOR_IS_RGB(&colour)) return -1;
        return colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue;
    };
    result.fg_rgb = rgb(c.fg);
    result.bg_rgb = rgb(c.bg);
    auto index = [](const VTermColor& colour) {
        bool given = VTERM_COLOR_IS_INDEXED(&colour) && !VTERM_COLOR_IS_DEFAULT_FG(&colour) &&
                     !VTERM_COLOR_IS_DEFAULT_BG(&colour);
        return given ? int{colour.indexed.idx} : -1;
    };
    result.fg_index = index(c.fg);
    result.bg_index = index(c.bg);
    result.bold = c.attrs.bold;
    result.underline = c.attrs.underline != 0;
    result.italic = c.attrs.italic;
    result.blink = c.attrs.blink;
    result.reverse = c.attrs.reverse;
    return result;
}

std::string terminal_session::text(int row, int col, int length) const {
    std::string result;
    for (int i = 0; i < length; ++i) result += cell_at(row, col + i).text;
    return result;
}

std::string terminal_session::colours_of(int row, int first, int last) const {
    std::vector<std::pair<int, int>> colours;
    for (int col = first; col <= last; ++col) {
        cell c = cell_at(row, col);
        colours.emplace_back(c.fg, c.bg);
    }
    return colour_runs(colours);
}

std::string terminal_session::row_text(int row) const {
    return text(row, 1, cols_);
}

std::string terminal_session::dump() const {
    std::ostringstream out;
    const std::optional<int>& status = program_.status;
    out << "screen (" << rows_ << "x" << cols_ << (alt_screen() ? ", alternate" : ", normal")
        << "), cursor at row " << screen_.cursor_row << " column " << screen_.cursor_col
        << (screen_.cursor_visible ? ", visible" : ", hidden") << "; program "
        << (status ? "ended, " + describe_status(*status) : std::string("running")) << "\n";
    for (int row = 1; row <= rows_; ++row) {
        out << (row < 10 ? " " : "") << row << " |" << row_text(row) << "|\n";
    }
    cell home = cell_at(1, 1);
    out << "cell (1,1): fg " << show_colour(home.fg) << " bg " << show_colour(home.bg) << "; "
        << output_.size() << " bytes written by the program\n";
    return out.str();
}

void terminal_session::resize(int rows, int cols) {
    pty_resize(program_, rows, cols);
    rows_ = rows;
    cols_ = cols;
    screen_resize(screen_, rows, cols);
}

void terminal_session::signal(int sig) {
    if (!program_.status && kill(program_.pid, sig) != 0) throw system_error("kill");
}

std::optional<int> terminal_session::wait_exit(milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    while (!pty_reap(program_)) {
        auto now = clock_type::now();
        if (now >= deadline) return std::nullopt;
        pump(std::chrono::duration_cast<milliseconds>(deadline - now));
    }
    // What the program wrote before it ended is still on its way through the terminal.
    auto drain_deadline = clock_type::now() + wait_bound;
    while (!program_.closed && clock_type::now() < drain_deadline) {
        if (!pump(milliseconds(100))) break;
    }
    return program_.status;
}

termios terminal_session::modes() const {
    termios t{};
    if (tcgetattr(program_.master, &t) != 0) throw system_error("tcgetattr");
    return t;
}

size_t stray_escape(const std::string& out) {
    auto in = [&](size_t i, int lo, int hi) {
        return i < out.size() && static_cast<unsigned char>(out[i]) >= lo &&
               static_cast<unsigned char>(out[i]) <= hi;
    };
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\x1b') continue;
        if (i + 1 >= out.size()) return i;
        char next = out[i + 1];
        if (next == '[') {
            size_t j = i + 2;
            while (in(j, 0x30, 0x3F)) ++j;
            while (in(j, 0x20, 0x2F)) ++j;
            if (!in(j, 0x40, 0x7E)) return i;
            i = j;
        } else if (next == '(' || next == ')') {
            if (!in(i + 2, 0x30, 0x7E)) return i;
            i += 2;
        } else if (std::strchr("78=>DEHMc", next) != nullptr) {
            i += 1;
        } else {
            return i;
        }
    }
    return std::string::npos;
}

std::string output_around(const std::string& out, size_t at) {
    if (at == std::string::npos || at > out.size()) at = out.size();
    size_t from = at < 20 ? 0 : at - 20;
    std::string shown;
    for (char c : out.substr(from, 60)) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace e2e
