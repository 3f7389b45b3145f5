// A program run in a pseudo-terminal for the benchmark, on the harness of the end-to-end tests
// (tests/support/pty.h): its output decoded by libvterm, with the time each piece arrived, its
// processor time and its memory.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/byte_floor.h"
#include "support/pty.h"

using bench_clock = std::chrono::steady_clock;

struct pty_run {
    pty_program program;
    pty_screen screen;
    size_t bytes = 0;  // written by the program so far
    bench_clock::time_point started;
    bench_clock::time_point last_output;
    std::string output;  // what the program wrote, for whoever wants to look at it

    pty_run(const std::vector<std::string>& argv, const std::string& directory, int rows = 25,
            int cols = 80);

    // Reads what has come within `timeout`; true when something did.
    bool pump(std::chrono::microseconds timeout);
    // Reads until something has come and then nothing for `quiet`, or until `bound` has passed:
    // when the last byte came, or nothing if none did.
    std::optional<bench_clock::time_point> settle(std::chrono::milliseconds quiet,
                                                  std::chrono::milliseconds bound);
    // A key as the terminal sends it in its current mode (application cursor keys included).
    void key(VTermKey k);
    void send(const std::string& bytes);

    screen_snapshot snapshot();
    // Processor time of the program's main thread so far, from /proc/PID/schedstat.
    long long cpu_ns() const;
    // Peak resident set (VmHWM), in KiB.
    long peak_rss_kib() const;
    // Waits for the program to end, reading its output; kills it after `bound`.
    void finish(std::chrono::milliseconds bound);
};
