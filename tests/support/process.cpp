// Starting a program with a controlled environment, and running it to its end.
#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "support/pty.h"

namespace e2e {
namespace {

std::vector<std::string> environment_of(const command& c) {
    std::map<std::string, std::string> env;
    for (const char* name :
         {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    env["TERM"] = "xterm-256color";
    env["LANG"] = "C.UTF-8";
    env["LC_ALL"] = "C.UTF-8";
    for (const auto& [name, value] : c.env) env[name] = value;
    for (const auto& name : c.unset_env) env.erase(name);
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

// Reads whatever is there on fd into text; false at its end.
bool drain(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && errno == EAGAIN;  // 0 or EIO: closed
        }
    }
}

void close_all(std::initializer_list<int> fds) {
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace

prepared_command::prepared_command(const command& c)
    : env_strings_(environment_of(c)), directory_(c.directory) {
    argv_strings_.push_back(c.program);
    argv_strings_.insert(argv_strings_.end(), c.args.begin(), c.args.end());
    argv_ = pointers(argv_strings_);
    envp_ = pointers(env_strings_);
}

void prepared_command::exec() const {
    // As a shell starts a program: a broken pipe ends it, whatever the test process does.
    signal(SIGPIPE, SIG_DFL);
    static constexpr char chdir_failed[] = "e2e: cannot enter the program's directory\n";
    static constexpr char exec_failed[] = "e2e: cannot execute the program\n";
    if (!directory_.empty() && chdir(directory_.c_str()) != 0) {
        (void)!write(STDERR_FILENO, chdir_failed, sizeof chdir_failed - 1);
        _exit(127);
    }
    execve(argv_[0], argv_.data(), envp_.data());
    (void)!write(STDERR_FILENO, exec_failed, sizeof exec_failed - 1);
    _exit(127);
}

namespace {

// The descriptors of one run that are not the terminal's, closed when it ends.
struct run_fds {
    int in_read = -1, in_write = -1;    // standard input's pipe, or its file
    int out_read = -1, out_write = -1;  // standard output's pipe, or /dev/null or /dev/full
    int err_read = -1, err_write = -1;  // standard error's pipe
    ~run_fds() { close_all({in_read, in_write, out_read, out_write, err_read, err_write}); }
};

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool uses_pty(const run_options& options) {
    return options.in == stream::pty || options.out == stream::pty || options.err == stream::pty;
}

// Sets the descriptors up for the child, all but the terminal, which pty_start makes; false,
// with the reason, when one cannot be had.
bool open_streams(const run_options& options, run_fds& fds, std::string& why) {
    switch (options.in) {
        case stream::null: fds.in_read = open("/dev/null", O_RDONLY | O_CLOEXEC); break;
        case stream::file:
            fds.in_read = open(options.input_file.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        case stream::text: {
            int p[2];
            if (pipe2(p, O_CLOEXEC) == 0) {
                fds.in_read = p[0];
                fds.in_write = p[1];
            }
            break;
        }
        case stream::pty: break;
        default: why = "standard input cannot be that stream"; return false;
    }
    switch (options.out) {
        case stream::null: fds.out_write = open("/dev/null", O_WRONLY | O_CLOEXEC); break;
        case stream::full: fds.out_write = open("/dev/full", O_WRONLY | O_CLOEXEC); break;
        case stream::pipe: {
            int p[2];
            if (pipe2(p, O_CLOEXEC) == 0) {
                fds.out_read = p[0];
                fds.out_write = p[1];
            }
            break;
        }
        case stream::pty: break;
        default: why = "standard output cannot be that stream"; return false;
    }
    if (options.err == stream::pipe) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) == 0) {
            fds.err_read = p[0];
            fds.err_write = p[1];
        }
    } else if (options.err != stream::pty) {
        why = "standard error cannot be that stream";
        return false;
    }
    bool in_ok = options.in == stream::pty || fds.in_read >= 0;
    bool out_ok = options.out == stream::pty || fds.out_write >= 0;
    bool err_ok = options.err == stream::pty || fds.err_write >= 0;
    if (!in_ok || !out_ok || !err_ok) {
        why = std::string("cannot open the program's standard streams: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// In the child: the streams that are not the terminal take their places, then the program.
[[noreturn]] void exec_child(const prepared_command& prepared, const run_fds& fds) {
    for (auto [fd, target] :
         {std::pair{fds.in_read, STDIN_FILENO}, std::pair{fds.out_write, STDOUT_FILENO},
          std::pair{fds.err_write, STDERR_FILENO}}) {
        if (fd >= 0) dup2(fd, target);
    }
    prepared.exec();
}

// Starts the program: on a terminal of its own (80 x 25, its controlling terminal), when any of
// its streams is one; false, with the reason, when it cannot be started.
bool start_program(const run_options& options, const prepared_command& prepared, const run_fds& fds,
                   pty_program& program, std::string& why) {
    if (uses_pty(options)) {
        try {
            pty_start(program, pty_options{}, [&] { exec_child(prepared, fds); });
        } catch (const std::runtime_error& e) {
            why = e.what();
            return false;
        }
        return true;
    }
    program.pid = fork();
    if (program.pid < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (program.pid == 0) exec_child(prepared, fds);
    program.pidfd = static_cast<int>(syscall(SYS_pidfd_open, program.pid, 0));
    program.closed = true;  // no terminal to read
    return true;
}

}  // namespace

run_result run_program(const run_options& options) {
    run_result result;
    prepared_command prepared(options);
    run_fds fds;
    pty_program program;
    std::string why;
    if (!open_streams(options, fds, why) || !start_program(options, prepared, fds, program, why)) {
        ADD_FAILURE() << why;
        return result;
    }
    // The parent keeps only its own ends: the program's end of the pipes is the program's, so
    // that each reads as ended once the program is gone.
    close_fd(fds.in_read);
    close_fd(fds.out_write);
    close_fd(fds.err_write);

    std::string* pty_text = options.out == stream::pty ? &result.out : &result.err;
    std::string_view input = options.input;
    for (int fd : {fds.out_read, fds.err_read, fds.in_write}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (fds.in_write >= 0 && input.empty()) close_fd(fds.in_write);
    // A program that stops reading its input early makes the write fail, not end the test.
    if (fds.in_write >= 0) signal(SIGPIPE, SIG_IGN);
    auto deadline = std::chrono::steady_clock::now() + wait_bound;
    while (!program.closed || fds.out_read >= 0 || fds.err_read >= 0 || !program.status) {
        auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "the program did not end; its error output so far: " << result.err;
            return result;  // program, as it goes, kills and reaps it
        }
        pollfd polls[5];
        nfds_t count = 0;
        if (!program.closed) polls[count++] = {program.master, POLLIN, 0};
        for (int fd : {fds.out_read, fds.err_read}) {
            if (fd >= 0) polls[count++] = {fd, POLLIN, 0};
        }
        if (fds.in_write >= 0) polls[count++] = {fds.in_write, POLLOUT, 0};
        // Without a pidfd, the end is noticed by looking again in small steps.
        const bool running = !program.status;
        if (running && program.pidfd >= 0) polls[count++] = {program.pidfd, POLLIN, 0};
        int wait = running && program.pidfd < 0 ? 10 : static_cast<int>(left.count());
        poll(polls, count, wait);
        if (fds.in_write >= 0) {
            ssize_t n = write(fds.in_write, input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<size_t>(n));
            // Done, or the program has stopped reading (EPIPE): either way its input ends.
            if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                close_fd(fds.in_write);
            }
        }
        pty_pump(program, std::chrono::microseconds(0), false,
                 [&](const char* bytes, size_t length) { pty_text->append(bytes, length); });
        if (fds.out_read >= 0 && !drain(fds.out_read, result.out)) close_fd(fds.out_read);
        if (fds.err_read >= 0 && !drain(fds.err_read, result.err)) close_fd(fds.err_read);
        pty_reap(program);
    }
    result.status = *program.status;
    return result;
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "wait status " + std::to_string(status);
}

}  // namespace e2e

int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(body());
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
