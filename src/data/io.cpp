// The low-level file calls that the record writes and the transaction share.
#include "data/io.h"

#include <algorithm>
#include <cerrno>

#include "data/platform.h"

// Only an interrupted call is repeated. A short count goes back as it is, so callers compare it
// with the size they asked for to notice a file that ended early.
ssize_t read_at(int fd, unsigned char* bytes, size_t size, int64_t offset) {
    for (;;) {
        ssize_t n = fs_read_at(fd, bytes, size, offset);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int write_at(int fd, const unsigned char* bytes, size_t size, int64_t offset, size_t& written) {
    written = 0;
    // Each round resumes where the last one stopped: if 60 of 100 bytes went, the next call writes
    // 40 at offset + 60.
    while (written < size) {
        ssize_t n = fs_write_at(fd, bytes + written, size - written,
                                offset + static_cast<int64_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes nothing sets no error and would keep this loop going forever, so it
        // counts as an I/O error.
        if (n == 0) return EIO;
        written += static_cast<size_t>(n);
    }
    return 0;
}

int write_at(int fd, const unsigned char* bytes, size_t size, int64_t offset) {
    size_t written = 0;
    return write_at(fd, bytes, size, offset, written);
}

io_result open_failure(const char* path, int error) {
    file_info info;
    // Opening through a dangling link gives ENOENT, and an exclusive create that meets a link
    // gives EEXIST; fs_lstat looks at the link itself instead of following it.
    if ((error == ENOENT || error == EEXIST) && fs_lstat(path, info) == 0 &&
        info.kind == file_kind::link)
        return {io_fault::broken_link, 0};
    return {io_fault::system, error};
}

io_result open_existing(const char* path, open_file& file) {
    file_info looked;
    if (fs_stat(path, looked) != 0) return open_failure(path, errno);
    if (looked.kind != file_kind::regular) return {io_fault::not_regular, 0};
    // Non-blocking, so that a FIFO put at the path since the look above cannot hang the open.
    int fd = fs_open(path, OPEN_READ_WRITE | OPEN_NONBLOCK);
    if (fd < 0) return open_failure(path, errno);
    file_info info;
    // The descriptor is checked again because the path may have come to name something else
    // between the two calls.
    if (fs_fstat(fd, info) != 0 || info.kind != file_kind::regular) {
        io_result result{info.kind == file_kind::regular ? io_fault::system : io_fault::not_regular,
                         errno};
        fs_close(fd);
        return result;
    }
    // The caller's struct is filled only on success, and the caller then owns the descriptor;
    // after a failure check_all still finds fd below 0.
    file = open_file{};
    file.fd = fd;
    file.length = info.size;
    file.dev = info.device;
    file.ino = info.node;
    file.mode = info.mode;
    file.swapped = info.device != looked.device || info.node != looked.node;
    return {};
}

io_result create_new(const char* path, open_file& file, unsigned mode) {
    int fd = fs_open(path, OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE | OPEN_NONBLOCK, mode);
    if (fd < 0) return open_failure(path, errno);
    file = open_file{};
    file.fd = fd;
    file.created = true;
    file.mode = mode;
    return {};
}

io_result check_absent(const char* path, bool& absent) {
    file_info info;
    absent = false;
    if (fs_stat(path, info) == 0)
        return info.kind == file_kind::regular ? io_result{} : io_result{io_fault::not_regular, 0};
    if (errno != ENOENT) return {io_fault::system, errno};
    // fs_stat follows links, so its ENOENT may also mean a link whose target is missing; that name
    // is taken, not absent.
    io_result broken = open_failure(path, ENOENT);
    if (broken.fault == io_fault::broken_link) return broken;
    absent = true;
    return {};
}

size_t bytes_within(int64_t offset, size_t size, int64_t flength) {
    // This keeps the subtraction below positive before its cast to an unsigned type. With offset
    // 90, size 20 and length 100, 10 bytes lie within.
    if (flength <= offset) return 0;
    return std::min(size, static_cast<size_t>(flength - offset));
}

int sync_fd(int fd) {
    while (fs_sync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int sync_dir(const std::string& path) {
    int fd = fs_open(path.c_str(), OPEN_DIRECTORY);
    if (fd < 0) return errno;
    int error = sync_fd(fd);
    if (error == EINVAL) error = 0;
    fs_close(fd);
    return error;
}

std::string path_in(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char separator = path_separator(dir);
    std::string joined = dir;
    if (!is_path_separator(dir.back())) joined += separator;
    // The name's own parts ("team/team1.tm") take the directory's separator too.
    for (char c : name) joined += c == '/' ? separator : c;
    return joined;
}

std::string dir_part(const std::string& path) {
    size_t slash = path.find_last_of(is_path_separator('\\') ? "/\\" : "/");
    if (slash == std::string::npos) return ".";
    // A file directly under the root keeps "/" as its directory, where the general case would give
    // an empty string.
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}
