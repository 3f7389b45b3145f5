// The platform's calls on Windows, over the Win32 file API: paths as UTF-16, the system's errors
// as errno values, folders held open as handles (with their paths, for the _at calls), and a
// folder's lock made of share modes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "data/platform.h"

namespace {

// Several system errors share one errno value, and whatever is not listed becomes EIO. A sharing
// or lock violation becomes EWOULDBLOCK, which is what fs_lock must answer when it does not wait.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY: return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_PARAMETER: return EINVAL;
        default: return EIO;
    }
}

int failed(int error) {
    errno = error;
    return -1;
}

// Must come straight after the call that failed: another Win32 call in between, even CloseHandle,
// may replace the thread's last error.
int failed_now() {
    return failed(errno_of(GetLastError()));
}

// The length -1 makes the system count the ending null too: "ab" gives a size of 3, and the resize
// cuts the string back to 2. Text that cannot be converted gives an empty string. narrow does the
// same the other way.
std::wstring wide(const char* text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 0) return {};
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

std::string narrow(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

// The folders held open: their paths, for the names given beside them, and the second handle
// that holds a lock on one.
struct open_folder {
    std::wstring path;
    // Owned by the entry: fs_lock and fs_close close it. INVALID_HANDLE_VALUE means that no lock
    // is held.
    HANDLE lock = INVALID_HANDLE_VALUE;
};
// Keyed by descriptor. Being in this map is what makes a descriptor a folder for the _at calls,
// fs_names, fs_sync and fs_lock. open_path adds the entries and fs_close takes them out, so a
// folder's descriptor must be closed through fs_close.
std::map<int, open_folder> folders;

// With the right to delete shared as well, an open file or folder can still be renamed or removed,
// as on POSIX.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The path of name inside the open folder dir; false, with errno, when dir is not one.
bool path_at(int dir, const char* name, std::wstring& path) {
    auto found = folders.find(dir);
    if (found == folders.end()) {
        errno = EBADF;
        return false;
    }
    path = found->second.path;
    std::wstring part = wide(name);
    // "." is the folder itself, so its path is used without a further part.
    if (part == L".") return true;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += part;
    return true;
}

void fill(const BY_HANDLE_FILE_INFORMATION& from, file_info& info) {
    DWORD attributes = from.dwFileAttributes;
    // Tested before the folder bit, because a link to a folder carries both attributes. The bit
    // shows here only when the handle was opened on the link itself, or when what the link led to
    // is a reparse point too.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        info.kind = file_kind::link;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = file_kind::directory;
    } else {
        info.kind = file_kind::regular;
    }
    // Windows has no permission bits to read, so these are made up from the kind and the read-only
    // attribute: 0777 for a folder, otherwise 0444 or 0666.
    info.mode = info.kind == file_kind::directory        ? 0777
                : (attributes & FILE_ATTRIBUTE_READONLY) ? 0444
                                                         : 0666;
    // The high half is widened to 64 bits before the shift, which would otherwise lose it. A high
    // half of 1 and a low half of 5 give 4294967301.
    info.size = static_cast<long long>((static_cast<uint64_t>(from.nFileSizeHigh) << 32) |
                                       from.nFileSizeLow);
    info.device = from.dwVolumeSerialNumber;
    info.node = (static_cast<uint64_t>(from.nFileIndexHigh) << 32) | from.nFileIndexLow;
}

// Consoles and pipes are told apart first, since GetFileInformationByHandle serves only files and
// folders. For them only kind is filled in, and the other fields keep their zeros.
int info_of(HANDLE handle, file_info& info) {
    info = file_info{};
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR) {
        info.kind = file_kind::device;
        return 0;
    }
    if (type == FILE_TYPE_PIPE) {
        info.kind = file_kind::fifo;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION from{};
    if (!GetFileInformationByHandle(handle, &from)) return failed_now();
    fill(from, info);
    return 0;
}

int stat_path(const std::wstring& path, bool follow, file_info& info) {
    // Asking only for attributes keeps this open out of the share checks, so it works while
    // fs_lock holds a folder. Without backup semantics, CreateFileW would not open a folder at
    // all.
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS |
                        (follow ? 0 : static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT)),
                    nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed_now();
    // info_of has already set errno when it fails, and CloseHandle touches only the system's last
    // error, so the result can be returned after the close.
    int result = info_of(handle, info);
    CloseHandle(handle);
    return result;
}

// A descriptor over the handle; the handle is closed when none can be made.
int descriptor(HANDLE handle) {
    // On success the descriptor owns the handle, and _close closes both. Callers must not close
    // the handle themselves after this, whether it succeeds or fails.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return failed(EMFILE);
    }
    return fd;
}

// Opens first and then looks at what was opened, through the handle itself, so that the kind
// checked is that of the very file the caller gets. Folders are entered in the folders map on the
// way out.
int open_path(const std::wstring& path, unsigned flags, unsigned mode) {
    bool no_follow = (flags & OPEN_NO_FOLLOW) != 0;
    DWORD follow_flag = no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    if (flags & OPEN_DIRECTORY) {
        HANDLE handle =
            CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, SHARE_ALL,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | follow_flag, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return failed_now();
        file_info info;
        // The first match wins. errno is read here, before the handle is closed. With no_follow a
        // link to a folder gives ELOOP; without it the handle is already on the folder, and only
        // something else gives ENOTDIR.
        int error = info_of(handle, info) != 0                  ? errno
                    : info.kind == file_kind::link && no_follow ? ELOOP
                    : info.kind != file_kind::directory         ? ENOTDIR
                                                                : 0;
        if (error != 0) {
            CloseHandle(handle);
            return failed(error);
        }
        int fd = descriptor(handle);
        if (fd >= 0) folders[fd] = open_folder{path};
        return fd;
    }
    DWORD access = (flags & OPEN_READ_WRITE) ? GENERIC_READ | GENERIC_WRITE
                   : (flags & OPEN_WRITE)    ? GENERIC_WRITE
                                             : GENERIC_READ;
    bool create = (flags & OPEN_CREATE) != 0;
    // The order matters where flags are combined: create, exclusive and truncate together give
    // CREATE_NEW, which fails on an existing name and so never empties a file. Exclusive without
    // create has no effect. TRUNCATE_EXISTING needs write access.
    DWORD disposition = create && (flags & OPEN_EXCLUSIVE)  ? CREATE_NEW
                        : create && (flags & OPEN_TRUNCATE) ? CREATE_ALWAYS
                        : create                            ? OPEN_ALWAYS
                        : (flags & OPEN_TRUNCATE)           ? TRUNCATE_EXISTING
                                                            : OPEN_EXISTING;
    // Of the mode only the owner's write bit counts, and only for a file being made: 0600 gives a
    // normal file, 0400 a read-only one. The handle that creates a read-only file can still write
    // to it.
    DWORD attributes =
        create && (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    // Backup semantics lets a folder be opened too, to be refused as POSIX refuses it.
    HANDLE handle = CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, disposition,
                                attributes | FILE_FLAG_BACKUP_SEMANTICS | follow_flag, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed_now();
    file_info info;
    // A folder may be opened for reading, as on POSIX, but any way of writing is refused with
    // EISDIR.
    int error = info_of(handle, info) != 0                                      ? errno
                : info.kind == file_kind::link && no_follow                     ? ELOOP
                : info.kind == file_kind::directory && (access & GENERIC_WRITE) ? EISDIR
                                                                                : 0;
    if (error != 0) {
        CloseHandle(handle);
        return failed(error);
    }
    // A folder opened without OPEN_DIRECTORY is entered in the map as well, so that it works with
    // the _at calls too.
    if (info.kind == file_kind::directory) {
        int fd = descriptor(handle);
        if (fd >= 0) folders[fd] = open_folder{path};
        return fd;
    }
    return descriptor(handle);
}

// ReadFile and WriteFile take a 32-bit count, and a plain cast would turn a size of 0x100000000
// into 0. Larger requests are cut to 0x40000000 bytes, so callers must be ready for a short count.
DWORD chunk(size_t size) {
    return size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
}

// Splits the offset into the two halves that the system takes: 0x123456789 gives Offset 0x23456789
// and OffsetHigh 1.
OVERLAPPED at_offset(long long offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
    place.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return place;
}

// With place null the read starts at the file's position, otherwise at place. The handles that
// open_path makes are not overlapped ones, so the call returns only when the read is done.
ssize_t read_with(int fd, void* bytes, size_t size, OVERLAPPED* place) {
    DWORD got = 0;
    if (!ReadFile(handle_of(fd), bytes, chunk(size), &got, place)) {
        DWORD error = GetLastError();
        // Reading at an offset past the end, or from a pipe whose writer has closed, is an error
        // to Windows, but the end of the data (0) to a POSIX caller.
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        return failed(errno_of(error));
    }
    return static_cast<ssize_t>(got);
}

ssize_t write_with(int fd, const void* bytes, size_t size, OVERLAPPED* place) {
    DWORD put = 0;
    if (!WriteFile(handle_of(fd), bytes, chunk(size), &put, place)) return failed_now();
    return static_cast<ssize_t>(put);
}

}  // namespace

int fs_open(const char* path, unsigned flags, unsigned mode) {
    return open_path(wide(path), flags, mode);
}

int fs_open_at(int dir, const char* name, unsigned flags, unsigned mode) {
    std::wstring path;
    if (!path_at(dir, name, path)) return -1;
    return open_path(path, flags, mode);
}

int fs_close(int fd) {
    auto found = folders.find(fd);
    // The entry goes before the descriptor does: the C runtime hands the number out again, and a
    // file that got it would otherwise be taken for this folder. The lock's handle is a separate
    // one, which _close does not know of.
    if (found != folders.end()) {
        if (found->second.lock != INVALID_HANDLE_VALUE) CloseHandle(found->second.lock);
        folders.erase(found);
    }
    return _close(fd);
}

ssize_t fs_read(int fd, void* bytes, size_t size) {
    return read_with(fd, bytes, size, nullptr);
}

ssize_t fs_write(int fd, const void* bytes, size_t size) {
    return write_with(fd, bytes, size, nullptr);
}

ssize_t fs_read_at(int fd, void* bytes, size_t size, long long offset) {
    OVERLAPPED place = at_offset(offset);
    return read_with(fd, bytes, size, &place);
}

ssize_t fs_write_at(int fd, const void* bytes, size_t size, long long offset) {
    OVERLAPPED place = at_offset(offset);
    return write_with(fd, bytes, size, &place);
}

int fs_sync(int fd) {
    // A folder's names are in the file system's own journal: there is nothing to flush.
    if (folders.count(fd) != 0) return 0;
    // FlushFileBuffers needs a handle with write access, so a file to be synced must have been
    // opened for writing.
    return FlushFileBuffers(handle_of(fd)) ? 0 : failed_now();
}

int fs_truncate(int fd, long long length) {
    // Sets the end directly, where SetEndOfFile would cut at the file's position and need that
    // moved first.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end)
               ? 0
               : failed_now();
}

int fs_chmod(int fd, unsigned mode) {
    FILE_BASIC_INFO basic{};
    HANDLE handle = handle_of(fd);
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return failed_now();
    DWORD attributes = basic.FileAttributes;
    // Starts from the attributes that the file has, so that others, such as hidden, are kept.
    attributes = (mode & 0200) ? attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)
                               : attributes | FILE_ATTRIBUTE_READONLY;
    // Leaving here when nothing changes also lets the call succeed on a descriptor opened only for
    // reading, which has no right to write attributes.
    if (attributes == basic.FileAttributes) return 0;
    FILE_BASIC_INFO change{};  // times of 0 stay as they are
    change.FileAttributes = attributes;
    return SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) ? 0
                                                                                     : failed_now();
}

int fs_stat(const char* path, file_info& info) {
    return stat_path(wide(path), true, info);
}

int fs_lstat(const char* path, file_info& info) {
    return stat_path(wide(path), false, info);
}

int fs_fstat(int fd, file_info& info) {
    return info_of(handle_of(fd), info);
}

int fs_stat_at(int dir, const char* name, file_info& info) {
    std::wstring path;
    if (!path_at(dir, name, path)) return -1;
    return stat_path(path, false, info);
}

// The mode is not used: with no security descriptor given, the new folder takes its permissions
// from its parent.
int fs_mkdir(const char* path, unsigned) {
    return CreateDirectoryW(wide(path).c_str(), nullptr) ? 0 : failed_now();
}

int fs_mkdir_at(int dir, const char* name, unsigned) {
    std::wstring path;
    if (!path_at(dir, name, path)) return -1;
    return CreateDirectoryW(path.c_str(), nullptr) ? 0 : failed_now();
}

namespace {

// A read-only file goes as on POSIX, where only the folder's permissions count.
int unlink_path(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return 0;
    // Saved before GetFileAttributesW, which may replace it. DeleteFileW denies access both for a
    // folder and for a read-only file, and the attributes tell which it was.
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return failed(EISDIR);
        if ((attributes & FILE_ATTRIBUTE_READONLY) &&
            SetFileAttributesW(path.c_str(),
                               attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
            // Tried again without the read-only attribute. If the file still cannot be deleted,
            // its old attributes are put back and the error of this second try is the one told.
            if (DeleteFileW(path.c_str())) return 0;
            error = GetLastError();
            SetFileAttributesW(path.c_str(), attributes);
        }
    }
    return failed(errno_of(error));
}

}  // namespace

int fs_unlink(const char* path) {
    return unlink_path(wide(path));
}

int fs_unlink_at(int dir, const char* name, bool folder) {
    std::wstring path;
    if (!path_at(dir, name, path)) return -1;
    if (!folder) return unlink_path(path);
    // Removes only an empty folder; one with names in it gives ENOTEMPTY through errno_of.
    return RemoveDirectoryW(path.c_str()) ? 0 : failed_now();
}

int fs_rename(const char* from, const char* to) {
    // Without the flag that allows copying, a move to another volume fails (EXDEV) instead of
    // becoming a copy and a delete, which would not be one step. Write-through asks the system to
    // return only when the move is on the disk, and fs_sync adds nothing for a folder here.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : failed_now();
}

int fs_rename_at(int from_dir, const char* from, int to_dir, const char* to) {
    std::wstring from_path;
    std::wstring to_path;
    // Both folders are looked up before anything moves, so an unknown descriptor on either side
    // changes nothing.
    if (!path_at(from_dir, from, from_path) || !path_at(to_dir, to, to_path)) return -1;
    return MoveFileExW(from_path.c_str(), to_path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : failed_now();
}

// Read through a handle of its own, as POSIX reads through a descriptor of its own (Wine reads a
// handle's folder once, and a restart gives the same names again), which shares every right: a
// search (FindFirstFile) would open it sharing no deletion, and fail while an exclusive lock holds.
bool fs_names(int dir, std::vector<std::string>& names, int& failure) {
    names.clear();
    failure = 0;
    auto found = folders.find(dir);
    if (found == folders.end()) {
        failure = EBADF;
        return false;
    }
    HANDLE handle = CreateFileW(found->second.path.c_str(), FILE_LIST_DIRECTORY, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failure = errno_of(GetLastError());
        return false;
    }
    // Aligned to 8 because the entries laid over it hold 64-bit fields. Each call fills it with as
    // many whole entries as fit and goes on where the one before stopped.
    alignas(8) unsigned char buffer[16384];
    for (;;) {
        if (!GetFileInformationByHandleEx(handle, FileIdBothDirectoryInfo, buffer, sizeof buffer)) {
            DWORD error = GetLastError();
            // Running out of names is the normal end and leaves failure at 0. After any other
            // error names keeps what was read so far.
            if (error != ERROR_NO_MORE_FILES) failure = errno_of(error);
            break;
        }
        size_t at = 0;
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            // The name has no ending null and its length is in bytes: a length of 4 is two
            // characters.
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(narrow(name.c_str()));
            // The offset counts from this entry, not from the start of the buffer, and 0 marks the
            // last entry in it.
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    CloseHandle(handle);
    return failure == 0;
}

// A file is locked with LockFileEx. A folder cannot be, so its lock is a second handle whose
// share modes stand in: a shared lock denies others the right to delete the folder, which the
// exclusive one asks for (with the right to add files, which no other exclusive lock shares).
// Each asks for a right to the folder's data: a handle that asks only for its attributes takes
// no part in the sharing. Plain opens of the folder share everything, and never wait.
int fs_lock(int fd, lock_kind kind, bool wait) {
    auto found = folders.find(fd);
    if (found == folders.end()) {
        // A zeroed place means offset 0, and the greatest length in both halves covers the whole
        // file, however far it grows. With wait the call blocks inside the system and has no break
        // like the one that folders get below.
        OVERLAPPED place{};
        DWORD how = (kind == lock_kind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                    (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
        return LockFileEx(handle_of(fd), how, 0, MAXDWORD, MAXDWORD, &place) ? 0 : failed_now();
    }
    open_folder& folder = found->second;
    // The lock held before is given up first, since this descriptor's own second handle would
    // conflict with it when going from shared to exclusive. So a change of kind is not one step,
    // and a failure below leaves the folder unlocked.
    if (folder.lock != INVALID_HANDLE_VALUE) {
        CloseHandle(folder.lock);
        folder.lock = INVALID_HANDLE_VALUE;
    }
    DWORD access = kind == lock_kind::exclusive ? DELETE | FILE_ADD_FILE : FILE_LIST_DIRECTORY;
    // Sharing is checked both ways, the new handle's rights against the old one's share modes and
    // the reverse. A shared lock is therefore refused while an exclusive one holds, although the
    // exclusive one shares reading, because the shared one does not share the deletion right
    // already in use.
    DWORD share = kind == lock_kind::exclusive ? FILE_SHARE_READ | FILE_SHARE_DELETE
                                               : FILE_SHARE_READ | FILE_SHARE_WRITE;
    // With wait, a lock that stays taken is tried 11 times with 10 sleeps of 10 ms between, about
    // a tenth of a second, and then gives EINTR. A caller that wants to go on waiting must call
    // again.
    for (int tries = 0;; ++tries) {
        HANDLE lock = CreateFileW(folder.path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (lock != INVALID_HANDLE_VALUE) {
            folder.lock = lock;
            return 0;
        }
        DWORD error = GetLastError();
        // Only a conflict is worth waiting for. Any other error, such as a missing folder, is told
        // at once even with wait.
        if (error != ERROR_SHARING_VIOLATION || !wait) return failed(errno_of(error));
        // The wait breaks now and then, as a signal breaks flock, so that the caller can look
        // whether it should go on waiting.
        if (tries == 10) return failed(EINTR);
        Sleep(10);
    }
}

int fs_make_temp(const std::string& path, std::string& made) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The process id is mixed in so that two processes starting at the same tick do not begin with
    // the same seed.
    uint64_t seed = GetTickCount64() ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 20);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path;
        uint64_t value = seed + static_cast<uint64_t>(attempt) * 7919u;
        // Writes the value as six digits in base 36, lowest first: 37 gives b, b and then four
        // times a. What is left of the value after six digits is dropped.
        for (int i = 0; i < 6; ++i) {
            name += letters[value % 36];
            value /= 36;
        }
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // OPEN_EXCLUSIVE makes the check and the creation one step, so a name that another process
        // takes first shows as EEXIST and the next one is tried. Mode 0600 has the owner's write
        // bit, so the file is not made read-only.
        int fd =
            open_path(wide(name.c_str()), OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE, 0600);
        if (fd >= 0) {
            made = name;
            return fd;
        }
        // Another name would not help against other errors, such as a missing folder, so these end
        // the search with errno as open_path set it.
        if (errno != EEXIST) return -1;
    }
    return failed(EEXIST);
}

bool fs_real_path(const char* path, std::string& real) {
    // Opened without the reparse point flag, so the system follows the links and the handle stands
    // for the final target. Backup semantics lets that be a folder.
    HANDLE handle = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed_now();
        return false;
    }
    wchar_t buffer[32768];
    DWORD size = GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    // On success the size leaves out the ending null. A size of 32768 or more is the room that
    // would have been needed, and then the buffer holds no path.
    if (size == 0 || size >= 32768) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::wstring full(buffer, size);
    // The longer prefix is tested first, since it begins with the shorter one. \\?\UNC\host\share
    // loses 8 characters and becomes \\host\share; \\?\C:\a loses 4 and becomes C:\a.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        full = L"\\\\" + full.substr(8);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
        full = full.substr(4);
    }
    real = narrow(full.c_str());
    return true;
}

int fs_change_dir(const char* path) {
    return SetCurrentDirectoryW(wide(path).c_str()) ? 0 : failed_now();
}

std::string fs_current_dir() {
    wchar_t here[32768];
    DWORD size = GetCurrentDirectoryW(32768, here);
    // 0 is a failure, and a size that does not fit means that here was not filled; both give ".".
    return size > 0 && size < 32768 ? narrow(here) : ".";
}

bool is_path_separator(char c) {
    return c == '/' || c == '\\';
}

char path_separator(const std::string& dir) {
    // C:\a gives '\', while C:\a/b and a plain name such as a give '/'.
    return dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos ? '\\' : '/';
}

namespace {

// Kept outside the function because an atexit handler takes no arguments. 0 means that there was
// no console to ask.
UINT console_output_page = 0;

void restore_output_page() {
    if (console_output_page != 0) SetConsoleOutputCP(console_output_page);
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide_arguments == nullptr) {
        // When the command line cannot be split, the C runtime's own arguments are used as they
        // are.
        arguments.assign(argv, argv + argc);
    } else {
        for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide_arguments[i]));
        // The pointers and the texts are one block, so this single call frees them all, and the
        // arguments must have been copied by then.
        LocalFree(wide_arguments);
    }
    // Takes effect from here on, so this function must run before anything is written to either
    // stream.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    console_output_page = GetConsoleOutputCP();
    // The code page belongs to the console and would outlast the program, so the old one is put
    // back at exit, but only if it was really changed.
    if (console_output_page != 0 && SetConsoleOutputCP(CP_UTF8)) std::atexit(restore_output_page);
    return arguments;
}

bool charset_from_locale_name() {
    return false;
}

std::tm utc_time(std::time_t when) {
    std::tm utc{};
    gmtime_s(&utc, &when);
    return utc;
}

namespace {

void (*quit_note)(int) = nullptr;
// Written by the thread that runs the transaction and read by the one that runs on_control.
// Clearing it both turns the handler off and ends its wait.
std::atomic<bool> catching{false};

// Runs on a thread of its own. Closing the console ends the process once this returns, so that
// one waits (as long as the system lets it) for the transaction to put its files back.
BOOL WINAPI on_control(DWORD event) {
    // FALSE passes the event on to the next handler, in the end the system's own, which ends the
    // process.
    if (!catching.load()) return FALSE;
    int number = event == CTRL_CLOSE_EVENT                                    ? QUIT_HANGUP
                 : event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT ? QUIT_TERMINATE
                                                                              : QUIT_INTERRUPT;
    // Called on the handler's thread while the rest of the program goes on running, so note must
    // cope with being called beside it.
    if (quit_note != nullptr) quit_note(number);
    if (number == QUIT_HANGUP) {
        // At most 450 sleeps of 10 ms, about 4.5 seconds. It ends sooner once quit_signals_release
        // clears catching.
        for (int i = 0; i < 450 && catching.load(); ++i) Sleep(10);
    }
    return TRUE;
}

}  // namespace

void quit_signals_catch(void (*note)(int number)) {
    // Set before catching, so that a handler which sees catching true also sees this note.
    quit_note = note;
    catching.store(true);
    SetConsoleCtrlHandler(on_control, TRUE);
}

void quit_signals_release() {
    // Cleared first, which lets an on_control that waits on a closing console return. quit_note
    // keeps its value, but a handler that starts after this no longer reaches it.
    catching.store(false);
    SetConsoleCtrlHandler(on_control, FALSE);
}

void ignore_size_limit_signal() {}
