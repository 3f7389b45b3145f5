// The benchmark's runs on the pseudo-terminal harness: the program's environment, and the
// timing of its output.
#include "bench/pty_run.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

// Starts a program on a pseudo-terminal and passes what it writes through a libvterm screen,
// noting when output came. Reading goes through pump, which settle, send and finish call in loops
// or as a callback. Pump also returns the screen's replies to the program through send, so the two
// can nest. The counters, text, screen and last_output therefore move on during a send too.
pty_run::pty_run(const std::vector<std::string>& argv, const std::string& directory, int rows,
                 int cols) {
    std::vector<std::string> env{"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    for (const char* name : {"PATH", "HOME", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    // These pointers reach into the strings of args, so args must stay unchanged and alive until
    // the exec.
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pty_options terminal;
    terminal.rows = rows;
    terminal.cols = cols;
    // Read before the start, so times measured from here include launching the program.
    started = bench_clock::now();
    last_output = started;
    pty_start(program, terminal, [&] {
        // Exit status 126 means the directory could not be entered, 127 that the exec failed.
        if (chdir(directory.c_str()) != 0) _exit(126);
        execvpe(argp[0], argp.data(), envp.data());
        _exit(127);
    });
    screen_open(screen, rows, cols);
}

bool pty_run::pump(std::chrono::microseconds timeout) {
    bool got = false;
    pty_pump(program, timeout, false, [&](const char* piece, size_t length) {
        // Stamped at the first piece of a call and before decoding, so the screen's own work is
        // not counted.
        if (!got) last_output = bench_clock::now();
        got = true;
        bytes += length;
        output.append(piece, length);
        screen_feed(screen, piece, length);
    });
    std::string replies = screen_replies(screen);
    if (!replies.empty()) send(replies);
    return got;
}

std::optional<bench_clock::time_point> pty_run::settle(std::chrono::milliseconds quiet,
                                                       std::chrono::milliseconds bound) {
    auto start = bench_clock::now();
    std::optional<bench_clock::time_point> arrived;
    // The first byte, however long it takes (within the bound); then until quiet.
    while (!program.closed && !arrived && bench_clock::now() - start < bound) {
        auto left = start + bound - bench_clock::now();
        if (pump(std::chrono::duration_cast<std::chrono::microseconds>(left)))
            arrived = last_output;
    }
    auto last = bench_clock::now();
    while (arrived && !program.closed) {
        auto now = bench_clock::now();
        if (now - last >= quiet || now - start >= bound) break;
        // Waits to whichever limit comes first: with quiet 50 ms, bound 1000 ms and output last
        // seen at 980 ms, 20 ms remain.
        auto left = std::min(last + quiet, start + bound) - now;
        if (pump(std::chrono::duration_cast<std::chrono::microseconds>(left))) {
            last = bench_clock::now();
            arrived = last_output;
        }
    }
    return arrived;
}

void pty_run::key(VTermKey k) {
    // The screen encodes the key, and the bytes come out among its replies.
    screen_key(screen, k);
    send(screen_replies(screen));
}

void pty_run::send(const std::string& text) {
    // No deadline; pumping meanwhile keeps the program's output drained while it has yet to take
    // the input.
    pty_send(program, text, bench_clock::time_point::max(),
             [&] { pump(std::chrono::microseconds(1000)); });
}

screen_snapshot pty_run::snapshot() {
    return take_snapshot(screen.vt, screen.cursor_visible);
}

long long pty_run::cpu_ns() const {
    std::ifstream in("/proc/" + std::to_string(program.pid) + "/schedstat");
    // Stays 0 if the file cannot be read.
    long long ns = 0;
    in >> ns;
    return ns;
}

long pty_run::peak_rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(program.pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // Skips the six characters of the label; strtol passes the blanks and stops before the
        // unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

void pty_run::finish(std::chrono::milliseconds bound) {
    auto deadline = bench_clock::now() + bound;
    while (!pty_reap(program)) {
        if (bench_clock::now() >= deadline) {
            kill(program.pid, SIGKILL);
            int status = 0;
            waitpid(program.pid, &status, 0);
            program.status = status;
            break;
        }
        // Short waits let the loop recheck the exit and the deadline about every 10 ms.
        pump(std::chrono::microseconds(10'000));
    }
    // Output can still be buffered after the exit, so read until a pump finds nothing.
    while (pump(std::chrono::microseconds(0))) {
    }
}
