// The fault seam: a __wrap_ function for each wrapped call, which counts it while armed and
// fails it where the plan says, then hands every other call to the real one (__real_).
#include "fault/fault.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <utility>

namespace {

// Each wrapper asks decide about its call, and these variables carry the answer's context from one
// call to the next. armed gates counting, recording and remembering names alike. The results
// outlast fault_disarm, so a test can read them afterwards, until fault_arm resets them. There is
// no locking, so the wrapped calls must come from one thread while armed.
bool armed = false;
fault_plan plan;
// Calls seen since the arming. decide raises it before comparing, so the first call is number 1,
// like plan.at.
int count = 0;
// Set only when a fault really took effect at plan.at; the kinds that go on failing later depend
// on it.
bool injected = false;
std::vector<std::string> calls;
std::map<int, std::string> fd_paths;  // what each descriptor opened while armed was
int action_at = 0;
std::function<void()> action;  // fault_before's

// shorten comes back only to a wrapper that offered can::shorten or can::shorten_read; the others
// need to test for fail alone.
enum class verdict { pass, fail, shorten };

// How a call may fail: with its own error only, or also with EINTR, or also short (a write, or
// a read).
enum class can { error, interrupt, shorten, shorten_read };

// A descriptor opened before the arming has no entry, so descriptor 7 is then listed as "fd 7".
std::string name_of_fd(int fd) {
    auto found = fd_paths.find(fd);
    return found != fd_paths.end() ? found->second : "fd " + std::to_string(fd);
}

// Counts a call and says what to do with it. error is the errno to fail it with.
verdict decide(const char* call, const std::string& what, can ability) {
    // Disarmed calls leave no trace: they take no number and do not appear in calls.
    if (!armed) return verdict::pass;
    ++count;
    // The action is moved out and cleared before it runs, so it can run only once. Disarming
    // around it keeps its own system calls from taking numbers or faults, so the numbering stays
    // that of the program under test.
    if (action && count == action_at) {
        std::function<void()> now = std::move(action);
        action = nullptr;
        armed = false;
        now();
        armed = true;
    }
    // Recorded before the verdict, so failed and shortened calls are listed too, and entry i of
    // the list is call i + 1.
    calls.push_back(std::string(call) + "(" + what + ")");
    if (plan.kind == fault_kind::none || count < plan.at) return verdict::pass;
    // _exit comes before the wrapper reaches the real call, so call N has no effect, while calls 1
    // to N - 1 took full effect. Buffered stdio data that was not flushed is lost.
    if (plan.kind == fault_kind::crash) _exit(CRASHED_STATUS);
    if (count == plan.at) {
        switch (plan.kind) {
            case fault_kind::error_once:
            case fault_kind::error_on: injected = true; return verdict::fail;
            case fault_kind::eintr_once:
                // A call that does not offer EINTR goes through, and the fault is not saved for a
                // later call: injected stays false, which tells the test that this N hit nothing.
                if (ability == can::error) return verdict::pass;
                injected = true;
                return verdict::fail;
            case fault_kind::short_once:
            case fault_kind::short_on:
            case fault_kind::short_then_error:
                // The same holds for writes: with short_once at 4 and an fsync as call 4, nothing
                // is shortened, even if call 5 is a write.
                if (ability != can::shorten) return verdict::pass;
                injected = true;
                return verdict::shorten;
            case fault_kind::short_read_once:
                if (ability != can::shorten_read) return verdict::pass;
                injected = true;
                return verdict::shorten;
            default: return verdict::pass;
        }
    }
    // Without a fault at plan.at there is nothing to follow up. With short_on at 3 and an fstat as
    // call 3, call 4 and those after it pass as well.
    if (!injected) return verdict::pass;
    bool failing_on = plan.kind == fault_kind::error_on || plan.kind == fault_kind::short_on;
    // With short_then_error at 5, call 5 is shortened, call 6 fails and call 7 passes, so a caller
    // that retries the rest of a write meets the error on its second try.
    bool next = plan.kind == fault_kind::short_then_error && count == plan.at + 1;
    return failing_on || next ? verdict::fail : verdict::pass;
}

// The errno of an injected failure.
int failure(int own) {
    return plan.kind == fault_kind::eintr_once && count == plan.at ? EINTR : own;
}

// An open that may create a file fails for lack of space, any other for lack of descriptors.
int open_error(int flags) {
    return (flags & O_CREAT) ? ENOSPC : EMFILE;
}

// A failed open gives -1 and is ignored. Closing does not remove an entry; the next remembered
// open that gets the same number overwrites it.
void remember(int fd, const std::string& path) {
    if (armed && fd >= 0) fd_paths[fd] = path;
}

// A path given relative to a directory's descriptor, as the path that directory was opened by
// and the name, so that a name inside .crease is told apart from a game file of the same name.
std::string at_path(int dir, const char* path) {
    // An absolute path ignores the directory descriptor, and AT_FDCWD has no opened path to put in
    // front, so both are kept as given.
    if (dir == AT_FDCWD || path[0] == '/') return path;
    return name_of_fd(dir) + "/" + path;
}

}  // namespace

// Must come before fault_before, whose action it drops. A list got from fault_calls is emptied
// here as well, so a test that needs it across armings must copy it.
void fault_arm(fault_plan new_plan) {
    plan = new_plan;
    count = 0;
    injected = false;
    calls.clear();
    fd_paths.clear();
    action = nullptr;
    armed = true;
}

// The number counts from the last arming, not from this call: if 5 calls were already counted, an
// action for call 5 never runs. A second action replaces one still waiting.
void fault_before(int at, std::function<void()> then) {
    action_at = at;
    action = std::move(then);
}

void fault_disarm() {
    armed = false;
}

// A reference to the live list, which grows with each further armed call.
const std::vector<std::string>& fault_calls() {
    return calls;
}

bool fault_injected() {
    return injected;
}

bool fault_is_write(const std::vector<std::string>& listed, int at) {
    if (at < 1 || at > static_cast<int>(listed.size())) return false;
    // Call numbers start at 1 and the list's indexes at 0; the range check above keeps 0 and
    // numbers past the end out.
    const std::string& call = listed[static_cast<size_t>(at) - 1];
    for (const char* name : {"write(", "pwrite(", "pwrite64(", "fwrite("}) {
        // rfind with position 0 matches only at the start, so this is a prefix test.
        if (call.rfind(name, 0) == 0) return true;
    }
    return false;
}

bool fault_is_read(const std::vector<std::string>& listed, int at) {
    if (at < 1 || at > static_cast<int>(listed.size())) return false;
    const std::string& call = listed[static_cast<size_t>(at) - 1];
    // The bracket belongs to the prefix: without it "readdir(a directory)" would count as a read.
    // fread is left out because its wrapper never shortens.
    return call.rfind("read(", 0) == 0 || call.rfind("pread(", 0) == 0;
}

int open_descriptors() {
    bool was_armed = armed;
    // The directory calls below may themselves be wrapped; disarmed, they neither shift the
    // numbering nor meet the planned fault. The earlier state is put back afterwards.
    armed = false;
    // With only descriptors 0, 1 and 2 open the loop sees six entries, and 6 - 3 gives 3. If the
    // directory cannot be opened the result is 0.
    int n = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (readdir(listing) != nullptr) ++n;
        closedir(listing);
        n -= 3;  // ".", ".." and the listing's own descriptor
    }
    armed = was_armed;
    return n;
}

extern "C" {

// The linker's --wrap option binds these names to the real functions and sends calls of the plain
// names to __wrap_. No header declares them, so each signature has to match the real one by hand,
// with C linkage.
int __real_open(const char* path, int flags, ...);
int __real_openat(int dir, const char* path, int flags, ...);
int __real_close(int fd);
ssize_t __real_read(int fd, void* buffer, size_t size);
ssize_t __real_write(int fd, const void* buffer, size_t size);
ssize_t __real_pread(int fd, void* buffer, size_t size, off_t at);
ssize_t __real_pwrite(int fd, const void* buffer, size_t size, off_t at);
off_t __real_lseek(int fd, off_t at, int whence);
int __real_fstat(int fd, struct stat* info);
int __real_stat(const char* path, struct stat* info);
int __real_lstat(const char* path, struct stat* info);
int __real_fstatat(int dir, const char* path, struct stat* info, int flags);
int __real_ftruncate(int fd, off_t length);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_rename(const char* from, const char* to);
int __real_renameat(int from_dir, const char* from, int to_dir, const char* to);
int __real_unlink(const char* path);
int __real_unlinkat(int dir, const char* path, int flags);
int __real_mkdir(const char* path, mode_t mode);
int __real_mkdirat(int dir, const char* path, mode_t mode);
int __real_rmdir(const char* path);
int __real_link(const char* from, const char* to);
int __real_fcntl(int fd, int command, ...);
int __real_mkostemp(char* name_template, int flags);
int __real_fchmod(int fd, mode_t mode);
int __real_flock(int fd, int operation);
char* __real_realpath(const char* path, char* resolved);
DIR* __real_opendir(const char* path);
DIR* __real_fdopendir(int fd);
struct dirent* __real_readdir(DIR* listing);
int __real_closedir(DIR* listing);
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fdopen(int fd, const char* mode);
int __real_fclose(FILE* f);
size_t __real_fread(void* buffer, size_t size, size_t n, FILE* f);
size_t __real_fwrite(const void* buffer, size_t size, size_t n, FILE* f);
int __real_fflush(FILE* f);
int __real_fseek(FILE* f, long at, int whence);
long __real_ftell(FILE* f);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (decide("open", path, can::interrupt) == verdict::fail) {
        errno = failure(open_error(flags));
        return -1;
    }
    int fd = __real_open(path, flags, mode);
    remember(fd, path);
    return fd;
}

int __wrap_openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    // One string serves both the record and the remembered name, so names build up: if descriptor
    // 5 was opened as "g/a", opening "b" under it is remembered as "g/a/b".
    const std::string what = at_path(dir, path);
    if (decide("openat", what, can::interrupt) == verdict::fail) {
        errno = failure(open_error(flags));
        return -1;
    }
    int fd = __real_openat(dir, path, flags, mode);
    remember(fd, what);
    return fd;
}

// A failed close still closes, as Linux's does.
int __wrap_close(int fd) {
    // The real close runs whatever the verdict, so an injected failure leaks no descriptor. errno
    // is set after it, or the real call could overwrite the injected value.
    verdict v = decide("close", name_of_fd(fd), can::interrupt);
    int result = __real_close(fd);
    if (v == verdict::fail) {
        errno = failure(EIO);
        return -1;
    }
    return result;
}

ssize_t __wrap_read(int fd, void* buffer, size_t size) {
    // Half of 1 is 0, which a caller would take for the end of the file, so a read of one byte is
    // never shortened. A read of 5 bytes asks for 2.
    verdict v = decide("read", name_of_fd(fd), size > 1 ? can::shorten_read : can::interrupt);
    if (v == verdict::fail) {
        errno = failure(EIO);
        return -1;
    }
    return __real_read(fd, buffer, v == verdict::shorten ? size / 2 : size);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t size) {
    // A write of one byte could only be cut to nothing, so it offers EINTR but no short count.
    verdict v = decide("write", name_of_fd(fd), size > 1 ? can::shorten : can::interrupt);
    if (v == verdict::fail) {
        errno = failure(ENOSPC);
        return -1;
    }
    // The first half really is written, and the real call's own count is returned, so file and
    // result agree: of 100 bytes, 50 are written.
    return __real_write(fd, buffer, v == verdict::shorten ? size / 2 : size);
}

ssize_t __wrap_pread(int fd, void* buffer, size_t size, off_t at) {
    verdict v = decide("pread", name_of_fd(fd), size > 1 ? can::shorten_read : can::interrupt);
    if (v == verdict::fail) {
        errno = failure(EIO);
        return -1;
    }
    return __real_pread(fd, buffer, v == verdict::shorten ? size / 2 : size, at);
}

ssize_t __wrap_pwrite(int fd, const void* buffer, size_t size, off_t at) {
    verdict v = decide("pwrite", name_of_fd(fd), size > 1 ? can::shorten : can::interrupt);
    if (v == verdict::fail) {
        errno = failure(ENOSPC);
        return -1;
    }
    return __real_pwrite(fd, buffer, v == verdict::shorten ? size / 2 : size, at);
}

// Offers only can::error, so an EINTR plan passes over it and errno needs no failure().
off_t __wrap_lseek(int fd, off_t at, int whence) {
    if (decide("lseek", name_of_fd(fd), can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_lseek(fd, at, whence);
}

int __wrap_fstat(int fd, struct stat* info) {
    if (decide("fstat", name_of_fd(fd), can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_fstat(fd, info);
}

int __wrap_stat(const char* path, struct stat* info) {
    if (decide("stat", path, can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_stat(path, info);
}

int __wrap_lstat(const char* path, struct stat* info) {
    if (decide("lstat", path, can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_lstat(path, info);
}

int __wrap_fstatat(int dir, const char* path, struct stat* info, int flags) {
    if (decide("fstatat", at_path(dir, path), can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_fstatat(dir, path, info, flags);
}

int __wrap_ftruncate(int fd, off_t length) {
    if (decide("ftruncate", name_of_fd(fd), can::interrupt) == verdict::fail) {
        errno = failure(EIO);
        return -1;
    }
    return __real_ftruncate(fd, length);
}

int __wrap_fsync(int fd) {
    if (decide("fsync", name_of_fd(fd), can::interrupt) == verdict::fail) {
        errno = failure(EIO);
        return -1;
    }
    return __real_fsync(fd);
}

int __wrap_fdatasync(int fd) {
    if (decide("fdatasync", name_of_fd(fd), can::interrupt) == verdict::fail) {
        errno = failure(EIO);
        return -1;
    }
    return __real_fdatasync(fd);
}

int __wrap_rename(const char* from, const char* to) {
    if (decide("rename", std::string(from) + ", " + to, can::error) == verdict::fail) {
        errno = ENOSPC;
        return -1;
    }
    return __real_rename(from, to);
}

int __wrap_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    // Both names go into one entry, each resolved against its own directory.
    if (decide("renameat", at_path(from_dir, from) + ", " + at_path(to_dir, to), can::error) ==
        verdict::fail) {
        errno = ENOSPC;
        return -1;
    }
    return __real_renameat(from_dir, from, to_dir, to);
}

int __wrap_unlink(const char* path) {
    if (decide("unlink", path, can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_unlink(path);
}

int __wrap_unlinkat(int dir, const char* path, int flags) {
    if (decide("unlinkat", at_path(dir, path), can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_unlinkat(dir, path, flags);
}

int __wrap_mkdir(const char* path, mode_t mode) {
    if (decide("mkdir", path, can::error) == verdict::fail) {
        errno = ENOSPC;
        return -1;
    }
    return __real_mkdir(path, mode);
}

int __wrap_mkdirat(int dir, const char* path, mode_t mode) {
    if (decide("mkdirat", at_path(dir, path), can::error) == verdict::fail) {
        errno = ENOSPC;
        return -1;
    }
    return __real_mkdirat(dir, path, mode);
}

int __wrap_rmdir(const char* path) {
    if (decide("rmdir", path, can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_rmdir(path);
}

int __wrap_link(const char* from, const char* to) {
    if (decide("link", std::string(from) + ", " + to, can::error) == verdict::fail) {
        errno = ENOSPC;
        return -1;
    }
    return __real_link(from, to);
}

int __wrap_fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    // The record holds the descriptor but not the command, so different fcntl commands on one file
    // look alike in the list.
    if (decide("fcntl", name_of_fd(fd), can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_fcntl(fd, command, argument);
}

int __wrap_mkostemp(char* name_template, int flags) {
    // Recorded with the template as the caller passed it. The real call then fills in the name, so
    // remember below stores the file's actual path.
    if (decide("mkostemp", name_template, can::interrupt) == verdict::fail) {
        errno = failure(ENOSPC);
        return -1;
    }
    int fd = __real_mkostemp(name_template, flags);
    remember(fd, name_template);
    return fd;
}

int __wrap_fchmod(int fd, mode_t mode) {
    if (decide("fchmod", name_of_fd(fd), can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_fchmod(fd, mode);
}

int __wrap_flock(int fd, int operation) {
    if (decide("flock", name_of_fd(fd), can::interrupt) == verdict::fail) {
        errno = failure(ENOLCK);
        return -1;
    }
    return __real_flock(fd, operation);
}

char* __wrap_realpath(const char* path, char* resolved) {
    if (decide("realpath", path, can::error) == verdict::fail) {
        errno = EIO;
        return nullptr;
    }
    return __real_realpath(path, resolved);
}

DIR* __wrap_opendir(const char* path) {
    if (decide("opendir", path, can::interrupt) == verdict::fail) {
        errno = failure(EMFILE);
        return nullptr;
    }
    return __real_opendir(path);
}

DIR* __wrap_fdopendir(int fd) {
    if (decide("fdopendir", name_of_fd(fd), can::error) == verdict::fail) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_fdopendir(fd);
}

struct dirent* __wrap_readdir(DIR* listing) {
    // A stream is not traced back to its path, so its entries all read "a directory".
    if (decide("readdir", "a directory", can::error) == verdict::fail) {
        // readdir also returns null at the end of a listing; only errno tells a caller that this
        // null is an error.
        errno = EIO;
        return nullptr;
    }
    return __real_readdir(listing);
}

int __wrap_closedir(DIR* listing) {
    // As with close, the stream is released even when failure is reported.
    verdict v = decide("closedir", "a directory", can::error);
    int result = __real_closedir(listing);
    if (v == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return result;
}

FILE* __wrap_fopen(const char* path, const char* mode) {
    // Modes that begin with 'r', "r+" among them, need an existing file and so fail as a plain
    // open does.
    bool creates = mode[0] == 'w' || mode[0] == 'a';
    if (decide("fopen", path, can::interrupt) == verdict::fail) {
        errno = failure(creates ? ENOSPC : EMFILE);
        return nullptr;
    }
    FILE* f = __real_fopen(path, mode);
    // Calls on the stream look up their name by its descriptor, so the path is stored under
    // fileno.
    if (f) remember(fileno(f), path);
    return f;
}

FILE* __wrap_fdopen(int fd, const char* mode) {
    // On an injected failure the real call is not made, so the descriptor stays open and still
    // belongs to the caller. On success the stream keeps the same descriptor, and with it the
    // remembered name.
    if (decide("fdopen", name_of_fd(fd), can::error) == verdict::fail) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_fdopen(fd, mode);
}

// A failed fclose still closes.
int __wrap_fclose(FILE* f) {
    // The name has to be looked up first, since f is invalid once the real fclose has run.
    verdict v = decide("fclose", name_of_fd(fileno(f)), can::interrupt);
    int result = __real_fclose(f);
    if (v == verdict::fail) {
        errno = failure(EIO);
        return EOF;
    }
    return result;
}

size_t __wrap_fread(void* buffer, size_t size, size_t n, FILE* f) {
    if (decide("fread", name_of_fd(fileno(f)), can::interrupt) == verdict::fail) {
        errno = failure(EIO);
        return 0;
    }
    return __real_fread(buffer, size, n, f);
}

size_t __wrap_fwrite(const void* buffer, size_t size, size_t n, FILE* f) {
    // The unit here is the item, not the byte: 10 items of 4 bytes are cut to 5 items, while one
    // item of 100 bytes cannot be shortened.
    verdict v = decide("fwrite", name_of_fd(fileno(f)), n > 1 ? can::shorten : can::interrupt);
    if (v == verdict::fail) {
        errno = failure(ENOSPC);
        return 0;
    }
    return __real_fwrite(buffer, size, v == verdict::shorten ? n / 2 : n, f);
}

int __wrap_fflush(FILE* f) {
    // A null stream asks to flush every open output stream and has no descriptor to name, so it
    // goes straight through uncounted.
    if (f != nullptr && decide("fflush", name_of_fd(fileno(f)), can::interrupt) == verdict::fail) {
        errno = failure(ENOSPC);
        return EOF;
    }
    return __real_fflush(f);
}

int __wrap_fseek(FILE* f, long at, int whence) {
    if (decide("fseek", name_of_fd(fileno(f)), can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_fseek(f, at, whence);
}

long __wrap_ftell(FILE* f) {
    // -1 is what ftell itself returns on an error, so callers need no special case for the
    // injected one.
    if (decide("ftell", name_of_fd(fileno(f)), can::error) == verdict::fail) {
        errno = EIO;
        return -1;
    }
    return __real_ftell(f);
}

}  // extern "C"

// FAULT_CALLS is expanded here and not in the header, so a test that prints the names needs no
// definition of it.
std::string fault_wrapped_names() {
    return FAULT_CALLS;
}
