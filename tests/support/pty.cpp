// The pseudo-terminal harness: a program started on a terminal of its own, its output read, and
// the emulator that shows it.
#include "support/pty.h"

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
#include <cstring>
#include <stdexcept>

namespace {

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Leaving -1 behind makes a second call harmless, so pty_reap and pty_hang_up can close a
// descriptor early and the destructor can still run over all three.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void set_flags(int fd, bool non_blocking) {
    // The other status flags are read first and kept. Passing false leaves the blocking mode as it
    // is rather than clearing it.
    if (non_blocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// In the child: a session of its own, the terminal its standard streams (and its controlling
// terminal, unless not), and nothing else of the terminal held, then exec.
[[noreturn]] void enter_child(int master, int side, int error_pipe, const pty_options& options,
                              const std::function<void()>& exec) {
    // Comes before TIOCSCTTY, which only a session leader without a controlling terminal may use.
    // A freshly forked child leads no process group, so setsid can succeed.
    setsid();
    if (options.controlling) ioctl(side, TIOCSCTTY, 0);
    // side itself is close-on-exec, but copies made by dup2 are not, so the standard streams
    // survive the exec.
    dup2(side, STDIN_FILENO);
    dup2(side, STDOUT_FILENO);
    if (options.errors == pty_errors::terminal) dup2(side, STDERR_FILENO);
    if (options.errors == pty_errors::pipe) dup2(error_pipe, STDERR_FILENO);
    if (options.errors == pty_errors::null) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
    }
    close(master);
    close(side);
    exec();
    // Reached only if exec returns. _exit leaves alone the stdio buffers and exit handlers the
    // child copied from its parent.
    _exit(127);
}

// Splits the time so that tv_nsec stays below one second: 1,500,000 us gives 1 s and 500,000,000
// ns. A negative timeout becomes zero, a plain look without waiting.
timespec timespec_of(std::chrono::microseconds timeout) {
    long long us = std::max<long long>(timeout.count(), 0);
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(us / 1'000'000);
    wait.tv_nsec = static_cast<long>((us % 1'000'000) * 1000);
    return wait;
}

}  // namespace

termios pty_sane_modes() {
    // Zeroed first, so flags and control characters not named below are off.
    termios t{};
    t.c_iflag = ICRNL | IXON | IUTF8;
    // ONLCR turns each newline the program writes into CR LF, so that is what is read from master
    // until the program changes the modes.
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    // Control characters are the letter's place in the alphabet: Ctrl-C is 3, Ctrl-D is 4, Ctrl-Z
    // is 26.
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
    // These two count once the program leaves canonical mode: a read then returns as soon as one
    // byte is there, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

pty_program::~pty_program() {
    // Both tests matter: kill with pid -1 would signal every process it may reach, and once the
    // status is taken the pid may belong to another process.
    if (pid > 0 && !status) {
        kill(pid, SIGKILL);
        int wait_status = 0;
        while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
    }
    close_fd(pidfd);
    close_fd(master);
    close_fd(errors);
}

void pty_start(pty_program& program, const pty_options& options,
               const std::function<void()>& exec) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.cols);
    termios modes = options.modes;
    int side = -1;
    if (openpty(&program.master, &side, nullptr, &modes, &size) != 0) throw system_error("openpty");
    // Close-on-exec at once, so that no other program started meanwhile holds the terminal.
    set_flags(program.master, false);
    // The program's side stays blocking: O_NONBLOCK belongs to the open file description, which
    // the program's standard streams will share.
    set_flags(side, false);
    int error_pipe[2] = {-1, -1};
    if (options.errors == pty_errors::pipe && pipe2(error_pipe, O_CLOEXEC) != 0) {
        // Only side needs closing here. master is already in program, whose destructor closes it,
        // and pid is still -1, so nothing is killed.
        close(side);
        throw system_error("pipe");
    }
    program.pid = fork();
    if (program.pid < 0) {
        close(side);
        close_fd(error_pipe[0]);
        close_fd(error_pipe[1]);
        throw system_error("fork");
    }
    if (program.pid == 0) enter_child(program.master, side, error_pipe[1], options, exec);
    // While the parent held a copy of side, reading master would not fail with EIO after the
    // program's end, and closed would stay false. The pipe's write end is closed for the same
    // reason.
    close(side);
    close_fd(error_pipe[1]);
    program.errors = error_pipe[0];
    if (program.errors >= 0) set_flags(program.errors, true);
    set_flags(program.master, true);
    // Stays -1 where the kernel has no pidfd_open, so users of pidfd must check it.
    program.pidfd = static_cast<int>(syscall(SYS_pidfd_open, program.pid, 0));
}

bool pty_reap(pty_program& program) {
    if (program.status) return true;
    int status = 0;
    // WNOHANG gives 0 while the program runs. The status is kept because a child can be waited for
    // only once.
    if (waitpid(program.pid, &status, WNOHANG) != program.pid) return false;
    program.status = status;
    close_fd(program.pidfd);
    return true;
}

size_t pty_pump(pty_program& program, std::chrono::microseconds timeout, bool until_end,
                const std::function<void(const char* bytes, size_t length)>& take) {
    pollfd fds[2];
    nfds_t count = 0;
    if (!program.closed) fds[count++] = {program.master, POLLIN, 0};
    bool end_wakes = until_end && !program.status && program.pidfd >= 0;
    if (end_wakes) fds[count++] = {program.pidfd, POLLIN, 0};
    if (count == 0) return 0;
    // With the terminal closed and no way to be woken by the end, look again in small steps.
    if (until_end && program.closed && !end_wakes && !program.status)
        timeout = std::min(timeout, std::chrono::microseconds(10'000));
    timespec wait = timespec_of(timeout);
    // An interrupted wait counts as one that ended early. Which descriptor woke it does not
    // matter, since the reads below do not block.
    if (ppoll(fds, count, &wait, nullptr) < 0 && errno != EINTR) throw system_error("ppoll");
    // Done before the reads, so that output left by a program that has just ended is still looked
    // for in this call.
    if (until_end) pty_reap(program);

    size_t got = 0;
    char buffer[65536];
    while (!program.closed) {
        ssize_t n = read(program.master, buffer, sizeof buffer);
        if (n > 0) {
            got += static_cast<size_t>(n);
            take(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            program.closed = true;  // EIO: every holder of the program's side has closed it
        }
    }
    return got;
}

bool pty_send(pty_program& program, std::string_view bytes,
              std::chrono::steady_clock::time_point deadline,
              const std::function<void()>& while_full) {
    while (!bytes.empty()) {
        ssize_t n = write(program.master, bytes.data(), bytes.size());
        if (n > 0) {
            // The terminal may take only part, so the rest goes round again.
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
            // POLLIN is watched too, because a program blocked on its own output reads no input
            // until while_full drains it. The 50 ms bound brings the deadline check round again.
            pollfd p{program.master, POLLIN | POLLOUT, 0};
            poll(&p, 1, 50);
            while_full();
            continue;
        }
        return false;
    }
    return true;
}

void pty_hang_up(pty_program& program) {
    // closed is not set here. A later pty_pump polls -1, which is ignored, and its read then fails
    // and sets closed.
    close_fd(program.master);
}

void pty_resize(pty_program& program, int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    // The kernel sends SIGWINCH to the terminal's foreground process group when the size changes.
    // The emulator is separate and needs screen_resize.
    if (ioctl(program.master, TIOCSWINSZ, &size) != 0) throw system_error("TIOCSWINSZ");
}

std::string pty_errors_read(pty_program& program) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // The pipe is non-blocking, so this stops when it is empty as well as at its end. Without a
    // pipe the text is empty.
    while (program.errors >= 0 && (n = read(program.errors, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

namespace {

pty_screen& screen_of(void* user) {
    return *static_cast<pty_screen*>(user);
}

int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) screen_of(user).cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) screen_of(user).alt_screen = value->boolean != 0;
    return 1;
}

int on_movecursor(VTermPos pos, VTermPos, int, void* user) {
    // libvterm counts from 0: its home position 0,0 becomes row 1, column 1.
    screen_of(user).cursor_row = pos.row + 1;
    screen_of(user).cursor_col = pos.col + 1;
    return 1;
}

int on_pushline(int, const VTermScreenCell*, void* user) {
    // Relies on on_settermprop keeping alt_screen current. Lines are only counted, their cells not
    // kept.
    if (!screen_of(user).alt_screen) ++screen_of(user).scrolled_lines;
    return 1;
}

int on_bell(void* user) {
    ++screen_of(user).bells;
    return 1;
}

void on_output(const char* bytes, size_t length, void* user) {
    screen_of(user).replies.append(bytes, length);
}

}  // namespace

pty_screen::~pty_screen() {
    // Frees the screen as well, which belongs to the VTerm.
    if (vt != nullptr) vterm_free(vt);
}

void screen_open(pty_screen& s, int rows, int cols) {
    s.vt = vterm_new(rows, cols);
    vterm_set_utf8(s.vt, 1);
    vterm_output_set_callback(s.vt, &on_output, &s);
    s.screen = vterm_obtain_screen(s.vt);
    // Static because libvterm keeps the pointer, not a copy, and calls through it for as long as
    // the emulator lives.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = &on_movecursor,
        .settermprop = &on_settermprop,
        .bell = &on_bell,
        .resize = nullptr,
        .sb_pushline = &on_pushline,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(s.screen, &callbacks, &s);
    vterm_screen_enable_altscreen(s.screen, 1);
    // Comes after the callbacks are set, so that the state the reset reports reaches s.
    vterm_screen_reset(s.screen, 1);
}

void screen_feed(pty_screen& s, const char* bytes, size_t length) {
    vterm_input_write(s.vt, bytes, length);
}

void screen_key(pty_screen& s, VTermKey key) {
    // Nothing goes to the program here: on_output collects the bytes, and the caller passes them
    // on from screen_replies.
    vterm_keyboard_key(s.vt, key, VTERM_MOD_NONE);
}

std::string screen_replies(pty_screen& s) {
    std::string replies;
    // The swap empties the store, so each answer is handed out once.
    replies.swap(s.replies);
    return replies;
}

void screen_resize(pty_screen& s, int rows, int cols) {
    vterm_set_size(s.vt, rows, cols);
}
