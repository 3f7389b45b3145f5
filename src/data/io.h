// The low-level file calls that the record writes and the transaction share: positioned reads
// and writes, and opening a game file only when it is a regular one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Why a file could not be opened as a game file.
enum class io_fault : uint8_t {
    none,
    not_regular,  // a directory, device, FIFO or socket stands where the file should be
    broken_link,  // a symbolic link to nothing
    system,       // a system call failed: error tells why
};

struct io_result {
    io_fault fault = io_fault::none;
    int error = 0;
};

// A data file opened for a write, and its length then.
struct open_file {
    int fd = -1;
    int64_t length = 0;
    bool created = false;
    uint64_t dev = 0;  // the file opened (fstat)
    uint64_t ino = 0;
    unsigned mode = 0;  // its permission bits
    // The path named another file when it was looked at (stat) than when it was opened: another
    // program put a file in its place meanwhile.
    bool swapped = false;
};

// One positioned read of size bytes; the count read, or -1. Retried when a signal breaks in.
ssize_t read_at(int fd, unsigned char* bytes, size_t size, int64_t offset);

// Writes all the bytes at offset: one positioned write, and more only after a short one, whose
// failure gives the error number that the short write had none of. 0, or the error; written
// tells how many bytes went.
int write_at(int fd, const unsigned char* bytes, size_t size, int64_t offset, size_t& written);
int write_at(int fd, const unsigned char* bytes, size_t size, int64_t offset);

// Why a path could not be opened, in the file's own terms: a broken link is not "missing".
io_result open_failure(const char* path, int error);

// Opens an existing data file for reading and writing. Whatever is not a regular file is
// refused before it is opened: opening a device can have effects of its own.
io_result open_existing(const char* path, open_file& file);

// Creates a data file that must not exist yet, with mode (the umask applies).
io_result create_new(const char* path, open_file& file, unsigned mode = 0666);

// Whether the path names nothing at all (not even a broken link): 0, or why not.
io_result check_absent(const char* path, bool& absent);

// How many of the bytes from offset on lie within a file of the given length.
size_t bytes_within(int64_t offset, size_t size, int64_t flength);

// fsync, retried when a signal breaks in: 0, or the error.
int sync_fd(int fd);

// Syncs a directory, so that a name just made or removed in it lasts: 0, or the error. A file
// system that cannot sync directories (EINVAL) counts as synced.
int sync_dir(const std::string& path);

// A name inside a directory as a path: "stat.qvd" when dir is "", "DIR/stat.qvd" otherwise.
std::string path_in(const std::string& dir, const std::string& name);

// The directory part of a path ("." for a bare name).
std::string dir_part(const std::string& path);
