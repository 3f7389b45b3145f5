// The platform's calls on POSIX: each is the one system call that the fault seam wraps
// (tests/fault), so that the fault loops fail and count every one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "data/platform.h"

namespace {

// Starts from O_CLOEXEC, so that a descriptor opened here does not pass to a program that this
// process executes.
int posix_flags(unsigned flags) {
    int result = O_CLOEXEC;
    // Tested first, so that a folder is opened read only whatever way of writing is given with it.
    // OPEN_READ is 0 and has no bit to test, so reading is what remains when no other way is set.
    if (flags & OPEN_DIRECTORY) {
        result |= O_RDONLY | O_DIRECTORY;
    } else if (flags & OPEN_READ_WRITE) {
        result |= O_RDWR;
    } else if (flags & OPEN_WRITE) {
        result |= O_WRONLY;
    } else {
        result |= O_RDONLY;
    }
    if (flags & OPEN_CREATE) result |= O_CREAT;
    if (flags & OPEN_EXCLUSIVE) result |= O_EXCL;
    if (flags & OPEN_TRUNCATE) result |= O_TRUNC;
    if (flags & OPEN_NO_FOLLOW) result |= O_NOFOLLOW;
    if (flags & OPEN_NONBLOCK) result |= O_NONBLOCK | O_NOCTTY;
    return result;
}

file_kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return file_kind::regular;
    if (S_ISDIR(mode)) return file_kind::directory;
    if (S_ISLNK(mode)) return file_kind::link;
    if (S_ISFIFO(mode)) return file_kind::fifo;
    if (S_ISSOCK(mode)) return file_kind::socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return file_kind::device;
    return file_kind::other;
}

void take(const struct stat& from, file_info& info) {
    info.kind = kind_of(from.st_mode);
    // Drops the file type bits, which kind already tells: 0100644 becomes 0644.
    info.mode = static_cast<unsigned>(from.st_mode & 07777);
    info.size = static_cast<long long>(from.st_size);
    info.device = static_cast<uint64_t>(from.st_dev);
    info.node = static_cast<uint64_t>(from.st_ino);
}

// Fills info from a stat call's answer.
int answer(int result, const struct stat& from, file_info& info) {
    // When the call failed, info stays as it was and errno still holds the call's error.
    if (result == 0) take(from, info);
    return result;
}

}  // namespace

int fs_open(const char* path, unsigned flags, unsigned mode) {
    return open(path, posix_flags(flags), static_cast<mode_t>(mode));
}

int fs_open_at(int dir, const char* name, unsigned flags, unsigned mode) {
    return openat(dir, name, posix_flags(flags), static_cast<mode_t>(mode));
}

int fs_close(int fd) {
    return close(fd);
}

// One call with no loop, as in fs_write: a short count, or -1 with EINTR, goes to the caller as it
// is.
ssize_t fs_read(int fd, void* bytes, size_t size) {
    return read(fd, bytes, size);
}

ssize_t fs_write(int fd, const void* bytes, size_t size) {
    return write(fd, bytes, size);
}

ssize_t fs_read_at(int fd, void* bytes, size_t size, long long offset) {
    return pread(fd, bytes, size, static_cast<off_t>(offset));
}

ssize_t fs_write_at(int fd, const void* bytes, size_t size, long long offset) {
    return pwrite(fd, bytes, size, static_cast<off_t>(offset));
}

int fs_sync(int fd) {
    return fsync(fd);
}

int fs_truncate(int fd, long long length) {
    return ftruncate(fd, static_cast<off_t>(length));
}

int fs_chmod(int fd, unsigned mode) {
    return fchmod(fd, static_cast<mode_t>(mode));
}

int fs_stat(const char* path, file_info& info) {
    struct stat from {};
    // from is passed by reference, so answer sees what stat put there, whichever argument is
    // evaluated first.
    return answer(stat(path, &from), from, info);
}

int fs_lstat(const char* path, file_info& info) {
    struct stat from {};
    return answer(lstat(path, &from), from, info);
}

int fs_fstat(int fd, file_info& info) {
    struct stat from {};
    return answer(fstat(fd, &from), from, info);
}

int fs_stat_at(int dir, const char* name, file_info& info) {
    struct stat from {};
    return answer(fstatat(dir, name, &from, AT_SYMLINK_NOFOLLOW), from, info);
}

int fs_mkdir(const char* path, unsigned mode) {
    return mkdir(path, static_cast<mode_t>(mode));
}

int fs_mkdir_at(int dir, const char* name, unsigned mode) {
    return mkdirat(dir, name, static_cast<mode_t>(mode));
}

int fs_unlink(const char* path) {
    return unlink(path);
}

int fs_unlink_at(int dir, const char* name, bool folder) {
    return unlinkat(dir, name, folder ? AT_REMOVEDIR : 0);
}

int fs_rename(const char* from, const char* to) {
    return rename(from, to);
}

int fs_rename_at(int from_dir, const char* from, int to_dir, const char* to) {
    return renameat(from_dir, from, to_dir, to);
}

bool fs_names(int dir, std::vector<std::string>& names, int& failure) {
    names.clear();
    // A descriptor of its own: closedir closes the one it reads through.
    int list_fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) {
        failure = errno;
        return false;
    }
    // Once this succeeds, listing owns list_fd and closedir closes both. When it fails, list_fd is
    // still to be closed here, after errno is saved, since close may change it.
    DIR* listing = fdopendir(list_fd);
    if (listing == nullptr) {
        failure = errno;
        close(list_fd);
        return false;
    }
    failure = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Only an errno cleared before each call tells the two apart.
        errno = 0;
        dirent* entry = readdir(listing);
        if (entry == nullptr) {
            failure = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(listing);
    return failure == 0;
}

int fs_lock(int fd, lock_kind kind, bool wait) {
    // flock ties the lock to the open file, not to the process: a second open of the same folder
    // in this process competes for it too.
    return flock(fd, (kind == lock_kind::shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB));
}

int fs_make_temp(const std::string& path, std::string& made) {
    std::string name = path + "XXXXXX";
    // mkostemp writes the chosen characters over the six X in name's own buffer, so name is the
    // file's real name afterwards. made changes only on success.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) made = name;
    return fd;
}

bool fs_real_path(const char* path, std::string& real) {
    // Given no buffer, realpath allocates one of the right size, which must go back through free
    // once it is copied.
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) return false;
    real = resolved;
    std::free(resolved);
    return true;
}

int fs_change_dir(const char* path) {
    return chdir(path);
}

std::string fs_current_dir() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here) != nullptr ? here : ".";
}

bool is_path_separator(char c) {
    return c == '/';
}

char path_separator(const std::string&) {
    return '/';
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool charset_from_locale_name() {
    return true;
}

std::tm utc_time(std::time_t when) {
    std::tm utc{};
    // Fills the caller's struct, where gmtime would share one static result between threads.
    gmtime_r(&when, &utc);
    return utc;
}

namespace {

// SIGXFSZ is ignored rather than noted, but stands in the list so that it is saved and put back
// with the others.
constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr size_t CAUGHT_COUNT = sizeof CAUGHT_SIGNALS / sizeof CAUGHT_SIGNALS[0];
// Same order as CAUGHT_SIGNALS. A second catch without a release between them would save the first
// one's handlers over the program's own.
struct sigaction saved_actions[CAUGHT_COUNT];

}  // namespace

// note runs inside a signal handler, so it may do only what is async-signal-safe. No SA_RESTART is
// set: a blocking call that a signal breaks can return EINTR, which lets its caller notice the
// signal.
void quit_signals_catch(void (*note)(int number)) {
    for (size_t i = 0; i < CAUGHT_COUNT; ++i) {
        struct sigaction action {};
        action.sa_handler = CAUGHT_SIGNALS[i] == SIGXFSZ ? SIG_IGN : note;
        sigemptyset(&action.sa_mask);
        sigaction(CAUGHT_SIGNALS[i], &action, &saved_actions[i]);
    }
}

void quit_signals_release() {
    for (size_t i = 0; i < CAUGHT_COUNT; ++i)
        sigaction(CAUGHT_SIGNALS[i], &saved_actions[i], nullptr);
}

void ignore_size_limit_signal() {
    // Lasts for the rest of the process. A later catch and release keep it, because release puts
    // back the ignoring that catch found.
    std::signal(SIGXFSZ, SIG_IGN);
}
