// The benchmark's pseudo-terminal: forkpty, a libvterm emulator and the timing of the output.
#include "bench/pty_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        static_cast<pty_run*>(user)->cursor_visible = value->boolean != 0;
    }
    return 1;
}

void on_output(const char* bytes, size_t length, void* user) {
    static_cast<pty_run*>(user)->replies.append(bytes, length);
}

}  // namespace

pty_run::pty_run(const std::vector<std::string>& argv, const std::string& directory, int rows,
                 int cols) {
    std::vector<std::string> env{"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    for (const char* name : {"PATH", "HOME", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    termios modes{};
    modes.c_iflag = ICRNL | IXON | IUTF8;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_cflag = CS8 | CREAD;
    modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    modes.c_cc[VINTR] = 3;
    modes.c_cc[VERASE] = 127;
    modes.c_cc[VEOF] = 4;
    modes.c_cc[VMIN] = 1;
    cfsetispeed(&modes, B38400);
    cfsetospeed(&modes, B38400);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);

    started = bench_clock::now();
    last_output = started;
    pid = forkpty(&master, nullptr, &modes, &size);
    if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        execvpe(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);

    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &on_output, this);
    VTermScreen* screen = vterm_obtain_screen(vt);
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &on_settermprop,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
}

pty_run::~pty_run() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (master >= 0) close(master);
    if (vt) vterm_free(vt);
}

bool pty_run::pump(std::chrono::microseconds timeout) {
    if (closed) return false;
    pollfd p{master, POLLIN, 0};
    timespec wait{};
    auto us = std::max<long long>(timeout.count(), 0);
    wait.tv_sec = static_cast<time_t>(us / 1'000'000);
    wait.tv_nsec = static_cast<long>((us % 1'000'000) * 1000);
    if (ppoll(&p, 1, &wait, nullptr) <= 0) return false;
    bool got = false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            if (!got) last_output = bench_clock::now();
            got = true;
            bytes += static_cast<size_t>(n);
            output.append(buffer, static_cast<size_t>(n));
            vterm_input_write(vt, buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        closed = true;
        break;
    }
    if (!replies.empty()) {
        std::string r;
        r.swap(replies);
        send(r);
    }
    return got;
}

std::optional<bench_clock::time_point> pty_run::settle(std::chrono::milliseconds quiet,
                                                       std::chrono::milliseconds bound) {
    auto start = bench_clock::now();
    std::optional<bench_clock::time_point> arrived;
    // The first byte, however long it takes (within the bound); then until quiet.
    while (!closed && !arrived && bench_clock::now() - start < bound) {
        auto left = start + bound - bench_clock::now();
        if (pump(std::chrono::duration_cast<std::chrono::microseconds>(left)))
            arrived = last_output;
    }
    auto last = bench_clock::now();
    while (arrived && !closed) {
        auto now = bench_clock::now();
        if (now - last >= quiet || now - start >= bound) break;
        auto left = std::min(last + quiet, start + bound) - now;
        if (pump(std::chrono::duration_cast<std::chrono::microseconds>(left))) {
            last = bench_clock::now();
            arrived = last_output;
        }
    }
    return arrived;
}

void pty_run::key(VTermKey k) {
    vterm_keyboard_key(vt, k, VTERM_MOD_NONE);
    std::string r;
    r.swap(replies);
    send(r);
}

void pty_run::send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(master, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pump(std::chrono::microseconds(1000));
        } else {
            return;
        }
    }
}

screen_snapshot pty_run::snapshot() {
    return take_snapshot(vt, cursor_visible);
}

long long pty_run::cpu_ns() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

long pty_run::peak_rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

void pty_run::finish(std::chrono::milliseconds bound) {
    auto deadline = bench_clock::now() + bound;
    while (pid > 0) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            break;
        }
        if (bench_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            break;
        }
        pump(std::chrono::microseconds(10'000));
    }
    while (pump(std::chrono::microseconds(0))) {
    }
}
