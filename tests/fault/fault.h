// Injected system call faults, for a test program linked with --wrap for each call named in
// FAULT_CALLS: while armed, every such call is counted, and the one that the plan names fails
// (once, or that one and every one after it) as the system would fail it.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class fault_kind {
    none,        // count only
    error_once,  // call N fails with the call's own errno (EIO, or ENOSPC where space is taken)
    eintr_once,  // call N fails with EINTR, as if a signal came
    short_once,  // call N, a write, writes half its bytes and says so
    error_on,    // call N and every one after it fail with the call's own errno
    short_on,    // call N, a write, writes half its bytes, and every call after it fails
    short_then_error,  // call N, a write, writes half its bytes, and the next call fails
    crash,             // the process ends at call N, before making it: _exit(CRASHED_STATUS), so
                       // no destructor, handler or roll-back runs, as after a power cut
    short_read_once,   // call N, a read or pread, reads half its bytes and says so, as when
                       // another program cuts the file between its measure and the read
};

// The exit status of a process that fault_kind::crash ended.
constexpr int CRASHED_STATUS = 86;

struct fault_plan {
    fault_kind kind = fault_kind::none;
    int at = 0;  // 1-based, counted from the arming
};

// Starts counting, and failing by the plan.
void fault_arm(fault_plan plan);
// Runs action just before call N (1-based) since the last arming, with the seam disarmed while
// it runs: another program acting at that moment. Once only; an arming clears it.
void fault_before(int at, std::function<void()> action);
// Stops; calls go straight through again.
void fault_disarm();
// The calls counted since the last arming, each as "name(path or fd)", in order.
const std::vector<std::string>& fault_calls();
// Whether the plan's fault was injected.
bool fault_injected();
// Whether call N (1-based) of a list that fault_calls gave can take a short count.
bool fault_is_write(const std::vector<std::string>& listed, int at);
// Whether call N (1-based) of such a list is a read that short_read_once can shorten.
bool fault_is_read(const std::vector<std::string>& listed, int at);
// The names of the calls the seam wraps, as one string for messages.
std::string fault_wrapped_names();
// How many file descriptors this process has open.
int open_descriptors();
