// The terminal's input: the bytes it sends, decoded into keystrokes with the escape delay, and
// the key wait that also answers the signals.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>

#include "console/backend.h"
#include "console/terminal_internal.h"

namespace {

struct input_state {
    key_decoder decoder;
    // The decoder's clock: only the time spent waiting for input runs on it. Bytes that the
    // editor finds waiting when it looks again may have come just after it stopped looking:
    // time spent drawing, or stopped, or kept off the processor, never takes an arrow key's
    // bytes apart.
    long long clock_ms = 0;
    input_decoder multibyte;
    std::deque<keystroke> decoded;  // keystrokes read from the terminal, not yet taken
    // Esc came while the notice showed. It quits wherever it was pressed: where it only ended a
    // line input or closed the help, every wait after that gets Esc too while the notice shows,
    // until the editor's own wait takes it and ends.
    bool quit_from_notice = false;
    long long key_ms = 0;  // the clock when backend_next_key last gave a key
};

input_state input;

constexpr int KEY_WAIT_MS = 100;  // how often a waiting read looks for a quit signal

long long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads what the terminal has sent, waiting up to timeout_ms, and decodes it into keystrokes.
void read_terminal(int timeout_ms) {
    pollfd ready_input{STDIN_FILENO, POLLIN, 0};
    // A look that does not wait moves the clock on by nothing, so it needs no clock.
    long long start = timeout_ms > 0 ? now_ms() : 0;
    int ready = poll(&ready_input, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) terminal_gone();
    // A wait that ran past its time was held up, and what it found may have come in time: the
    // clock stops just short of the time, so that a sequence being waited out goes on.
    if (timeout_ms > 0) {
        long long most = ready == 0 ? timeout_ms : std::max(0, timeout_ms - 1);
        input.clock_ms += std::min(now_ms() - start, most);
    }
    long long now = input.clock_ms;
    if (ready <= 0) {
        keystroke key{};
        if (decode_idle(input.decoder, now, key)) input.decoded.push_back(key);
        return;
    }
    unsigned char bytes[256];
    ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of file or a read error: nobody is at the terminal any more.
    if (count <= 0) terminal_gone();
    for (ssize_t i = 0; i < count; ++i) {
        char32_t ch = 0;
        if (decode_input_byte(input.multibyte, bytes[i], ch) != 1) continue;
        keystroke keys[2];
        int made = decode_char(input.decoder, ch, now, keys);
        for (int k = 0; k < made; ++k) input.decoded.push_back(keys[k]);
        // A character that the console has no code for, outside any sequence: a key that does
        // nothing, so that text entry can ring the bell for it.
        if (made == 0 && input.decoder.length == 0 && ch >= 32 && ch != 127) {
            input.decoded.push_back(keystroke{SCAN_NOT_IN_CP437, KEY_EXTENDED});
        }
    }
}

// Whether a keystroke is waiting, read from the terminal when none was.
bool read_when_empty(bool wait) {
    if (!input.decoded.empty()) return true;
    int timeout = wait ? KEY_WAIT_MS : 0;
    // Even a look without waiting waits out an ESC that has come, as curses did: an Esc typed
    // while the screen was drawn is a key typed then, and is dropped with them.
    int pending = decode_wait_ms(input.decoder, input.clock_ms);
    if (pending >= 0) timeout = wait ? std::min(timeout, pending) : pending;
    read_terminal(timeout);
    return !input.decoded.empty();
}

}  // namespace

void input_start() {
    input.decoder = key_decoder{};
    input.decoder.escape_delay_ms = escape_delay_from(std::getenv("ESCDELAY"));
    input.multibyte = input_decoder{};
    input.decoded.clear();
}

// May end the process: on a signal to quit, and when the terminal has gone (quit_if_signalled,
// terminal_gone). The caller's state is not unwound; what is unsaved is told on standard error.
bool backend_next_key(bool wait, keystroke& key) {
    if (!session_active()) return false;
    for (;;) {
        quit_if_signalled();
        suspend_if_asked();
        if (resize_asked()) display_resize();
        if (input.quit_from_notice && wait) {
            if (display_too_small()) {
                key = keystroke{SCAN_ESC, KEY_ESC_CODE};
                return true;
            }
            input.quit_from_notice = false;
        }
        if (!read_when_empty(wait)) {
            if (!wait) return false;
            continue;
        }
        key = input.decoded.front();
        input.decoded.pop_front();
        if (key.ch == KEY_REPAINT_CODE && key.scan == 0) {
            display_repaint();
            continue;
        }
        // While the screen cannot be shown, no key may edit anything; Esc still quits.
        if (display_too_small() && key.ch != KEY_ESC_CODE) continue;
        if (display_too_small()) input.quit_from_notice = true;
        input.key_ms = input.clock_ms;
        return true;
    }
}

long long backend_key_time_ms() {
    return input.key_ms;
}
