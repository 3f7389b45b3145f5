// The terminal's signals: the quit and crash handlers and what a crash tells, Ctrl-Z and the
// continue after it, and the resize.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/backend.h"
#include "console/terminal.h"
#include "console/terminal_internal.h"

namespace {

struct signal_state {
    // Set by the handlers, taken in the key wait.
    volatile sig_atomic_t quit_signal = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t suspend_asked = 0;

    // What a crash puts back, prepared while it is safe to: the terminal's sequence and modes.
    char restore_sequence[256] = {};
    size_t restore_length = 0;
    termios saved_modes{};
    bool have_saved_modes = false;

    // What a crash tells on standard error, in two copies: a new text goes into the one that
    // the crash handler would not read, and only then is it the one to read.
    std::string crash_texts[2];
    const char* crash_text_bytes[2] = {"", ""};
    size_t crash_text_lengths[2] = {0, 0};
    volatile sig_atomic_t crash_text_shown = 0;

    // What tells the rest of what was not saved, when the program must stop in a key wait.
    void (*quit_tell)(void*) = nullptr;
    void* quit_context = nullptr;
};

signal_state state;

void on_quit_signal(int sig) {
    state.quit_signal = sig;
}

void on_resize_signal(int) {
    state.resized = 1;
}

void on_suspend_signal(int) {
    state.suspend_asked = 1;
}

// Writes all of the bytes to fd as a signal handler may: a write cut short goes on, and one
// that fails is given up.
void write_all_in_handler(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// A crash: put the terminal back and tell what was not saved, with only what is safe in a
// signal handler, then die of the signal as if there were no handler (a core dump included).
void on_crash_signal(int sig) {
    write_all_in_handler(STDOUT_FILENO, state.restore_sequence, state.restore_length);
    if (state.have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &state.saved_modes);
    int shown = state.crash_text_shown;
    write_all_in_handler(STDERR_FILENO, state.crash_text_bytes[shown],
                         state.crash_text_lengths[shown]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Without SA_RESTART, so that the signal wakes the key wait at once.
void catch_signal(int sig, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

// Ctrl-Z stops the editor in its key wait, with the terminal given back (suspend_if_asked).
void catch_suspend() {
    catch_signal(SIGTSTP, on_suspend_signal);
}

// Says on standard error what the editor had not yet saved when it had to stop.
void tell_unsaved() {
    std::string line;
    if (console_entry_in_progress(line)) {
        std::fprintf(stderr, "crease: not saved: the text being typed, \"%s\"\n",
                     terminal_text(line.data(), line.size()).c_str());
    }
    if (state.quit_tell != nullptr) state.quit_tell(state.quit_context);
    std::fflush(stderr);
}

// Gives the terminal back, says what is unsaved, then ends as the signal ends a program.
[[noreturn]] void end_by_signal(int sig) {
    terminal_close(false);
    if (sig == SIGHUP) std::fputs("crease: the terminal has closed\n", stderr);
    tell_unsaved();
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace

void signals_install(const termios* saved_modes) {
    state.have_saved_modes = saved_modes != nullptr;
    if (saved_modes != nullptr) state.saved_modes = *saved_modes;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGXCPU}) {
        catch_signal(sig, on_quit_signal);
    }
    // The size comes from the terminal itself when it changes.
    catch_signal(SIGWINCH, on_resize_signal);
    catch_suspend();
    // A write past the file-size limit then fails like any other, and the editor says so,
    // instead of dying in the middle of a save.
    signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        catch_signal(sig, on_crash_signal, SA_RESETHAND);
    }
}

void crash_restore_set(const std::string& sequence) {
    // Never longer than the buffer (terminfo_crash_restore); the length goes last, so that the
    // handler never sends a sequence part made.
    state.restore_length = 0;
    size_t length = std::min(sequence.size(), sizeof state.restore_sequence);
    std::memcpy(state.restore_sequence, sequence.data(), length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.restore_length = length;
}

void quit_if_signalled() {
    int sig = state.quit_signal;
    if (sig != 0) end_by_signal(sig);
}

void terminal_gone() {
    end_by_signal(SIGHUP);
}

bool resize_asked() {
    if (!state.resized) return false;
    state.resized = 0;
    return true;
}

// Gives the terminal back as the shell had it, stops, and when continued takes it again and
// shows the whole screen, which the shell has written over meanwhile, in the size the terminal
// has now.
void suspend_if_asked() {
    if (!state.suspend_asked) return;
    state.suspend_asked = 0;
    session_hand_back();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Continued.
    catch_suspend();
    session_take_again();
    display_resize();
}

void terminal_on_quit(void (*tell)(void* context), void* context) {
    state.quit_tell = tell;
    state.quit_context = context;
}

void terminal_on_crash(const char* text, size_t length) {
    int spare = 1 - state.crash_text_shown;
    state.crash_texts[spare].assign(text, length);
    state.crash_text_bytes[spare] = state.crash_texts[spare].data();
    state.crash_text_lengths[spare] = length;
    // The copy is whole before a crash handler can take it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.crash_text_shown = spare;
}
