// The pseudo-terminal and the terminal emulator behind the end-to-end tests.
#include "e2e/terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

int poll_timeout(clock_type::duration d) {
    auto ms = std::chrono::ceil<milliseconds>(d).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

// The settings of a freshly opened terminal, as a shell would find them, so that a test can
// tell that the program put them back.
termios sane_modes() {
    termios t{};
    t.c_iflag = ICRNL | IXON | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 21;
    t.c_cc[VEOF] = 4;
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VREPRINT] = 18;
    t.c_cc[VWERASE] = 23;
    t.c_cc[VLNEXT] = 22;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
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
    termios modes = sane_modes();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(cols_);

    pid_ = forkpty(&master_, nullptr, &modes, &size);
    if (pid_ < 0) throw system_error("forkpty");
    if (pid_ == 0) prepared.exec();

    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));

    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &terminal_session::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = &terminal_session::on_movecursor,
        .settermprop = &terminal_session::on_settermprop,
        .bell = &terminal_session::on_bell,
        .resize = nullptr,
        .sb_pushline = &terminal_session::on_pushline,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

terminal_session::~terminal_session() {
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (pidfd_ >= 0) close(pidfd_);
    if (master_ >= 0) close(master_);
    if (vt_) vterm_free(vt_);
}

int terminal_session::on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<terminal_session*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_.visible = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = value->boolean != 0;
    return 1;
}

int terminal_session::on_movecursor(VTermPos pos, VTermPos, int, void* user) {
    auto* self = static_cast<terminal_session*>(user);
    self->cursor_.row = pos.row + 1;
    self->cursor_.col = pos.col + 1;
    return 1;
}

int terminal_session::on_pushline(int, const VTermScreenCell*, void* user) {
    auto* self = static_cast<terminal_session*>(user);
    if (!self->alt_screen_) ++self->scrolled_lines_;
    return 1;
}

int terminal_session::on_bell(void* user) {
    ++static_cast<terminal_session*>(user)->bells_;
    return 1;
}

// What the emulator answers (to a cursor position request, say) and the keys it makes go to
// the program, as from a real terminal; they are sent once the emulator has returned.
void terminal_session::on_output(const char* bytes, size_t length, void* user) {
    static_cast<terminal_session*>(user)->replies_.append(bytes, length);
}

void terminal_session::send_replies() {
    std::string replies;
    replies.swap(replies_);
    if (!replies.empty()) send(replies);
}

void terminal_session::send(std::string_view bytes) {
    // Bytes written here reach the program's side of the terminal a moment later (the kernel
    // hands them on from a work queue), so until then the program may look idle with nothing
    // unread. What it has read since tells that they came.
    read_goal_ = std::max(read_goal_, bytes_read()) + bytes.size();
    auto deadline = clock_type::now() + wait_bound;
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && clock_type::now() < deadline) {
            // The program is not reading; its output may be what fills the way, so read on.
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 50);
            pump(milliseconds(0));
            continue;
        }
        ADD_FAILURE() << "could not send " << bytes.size()
                      << " bytes to the program: " << std::strerror(errno);
        return;
    }
}

void terminal_session::send_key(key k) {
    switch (k) {
        case key::up: vterm_keyboard_key(vt_, VTERM_KEY_UP, VTERM_MOD_NONE); break;
        case key::down: vterm_keyboard_key(vt_, VTERM_KEY_DOWN, VTERM_MOD_NONE); break;
        case key::left: vterm_keyboard_key(vt_, VTERM_KEY_LEFT, VTERM_MOD_NONE); break;
        case key::right: vterm_keyboard_key(vt_, VTERM_KEY_RIGHT, VTERM_MOD_NONE); break;
        case key::enter: send("\r"); break;
        case key::escape: send("\x1b"); break;
        case key::backspace: send("\x7f"); break;
    }
    send_replies();
}

void terminal_session::feed(const char* bytes, size_t length) {
    output_.append(bytes, length);
    if (utf8_) {
        vterm_input_write(vt_, bytes, length);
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
        vterm_input_write(vt_, text.data(), text.size());
    }
    send_replies();
}

bool terminal_session::reap() {
    if (status_) return true;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return false;
    status_ = status;
    if (pidfd_ >= 0) {
        close(pidfd_);
        pidfd_ = -1;
    }
    return true;
}

bool terminal_session::pump(milliseconds timeout) {
    pollfd fds[2];
    nfds_t count = 0;
    if (!closed_) fds[count++] = {master_, POLLIN, 0};
    if (!status_ && pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    int wait = poll_timeout(timeout);
    if (count == 0) return false;
    if (closed_ && pidfd_ < 0 && !status_) {
        // No way to be woken by the exit: look again in small steps.
        wait = std::min(wait, 10);
    }
    if (poll(fds, count, wait) < 0 && errno != EINTR) throw system_error("poll");
    reap();

    bool got = false;
    char buffer[4096];
    while (!closed_) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            feed(buffer, static_cast<size_t>(n));
            got = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            closed_ = true;  // EIO: every holder of the program's side has closed it
        }
    }
    return got;
}

testing::AssertionResult terminal_session::quiet_for(milliseconds quiet) {
    size_t before = output_.size();
    auto deadline = clock_type::now() + quiet;
    for (auto now = clock_type::now(); now < deadline && !closed_; now = clock_type::now()) {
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
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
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
    std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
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
        if (closed_ || clock_type::now() >= deadline) {
            return testing::AssertionFailure()
                   << (closed_ ? "the program closed the terminal" : "timed out")
                   << " while waiting for the program to wait for input\n"
                   << dump();
        }
        if (!program_reading()) pump(milliseconds(1));
    }
}

unsigned long long terminal_session::bytes_read() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/io");
    std::string name;
    unsigned long long count = 0;
    while (file >> name >> count) {
        if (name == "rchar:") return count;
    }
    return 0;
}

bool terminal_session::sent_input_read() const {
    // A program that has gone reads nothing more: the waits then fail on the closed terminal.
    if (closed_) return true;
    return bytes_read() >= read_goal_;
}

int terminal_session::unread_input() const {
    // The count is kept by the program's side of the terminal.
    int side = open(ptsname(master_), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
        if (closed_ || clock_type::now() >= deadline) {
            return testing::AssertionFailure()
                   << (closed_ ? "the program closed the terminal" : "timed out")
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
        if (closed_ || now >= deadline) {
            return testing::AssertionFailure()
                   << (closed_ ? "the program closed the terminal" : "timed out")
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
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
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
    out << "screen (" << rows_ << "x" << cols_ << (alt_screen_ ? ", alternate" : ", normal")
        << "), cursor at row " << cursor_.row << " column " << cursor_.col
        << (cursor_.visible ? ", visible" : ", hidden") << "; program "
        << (status_ ? "ended, " + describe_status(*status_) : std::string("running")) << "\n";
    for (int row = 1; row <= rows_; ++row) {
        out << (row < 10 ? " " : "") << row << " |" << row_text(row) << "|\n";
    }
    cell home = cell_at(1, 1);
    out << "cell (1,1): fg " << show_colour(home.fg) << " bg " << show_colour(home.bg) << "; "
        << output_.size() << " bytes written by the program\n";
    return out.str();
}

void terminal_session::resize(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw system_error("TIOCSWINSZ");
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
}

void terminal_session::signal(int sig) {
    if (!status_ && kill(pid_, sig) != 0) throw system_error("kill");
}

std::optional<int> terminal_session::wait_exit(milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    while (!reap()) {
        auto now = clock_type::now();
        if (now >= deadline) return std::nullopt;
        pump(std::chrono::duration_cast<milliseconds>(deadline - now));
    }
    // What the program wrote before it ended is still on its way through the terminal.
    auto drain_deadline = clock_type::now() + wait_bound;
    while (!closed_ && clock_type::now() < drain_deadline) {
        if (!pump(milliseconds(100))) break;
    }
    return status_;
}

termios terminal_session::modes() const {
    termios t{};
    if (tcgetattr(master_, &t) != 0) throw system_error("tcgetattr");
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
