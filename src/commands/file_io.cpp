// Whole-file reading and writing with plain system calls.
#include "commands/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "data/io.h"
#include "data/platform.h"

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

// Closes a descriptor that was only read, whose close cannot lose data.
void close_quietly(int fd) {
    int saved = errno;
    fs_close(fd);
    errno = saved;
}

// The file a path names, through any symbolic links, so that a link stays a link. A path that
// names nothing yet stays as it is.
std::string target_of(const std::string& path) {
    file_info info;
    if (fs_lstat(path.c_str(), info) != 0 || info.kind != file_kind::link) return path;
    std::string target;
    return fs_real_path(path.c_str(), target) ? target : path;
}

}  // namespace

read_result read_whole_file(const std::string& path, std::vector<unsigned char>& bytes,
                            std::string& error) {
    bytes.clear();
    // Whatever is not a regular file is refused before it is opened: opening a device can have
    // effects of its own, and a FIFO could hold the program up.
    file_info info;
    if (fs_stat(path.c_str(), info) != 0) {
        if (errno != ENOENT) {
            error = reason(errno);
            return read_result::failed;
        }
        if (fs_lstat(path.c_str(), info) == 0) {
            error = "the file is a broken link";
            return read_result::failed;
        }
        return read_result::absent;
    }
    if (info.kind != file_kind::regular) {
        error = info.kind == file_kind::directory ? "is a directory" : "not a regular file";
        return read_result::failed;
    }
    int fd = fs_open(path.c_str(), OPEN_NONBLOCK);
    if (fd < 0) {
        error = reason(errno);
        return read_result::failed;
    }
    // The file opened must be the one looked at: another program may have put something else
    // in its place meanwhile.
    file_info opened;
    if (fs_fstat(fd, opened) != 0 || opened.kind != file_kind::regular ||
        opened.node != info.node || opened.device != info.device) {
        error = opened.kind == file_kind::regular ? "it was replaced while it was read"
                                                  : "not a regular file";
        close_quietly(fd);
        return read_result::failed;
    }
    unsigned char buffer[65536];
    for (;;) {
        ssize_t got = fs_read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = reason(errno);
            close_quietly(fd);
            return read_result::failed;
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close_quietly(fd);
    return read_result::done;
}

bool read_all(int fd, std::string& text, std::string& error) {
    char buffer[65536];
    for (;;) {
        ssize_t got = fs_read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = reason(errno);
            return false;
        }
        if (got == 0) return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

bool write_all(int fd, std::string_view data, std::string& error) {
    while (!data.empty()) {
        ssize_t put = fs_write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            error = reason(errno);
            return false;
        }
        if (put == 0) {
            error = reason(EIO);
            return false;
        }
        data.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

bool replace_file(const std::string& path, const std::vector<unsigned char>& bytes,
                  std::string& error, unsigned mode) {
    std::string target = target_of(path);
    file_info info;
    if (fs_stat(target.c_str(), info) == 0) {
        if (info.kind != file_kind::regular) {
            error = "not a regular file";
            return false;
        }
        mode = info.mode;
    }
    std::string dir = dir_part(target);
    std::string temp;
    int fd = fs_make_temp(target + ".crease-", temp);
    if (fd < 0) {
        error = "cannot create a temporary file in " + dir + ": " + reason(errno);
        return false;
    }
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    bool ok = true;
    if (fs_chmod(fd, mode) != 0) {
        error = reason(errno);
        ok = false;
    }
    ok = ok && write_all(fd, data, error);
    if (ok && fs_sync(fd) != 0) {
        error = reason(errno);
        ok = false;
    }
    if (fs_close(fd) != 0 && ok) {
        error = reason(errno);
        ok = false;
    }
    if (ok && fs_rename(temp.c_str(), target.c_str()) != 0) {
        error = reason(errno);
        ok = false;
    }
    if (!ok) {
        fs_unlink(temp.c_str());
        return false;
    }
    if (int failed = sync_dir(dir)) {
        error = "cannot sync the directory " + dir + ": " + reason(failed);
        return false;
    }
    return true;
}
