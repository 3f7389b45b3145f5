// The pseudo-terminal and the terminal emulator behind the end-to-end tests.
#include "e2e/terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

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

std::vector<std::string> child_environment(const launch_options& options) {
    std::map<std::string, std::string> env;
    for (const char* name :
         {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    env["TERM"] = "xterm-256color";
    env["LANG"] = "C.UTF-8";
    env["LC_ALL"] = "C.UTF-8";
    for (const auto& [name, value] : options.env) env[name] = value;
    for (const auto& name : options.unset_env) env.erase(name);
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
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

// The console layer sends console colour c as ANSI index {0,4,2,6,1,5,3,7}[c & 7] + (c & 8);
// the table is its own inverse.
int console_colour(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
        return default_colour;
    }
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return other_colour;
    static constexpr int swap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return swap[c.indexed.idx & 7] + (c.indexed.idx & 8);
}

std::string show_colour(int c) {
    if (c == default_colour) return "default";
    if (c == other_colour) return "other";
    return std::to_string(c);
}

}  // namespace

terminal_session::terminal_session(launch_options options)
    : rows_(options.rows), cols_(options.cols) {
    // Everything the child needs is made before the fork: after it, the child only changes
    // directory and executes.
    std::vector<std::string> argv_strings{options.program};
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_strings = child_environment(options);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);
    const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();
    static constexpr char chdir_failed[] = "terminal_session: cannot enter the directory\n";
    static constexpr char exec_failed[] = "terminal_session: cannot execute the program\n";

    termios modes = sane_modes();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(cols_);

    pid_ = forkpty(&master_, nullptr, &modes, &size);
    if (pid_ < 0) throw system_error("forkpty");
    if (pid_ == 0) {
        if (directory && chdir(directory) != 0) {
            (void)!write(STDERR_FILENO, chdir_failed, sizeof chdir_failed - 1);
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        (void)!write(STDERR_FILENO, exec_failed, sizeof exec_failed - 1);
        _exit(127);
    }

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
    auto deadline = clock_type::now() + settle_bound;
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

void terminal_session::press(key k) {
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
    settle();
}

void terminal_session::type(std::string_view text) {
    while (!text.empty()) {
        size_t length = 1;
        while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            ++length;
        }
        send(text.substr(0, length));
        text.remove_prefix(length);
        settle();
    }
}

void terminal_session::feed(const char* bytes, size_t length) {
    output_.append(bytes, length);
    vterm_input_write(vt_, bytes, length);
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

bool terminal_session::settle(milliseconds quiet, milliseconds bound) {
    auto start = clock_type::now();
    auto last = start;
    while (!closed_) {
        auto now = clock_type::now();
        if (now - last >= quiet) return true;
        if (now - start >= bound) return false;
        if (pump(std::chrono::duration_cast<milliseconds>(
                std::min(last + quiet - now, start + bound - now)))) {
            last = clock_type::now();
        }
    }
    return true;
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
    result.fg = console_colour(c.fg, true);
    result.bg = console_colour(c.bg, false);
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
    auto drain_deadline = clock_type::now() + settle_bound;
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

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "wait status " + std::to_string(status);
}

int make_sample_game(const std::string& dir) {
    std::vector<std::string> argv_strings{CREASE_SAMPLE_BINARY, dir};
    std::vector<char*> argv = pointers(argv_strings);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        errno = error;
        throw system_error("cannot run " + argv_strings[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw system_error("waitpid");
    }
    return status;
}

}  // namespace e2e
