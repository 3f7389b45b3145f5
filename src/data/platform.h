// The file system, the clock and the quit signals as the data layer and the commands use them:
// one implementation per platform (platform_posix.cpp, platform_win32.cpp), chosen at build time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Every call answers as the POSIX call it stands for: a descriptor, a count or 0, and -1 (or
// false) with errno set when it fails. Descriptors are ints on both platforms; on Windows they
// are the C runtime's, each over a handle that this file opened. Paths are UTF-8; Windows takes
// them as UTF-16 at each call. Names given with a folder's descriptor (the _at calls) never pass
// through a link in their last part.

// What stands at a path.
enum class file_kind : uint8_t { regular, directory, link, fifo, socket, device, other };

struct file_info {
    file_kind kind = file_kind::other;
    unsigned mode = 0;    // the permission bits (07777)
    long long size = 0;   // bytes, for a regular file
    uint64_t device = 0;  // with node, which file this is: the same pair is the same file
    uint64_t node = 0;
};

// How a file is opened: one of the three ways, and any of the rest.
enum open_flags : unsigned {
    OPEN_READ = 0,
    OPEN_WRITE = 1,
    OPEN_READ_WRITE = 2,
    OPEN_CREATE = 4,
    OPEN_EXCLUSIVE = 8,  // with OPEN_CREATE: fails when the name is there (a link too)
    OPEN_TRUNCATE = 16,
    OPEN_NO_FOLLOW = 32,  // fails (ELOOP) when the name is a link
    OPEN_DIRECTORY = 64,  // fails (ENOTDIR) unless it is a folder; read only
    OPEN_NONBLOCK = 128,  // a device or FIFO neither blocks the open nor becomes the terminal
};

int fs_open(const char* path, unsigned flags, unsigned mode = 0);
int fs_open_at(int dir, const char* name, unsigned flags, unsigned mode = 0);
int fs_close(int fd);

ssize_t fs_read(int fd, void* bytes, size_t size);
ssize_t fs_write(int fd, const void* bytes, size_t size);
// At an offset. On Windows these move the file's position; nothing here reads or writes at the
// position of a descriptor that was read or written at offsets.
ssize_t fs_read_at(int fd, void* bytes, size_t size, long long offset);
ssize_t fs_write_at(int fd, const void* bytes, size_t size, long long offset);
int fs_sync(int fd);  // a folder's too, for the names made or removed in it
int fs_truncate(int fd, long long length);
int fs_chmod(int fd, unsigned mode);  // Windows keeps only whether the owner may write

int fs_stat(const char* path, file_info& info);   // through a link
int fs_lstat(const char* path, file_info& info);  // the link itself
int fs_fstat(int fd, file_info& info);
int fs_stat_at(int dir, const char* name, file_info& info);  // the link itself

int fs_mkdir(const char* path, unsigned mode);
int fs_mkdir_at(int dir, const char* name, unsigned mode);
int fs_unlink(const char* path);
// A file, or with folder an empty folder.
int fs_unlink_at(int dir, const char* name, bool folder);
// Replaces what stands at to, as one step.
int fs_rename(const char* from, const char* to);
int fs_rename_at(int from_dir, const char* from, int to_dir, const char* to);

// The names in an open folder but "." and "..", in the system's order: false, with the error in
// failure, when it cannot be read to its end.
bool fs_names(int dir, std::vector<std::string>& names, int& failure);

// Locks an open folder or file against other processes: shared or exclusive, waiting for it or
// failing at once (EWOULDBLOCK). The lock goes with the descriptor's close.
enum class lock_kind : uint8_t { shared, exclusive };
int fs_lock(int fd, lock_kind kind, bool wait);

// A new file beside path, named path and six characters more, open for reading and writing with
// mode 0600; its name in made.
int fs_make_temp(const std::string& path, std::string& made);
// The path with every link resolved, absolute: false, with errno, when a part is missing.
bool fs_real_path(const char* path, std::string& real);
int fs_change_dir(const char* path);
// The current directory's full path, or "." when it cannot be told.
std::string fs_current_dir();

// Whether c separates the parts of a path: '/', and on Windows '\' too.
bool is_path_separator(char c);
// What joins a name to dir: '/', or on Windows '\' where dir holds one and no '/', so that a
// path is shown with the separator that the user typed.
char path_separator(const std::string& dir);

// The program's arguments, as UTF-8: argv itself on POSIX; on Windows, the UTF-16 command line
// (argv has lost what the code page lacks), and then standard output and error are made to
// pass their bytes as they are (no CR before LF) and the console to show them as UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

// The program's arguments as program_arguments takes them, for getopt: argc and argv are set to
// them, which live in the struct.
struct argument_list {
    std::vector<std::string> texts;
    std::vector<char*> pointers;  // into texts, then a null
};
inline void take_arguments(argument_list& list, int& argc, char**& argv) {
    list.texts = program_arguments(argc, argv);
    list.pointers.clear();
    for (std::string& text : list.texts) list.pointers.push_back(text.data());
    list.pointers.push_back(nullptr);
    argc = static_cast<int>(list.texts.size());
    argv = list.pointers.data();
}

// Whether the environment's locale name may tell the character set (a UTF-8 name is taken at
// its word, without the C library's tables): on POSIX. Windows' C runtime has its own names
// and code pages, and its locale is always set from the environment.
bool charset_from_locale_name();

// The time as UTC fields.
std::tm utc_time(std::time_t when);

// The quit signals of a transaction: SIGINT, SIGTERM and SIGHUP on POSIX (and the file-size
// limit's ignored, so that a write past it fails with EFBIG), Ctrl-C, Ctrl-Break and the closing
// of the console on Windows. Each calls note with its POSIX number while caught; release puts back
// what was there before.
constexpr int QUIT_HANGUP = 1;
constexpr int QUIT_INTERRUPT = 2;
constexpr int QUIT_TERMINATE = 15;
void quit_signals_catch(void (*note)(int number));
void quit_signals_release();

// A write past the file-size limit then fails with EFBIG, for the write path to put right and
// tell, rather than ending the program half way (Windows has no such signal).
void ignore_size_limit_signal();
