// Starting a program with a controlled environment, and running it to its end.
#include "e2e/process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace e2e {
namespace {

// Builds the environment from nothing, so the program inherits just the variables named here and
// two runs differ little between machines. Later steps win: c.env can replace the inherited and
// the fixed values, and unset_env comes last, so it removes a name even if c.env has set it.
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

// The pointers borrow the strings' own buffers: the strings must outlive the result and must not
// be changed or moved meanwhile. The null at the end is what execve takes as the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Reads whatever is there on fd into text; false at its end.
bool drain(int fd, std::string& text) {
    char buffer[4096];
    // Reads until nothing is left, so fd must be non-blocking, or the call would hang once the
    // data ran out. A pty master reports EIO rather than 0 when its slave side is closed.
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

// All allocation happens here, before the fork, so that the child has only system calls left to
// make in exec().
prepared_command::prepared_command(const command& c)
    : env_strings_(environment_of(c)), directory_(c.directory) {
    argv_strings_.push_back(c.program);
    argv_strings_.insert(argv_strings_.end(), c.args.begin(), c.args.end());
    argv_ = pointers(argv_strings_);
    envp_ = pointers(env_strings_);
}

// Runs in the forked child and never returns. A failure goes to standard error, which the parent
// collects, and ends in status 127, as in a shell. _exit skips the exit handlers and the stdio
// buffers copied from the parent, which would otherwise run or be written twice.
void prepared_command::exec() const {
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

run_result run_program(const run_options& options) {
    run_result result;
    prepared_command prepared(options);

    bool use_pty = options.in == stream::pty || options.out == stream::pty;
    int master = -1, slave = -1;
    if (use_pty) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return result;
        }
        // Close-on-exec keeps these descriptors out of the program; the copies that dup2 makes on
        // 0, 1 and 2 do not carry the flag and stay open.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(err_pipe, O_CLOEXEC) != 0 ||
        (options.out == stream::pipe && pipe2(out_pipe, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        close_all({master, slave, err_pipe[0], err_pipe[1]});
        return result;
    }
    // Input from a pipe is an empty one, at its end from the start.
    int in_pipe[2] = {-1, -1};
    int in_fd = -1;
    if (options.in == stream::null) in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (options.in == stream::file) in_fd = open(options.input_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (options.in == stream::pipe && pipe2(in_pipe, O_CLOEXEC) == 0) {
        close(in_pipe[1]);
        in_fd = in_pipe[0];
    }
    if (options.in == stream::pty) in_fd = slave;
    int out_fd = -1;
    if (options.out == stream::null) out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (options.out == stream::pipe) out_fd = out_pipe[1];
    if (options.out == stream::pty) out_fd = slave;
    if (in_fd < 0 || out_fd < 0) {
        ADD_FAILURE() << "cannot open the program's standard input or output";
        close_all({master, slave, err_pipe[0], err_pipe[1], out_pipe[0], out_pipe[1]});
        return result;
    }

    pid_t pid = fork();
    if (pid == 0) {
        if (use_pty) {
            // A terminal can become the controlling one only for a session leader that has none
            // yet, so setsid comes first.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
        }
        dup2(in_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        prepared.exec();
    }
    if (in_fd != slave) close(in_fd);
    if (options.out == stream::null) close(out_fd);
    // The parent must give up its copies of the writing ends, or the reading ends would never
    // report that the program closed them. The slave is closed here once, even when it serves as
    // both input and output.
    close_all({slave, out_pipe[1], err_pipe[1]});
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close_all({master, out_pipe[0], err_pipe[0]});
        return result;
    }

    int out_read = options.out == stream::pty ? master : out_pipe[0];
    for (int fd : {out_read, err_pipe[0]}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // A pidfd becomes readable when the process ends, so one poll can wait for output and for the
    // exit together.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool out_open = out_read >= 0, err_open = true, running = true;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + wait_bound;
    // The exit alone does not end the loop: output still in the pipes has to be read, and a
    // descendant that keeps them open holds the loop until the deadline.
    while (out_open || err_open || running) {
        auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end; its error output so far: " << result.err;
            break;
        }
        pollfd fds[3];
        nfds_t count = 0;
        if (out_open) fds[count++] = {out_read, POLLIN, 0};
        if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
        // Without a pidfd, the end is noticed by looking again in small steps.
        if (running && pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
        // The whole remaining time is a fit timeout when the exit wakes poll; otherwise 10 ms
        // steps let waitpid look again.
        int wait = running && pidfd < 0 ? 10 : static_cast<int>(left.count());
        poll(fds, count, wait);
        if (out_open) out_open = drain(out_read, result.out);
        if (err_open) err_open = drain(err_pipe[0], result.err);
        if (running && waitpid(pid, &status, WNOHANG) == pid) {
            running = false;
            result.status = status;
        }
    }
    close_all({pidfd, out_pipe[0], err_pipe[0], master});
    return result;
}

// On Linux a raw status of 256 gives "exit status 1", and a raw status of 1 gives "killed by
// signal 1 (Hangup)".
std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "wait status " + std::to_string(status);
}

}  // namespace e2e
