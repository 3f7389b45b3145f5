// The low-level file calls that the record writes and the transaction share.
#include "data/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

ssize_t read_at(int fd, unsigned char* bytes, size_t size, long offset) {
    for (;;) {
        ssize_t n = pread(fd, bytes, size, offset);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int write_at(int fd, const unsigned char* bytes, size_t size, long offset, size_t& written) {
    written = 0;
    while (written < size) {
        ssize_t n =
            pwrite(fd, bytes + written, size - written, offset + static_cast<long>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        written += static_cast<size_t>(n);
    }
    return 0;
}

int write_at(int fd, const unsigned char* bytes, size_t size, long offset) {
    size_t written = 0;
    return write_at(fd, bytes, size, offset, written);
}

io_result open_failure(const char* path, int error) {
    struct stat info {};
    if ((error == ENOENT || error == EEXIST) && lstat(path, &info) == 0 && S_ISLNK(info.st_mode))
        return {io_fault::broken_link, 0};
    return {io_fault::system, error};
}

io_result open_existing(const char* path, open_file& file) {
    struct stat looked {};
    if (stat(path, &looked) != 0) return open_failure(path, errno);
    if (!S_ISREG(looked.st_mode)) return {io_fault::not_regular, 0};
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return open_failure(path, errno);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        io_result result{S_ISREG(info.st_mode) ? io_fault::system : io_fault::not_regular, errno};
        close(fd);
        return result;
    }
    file = open_file{};
    file.fd = fd;
    file.length = static_cast<long>(info.st_size);
    file.dev = info.st_dev;
    file.ino = info.st_ino;
    file.mode = static_cast<unsigned>(info.st_mode & 07777);
    file.swapped = info.st_dev != looked.st_dev || info.st_ino != looked.st_ino;
    return {};
}

io_result create_new(const char* path, open_file& file, unsigned mode) {
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return open_failure(path, errno);
    file = open_file{};
    file.fd = fd;
    file.created = true;
    file.mode = mode;
    return {};
}

io_result check_absent(const char* path, bool& absent) {
    struct stat info {};
    absent = false;
    if (stat(path, &info) == 0)
        return S_ISREG(info.st_mode) ? io_result{} : io_result{io_fault::not_regular, 0};
    if (errno != ENOENT) return {io_fault::system, errno};
    io_result broken = open_failure(path, ENOENT);
    if (broken.fault == io_fault::broken_link) return broken;
    absent = true;
    return {};
}

size_t bytes_within(long offset, size_t size, long flength) {
    if (flength <= offset) return 0;
    return std::min(size, static_cast<size_t>(flength - offset));
}

int sync_fd(int fd) {
    while (fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int sync_dir(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = sync_fd(fd);
    if (error == EINVAL) error = 0;
    close(fd);
    return error;
}

std::string path_in(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string dir_part(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
