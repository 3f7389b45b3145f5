// A terminal that closes under the editor: with a hangup signal, or without one, as when the
// editor was started with no controlling terminal (setsid). Either way the editor ends at once
// and says on standard error what it had not saved.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

using clock_type = std::chrono::steady_clock;

// The editor on a pseudo-terminal of its own, read as raw bytes: this case needs to close the
// terminal's other side, and to choose whether it is the editor's controlling terminal.
class raw_editor {
   public:
    raw_editor(const std::string& dir, bool controlling) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        int slave = -1;
        int err[2] = {-1, -1};
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "openpty or pipe: " << std::strerror(errno);
            return;
        }
        command editor;
        editor.program = CREASE_BINARY;
        editor.directory = dir;
        prepared_command prepared(editor);

        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            if (controlling) ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            // Only the editor may hold the terminal, or closing our side would not close it.
            close(master_);
            close(slave);
            prepared.exec();
        }
        close(slave);
        close(err[1]);
        err_ = err[0];
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }

    ~raw_editor() {
        if (!status_ && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, err_, pidfd_}) {
            if (fd >= 0) close(fd);
        }
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads the terminal until `text` has come since the last wait.
    testing::AssertionResult wait_for_output(const std::string& text) {
        auto deadline = clock_type::now() + wait_bound;
        while (output_.find(text, seen_) == std::string::npos) {
            if (clock_type::now() >= deadline) {
                return testing::AssertionFailure()
                       << "no \"" << text
                       << "\" in the output: " << testing::PrintToString(output_.substr(seen_));
            }
            pollfd p{master_, POLLIN, 0};
            poll(&p, 1, 50);
            char buffer[4096];
            ssize_t n = 0;
            while ((n = read(master_, buffer, sizeof buffer)) > 0) {
                output_.append(buffer, static_cast<size_t>(n));
            }
        }
        seen_ = output_.find(text, seen_) + text.size();
        return testing::AssertionSuccess();
    }

    // Closes the terminal's other side: what a user does by closing the terminal window.
    void close_terminal() {
        close(master_);
        master_ = -1;
        closed_at_ = clock_type::now();
    }

    // The wait status once the program has ended, and how long after the close it took.
    std::optional<int> wait_exit(milliseconds& took) {
        pollfd p{pidfd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(wait_bound.count()));
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        took = std::chrono::duration_cast<milliseconds>(clock_type::now() - closed_at_);
        status_ = status;
        return status;
    }

    std::string error_output() {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(err_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

   private:
    pid_t pid_ = -1;
    int master_ = -1;
    int err_ = -1;
    int pidfd_ = -1;
    std::string output_;
    size_t seen_ = 0;
    std::optional<int> status_;
    clock_type::time_point closed_at_;
};

class E2EHangup : public testing::TestWithParam<bool> {};

TEST_P(E2EHangup, EndsAtOnceAndTellsTheTextBeingTyped) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    const std::string old_name = field_text(read_bytes(dir.file("stat.qvd")), 744, 25);
    const auto files = game_files(dir.path());
    raw_editor editor(dir.path(), GetParam());
    ASSERT_TRUE(editor.wait_for_output(first_prompt));
    editor.send("\x1b[C");
    ASSERT_TRUE(editor.wait_for_output("player to edit"));
    editor.send("\x1b[C");
    ASSERT_TRUE(editor.wait_for_output("which aspect of"));
    editor.send("\r");
    ASSERT_TRUE(editor.wait_for_output("Enter a new player name"));
    editor.send("Zed");
    // Each letter is echoed in its own colours.
    for (const char* letter : {"Z", "e", "d"}) ASSERT_TRUE(editor.wait_for_output(letter));

    editor.close_terminal();
    milliseconds took{};
    auto status = editor.wait_exit(took);
    ASSERT_TRUE(status) << "still running after its terminal closed";
    // It ends at once; the bound leaves room for a loaded machine, not for a loop.
    EXPECT_LT(took.count(), 500);
    EXPECT_EQ(describe_status(*status), "killed by signal 1 (Hangup)");
    std::string err = editor.error_output();
    EXPECT_NE(err.find("crease: the terminal has closed\n"), std::string::npos) << err;
    EXPECT_NE(err.find("crease: not saved: the text being typed, \"" + old_name + "Zed\"\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(game_files(dir.path()), files);
}

TEST_P(E2EHangup, WithNothingUnsavedSaysOnlyThatTheTerminalClosed) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    raw_editor editor(dir.path(), GetParam());
    ASSERT_TRUE(editor.wait_for_output(first_prompt));
    editor.close_terminal();
    milliseconds took{};
    auto status = editor.wait_exit(took);
    ASSERT_TRUE(status) << "still running after its terminal closed";
    EXPECT_LT(took.count(), 500);
    EXPECT_EQ(describe_status(*status), "killed by signal 1 (Hangup)");
    EXPECT_EQ(editor.error_output(), "crease: the terminal has closed\n");
}

INSTANTIATE_TEST_SUITE_P(Terminals, E2EHangup, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Controlling"
                                                            : "NoControllingTerminal");
                         });

}  // namespace
}  // namespace e2e
