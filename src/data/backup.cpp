// Backups of the game's files before a run's first write to each: copies and a manifest in a
// folder of the run's own, pruning to the newest runs, and reading the runs back, all relative
// to folder descriptors and never through a link.
#include "data/backup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "data/io.h"
#include "data/platform.h"

namespace {

constexpr const char* MANIFEST_V1 = "crease-backup 1";
constexpr const char* MANIFEST_V2 = "crease-backup 2";
constexpr const char* MANIFEST_BESIDE = "MANIFEST.new";
// A run's tree is the run folder and its copies' folders: deeper than this, it is none of ours.
constexpr int TREE_DEPTH = 4;
constexpr int DIR_FLAGS = OPEN_DIRECTORY | OPEN_NO_FOLLOW;

const char* maker_name(backup_maker by) {
    switch (by) {
        case backup_maker::import: return "import";
        case backup_maker::restore: return "restore";
        default: return "editor";
    }
}

std::string relative(const std::string& path) {
    std::string rest = path;
    while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
    return rest;
}

// The parts of a path inside the game directory, or none when it is not one: empty, absolute,
// with an empty part, "." or "..", or a NUL byte.
std::vector<std::string> parts_of(const std::string& path) {
    std::vector<std::string> parts;
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) return {};
    size_t at = 0;
    for (;;) {
        size_t slash = path.find('/', at);
        std::string part = path.substr(at, slash == std::string::npos ? slash : slash - at);
        if (part.empty() || part == "." || part == "..") return {};
        parts.push_back(part);
        if (slash == std::string::npos) return parts;
        at = slash + 1;
    }
}

std::string run_path(const std::string& game_dir, const std::string& run) {
    return path_in(game_dir, std::string(BACKUP_DIR) + "/" + run);
}

void close_fd(int& fd) {
    if (fd >= 0) fs_close(fd);
    fd = -1;
}

// YYYYMMDD-HHMMSS, with an optional -NNNN: the names this module makes, and the only ones that
// pruning removes.
bool is_run_name(const char* name) {
    size_t length = std::strlen(name);
    if (length != 15 && length != 20) return false;
    for (size_t i = 0; i < length; ++i) {
        bool dash = i == 8 || i == 15;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    }
    return true;
}

backup_result fault_of(backup_fault fault, int error, const std::string& path) {
    backup_result result;
    result.fault = fault;
    result.error = error;
    result.path = path;
    return result;
}

// What stood in the way of a folder that would not open: nothing told, a link or no folder.
enum class in_way : uint8_t { untold, link, not_folder };

// Opens the folder name inside the folder at, never through a link; with make, makes it first
// when it is not there. On failure: the error number, and whether a link or something other
// than a folder stands there.
int open_folder(int at, const char* name, bool make, int& fd, in_way& found) {
    found = in_way::untold;
    fd = fs_open_at(at, name, DIR_FLAGS);
    if (fd < 0 && errno == ENOENT && make) {
        if (fs_mkdir_at(at, name, 0700) != 0 && errno != EEXIST) return errno;
        fd = fs_open_at(at, name, DIR_FLAGS);
    }
    if (fd >= 0) return 0;
    int error = errno;
    file_info info;
    if ((error == ELOOP || error == ENOTDIR) && fs_stat_at(at, name, info) == 0) {
        if (info.kind == file_kind::link) {
            found = in_way::link;
            return ELOOP;
        }
        if (info.kind != file_kind::directory) {
            found = in_way::not_folder;
            return ENOTDIR;
        }
    }
    return error;
}

// Opens GAME_DIR/.crease/backups, making its folders when make is set; none tells that .crease
// or its backups folder is not there (and, without make, that there are no backups).
backup_result open_backups(const std::string& game_dir, bool make, int& fd, bool* none = nullptr) {
    fd = -1;
    if (none != nullptr) *none = false;
    const std::string game = game_dir.empty() ? "." : game_dir;
    int game_fd = fs_open(game.c_str(), OPEN_DIRECTORY);
    if (game_fd < 0) return fault_of(backup_fault::cannot_open, errno, game);
    int crease = -1;
    in_way found = in_way::untold;
    int failure = open_folder(game_fd, ".crease", make, crease, found);
    close_fd(game_fd);
    std::string shown = path_in(game_dir, ".crease");
    if (failure == 0) {
        failure = open_folder(crease, "backups", make, fd, found);
        close_fd(crease);
        shown = path_in(game_dir, BACKUP_DIR);
    }
    if (failure == 0) return {};
    if (found == in_way::link) return fault_of(backup_fault::link, failure, shown);
    if (found == in_way::not_folder) return fault_of(backup_fault::not_folder, failure, shown);
    if (none != nullptr) *none = failure == ENOENT;
    return fault_of(backup_fault::cannot_open, failure, shown);
}

// Whether the open folder holds only regular files and folders, to a depth of depth.
bool plain_tree(int dir_fd, int depth) {
    std::vector<std::string> names;
    int failure = 0;
    if (depth <= 0 || !fs_names(dir_fd, names, failure)) return false;
    for (const std::string& name : names) {
        file_info info;
        if (fs_stat_at(dir_fd, name.c_str(), info) != 0) return false;
        if (info.kind == file_kind::regular) continue;
        if (info.kind != file_kind::directory) return false;
        int sub = fs_open_at(dir_fd, name.c_str(), DIR_FLAGS);
        if (sub < 0) return false;
        bool plain = plain_tree(sub, depth - 1);
        fs_close(sub);
        if (!plain) return false;
    }
    return true;
}

// Removes the regular files and folders in the open folder, the manifest first so that no
// line ever names a copy that has gone. Anything else stays, and so do the folders holding it.
// True when the folder is left empty.
bool empty_folder(int dir_fd, int depth) {
    if (depth <= 0) return false;
    file_info info;
    if (fs_stat_at(dir_fd, BACKUP_MANIFEST, info) == 0 && info.kind == file_kind::regular &&
        fs_unlink_at(dir_fd, BACKUP_MANIFEST, false) != 0)
        return false;
    std::vector<std::string> names;
    int failure = 0;
    bool empty = fs_names(dir_fd, names, failure);
    for (const std::string& name : names) {
        if (fs_stat_at(dir_fd, name.c_str(), info) != 0) {
            empty = false;
        } else if (info.kind == file_kind::regular) {
            if (fs_unlink_at(dir_fd, name.c_str(), false) != 0) empty = false;
        } else if (info.kind == file_kind::directory) {
            int sub = fs_open_at(dir_fd, name.c_str(), DIR_FLAGS);
            bool emptied = sub >= 0 && empty_folder(sub, depth - 1);
            close_fd(sub);
            if (!emptied || fs_unlink_at(dir_fd, name.c_str(), true) != 0) empty = false;
        } else {
            empty = false;
        }
    }
    return empty;
}

// What the MANIFEST of an open folder is: crease's (a regular file whose first line is one
// this module writes), something else or nothing, or not to be told, for a call that failed.
enum class manifest_kind { crease, other, failed };

manifest_kind manifest_of(int run_fd, int& failure) {
    failure = 0;
    int fd = fs_open_at(run_fd, BACKUP_MANIFEST, OPEN_NO_FOLLOW | OPEN_NONBLOCK);
    if (fd < 0) {
        failure = errno;
        return failure == ENOENT || failure == ELOOP ? manifest_kind::other : manifest_kind::failed;
    }
    file_info info;
    char head[20] = {};
    size_t got = 0;
    if (fs_fstat(fd, info) != 0) failure = errno;
    bool regular = failure == 0 && info.kind == file_kind::regular;
    while (regular && got < 16) {
        ssize_t n = fs_read(fd, head + got, 16 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    fs_close(fd);
    if (failure != 0) return manifest_kind::failed;
    if (got < 16 || head[15] != '\n') return manifest_kind::other;
    head[15] = '\0';
    bool ours = std::strcmp(head, MANIFEST_V1) == 0 || std::strcmp(head, MANIFEST_V2) == 0;
    return ours ? manifest_kind::crease : manifest_kind::other;
}

// The real runs of the open backups folder, sorted. Returns 0, or the error number of a call
// that failed, with the name it failed on in which: a list with a run missing could name the
// wrong one as the newest, or let pruning take one too many.
int real_runs(int backups, std::vector<std::string>& runs, std::string& which) {
    runs.clear();
    which.clear();
    std::vector<std::string> names;
    int failure = 0;
    if (!fs_names(backups, names, failure)) return failure;
    for (const std::string& name : names) {
        if (!is_run_name(name.c_str())) continue;
        int fd = fs_open_at(backups, name.c_str(), DIR_FLAGS);
        if (fd < 0) {
            failure = errno;
            // A link, a file, or an entry gone meanwhile: no run.
            if (failure == ELOOP || failure == ENOTDIR || failure == ENOENT) continue;
            which = name;
            runs.clear();
            return failure;
        }
        manifest_kind kind = manifest_of(fd, failure);
        fs_close(fd);
        if (kind == manifest_kind::failed) {
            which = name + "/" + BACKUP_MANIFEST;
            runs.clear();
            return failure;
        }
        if (kind == manifest_kind::crease) runs.push_back(name);
    }
    std::sort(runs.begin(), runs.end());
    return 0;
}

// Removes the run folder name of the open backups folder by the rules of pruning: a real
// folder, locked at once, holding only regular files and folders, with crease's manifest (or,
// with leftover, without any MANIFEST). Returns 0, or why it stays: EBUSY for a live run,
// EPERM for a folder that is not a run or holds something else, an error number for a failure.
int remove_run(int backups, const std::string& name, bool leftover) {
    int fd = fs_open_at(backups, name.c_str(), DIR_FLAGS);
    if (fd < 0) return errno == ENOTDIR || errno == ELOOP ? EPERM : errno;
    int result = 0;
    int failure = 0;
    manifest_kind kind = manifest_of(fd, failure);
    bool run = kind == manifest_kind::crease ||
               (leftover && kind == manifest_kind::other && failure == ENOENT);
    if (kind == manifest_kind::failed) {
        result = failure;
    } else if (!run || !plain_tree(fd, TREE_DEPTH)) {
        result = EPERM;
    } else if (fs_lock(fd, lock_kind::exclusive, false) != 0) {
        result = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (!empty_folder(fd, TREE_DEPTH)) {
        result = EIO;
    } else if (fs_unlink_at(backups, name.c_str(), true) != 0) {
        result = errno;
    }
    fs_close(fd);
    return result;
}

// Keeps the newest real runs, and always the run's own folder: with a clock set back, its name
// may sort before the others'. Called only once the run's first backup is complete, so that a
// backup that fails costs no older run.
void prune(int backups, const std::string& own) {
    std::vector<std::string> runs;
    std::string which;
    if (real_runs(backups, runs, which) != 0) return;
    for (size_t i = 0; i + BACKUP_RUNS_KEPT < runs.size(); ++i)
        if (runs[i] != own) remove_run(backups, runs[i], false);
}

// Makes the run's folder in the open backups folder, named by the time, and holds it. Another
// run of the same second takes the next number after the highest there, so that the names keep
// the order of the runs even after pruning; a folder that exists is never used.
int make_folder(backup_run& run, int backups, std::string& name) {
    std::time_t now = std::time(nullptr);
    std::tm utc = utc_time(now);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::vector<std::string> names;
    int failure = 0;
    if (!fs_names(backups, names, failure)) return failure;
    int next = 0;
    for (const std::string& entry : names) {
        if (!is_run_name(entry.c_str()) || entry.compare(0, 15, stamp) != 0) continue;
        int number = entry.size() > 15 ? std::atoi(entry.c_str() + 16) : 0;
        next = std::max(next, number + 1);
    }
    for (; next <= 9999; ++next) {
        char made[40];
        if (next == 0) {
            std::snprintf(made, sizeof made, "%s", stamp);
        } else {
            std::snprintf(made, sizeof made, "%s-%04d", stamp, next);
        }
        if (fs_mkdir_at(backups, made, 0700) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        name = made;
        int fd = fs_open_at(backups, made, DIR_FLAGS);
        int error = fd < 0 ? errno : 0;
        // A run that cannot lock its folder at once is being taken down by a pruner.
        if (error == 0 && fs_lock(fd, lock_kind::shared, false) != 0) error = errno;
        if (error == 0 && fs_sync(backups) != 0) error = errno;
        if (error != 0) {
            close_fd(fd);
            fs_unlink_at(backups, made, true);
            return error;
        }
        run.lock = fd;
        run.folder = std::string(BACKUP_DIR) + "/" + made;
        return 0;
    }
    return EEXIST;
}

int write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = fs_write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Writes the manifest beside the old one, then renames it over.
int write_manifest(const backup_run& run) {
    std::string text = std::string(MANIFEST_V2) + "\nby " + maker_name(run.by) + "\n";
    for (const auto& entry : run.files)
        text += (entry.absent ? "absent " : "copied ") + entry.path + "\n";
    int fd = fs_open_at(run.lock, MANIFEST_BESIDE,
                        OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE | OPEN_NO_FOLLOW, 0600);
    if (fd < 0) return errno;
    int error = write_all(fd, text.data(), text.size());
    if (error == 0 && fs_sync(fd) != 0) error = errno;
    if (fs_close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && fs_rename_at(run.lock, MANIFEST_BESIDE, run.lock, BACKUP_MANIFEST) != 0)
        error = errno;
    if (error == 0 && fs_sync(run.lock) != 0) error = errno;
    if (error != 0) fs_unlink_at(run.lock, MANIFEST_BESIDE, false);
    return error;
}

// Opens the folders on the way to a file of the run (all parts of path but the last), making
// them with make. The descriptor is the run's own when the file is at the top: close it only
// when it is not.
int open_parent(const backup_run& run, const std::vector<std::string>& parts, bool make, int& fd) {
    fd = run.lock;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = -1;
        in_way found = in_way::untold;
        int error = open_folder(fd, parts[i].c_str(), make, next, found);
        if (fd != run.lock) fs_close(fd);
        fd = -1;
        if (error != 0) return error;
        fd = next;
    }
    return 0;
}

// Copies the open file into the run's folder at its path, with its permission bits, making the
// folders on the way.
int copy_into(const backup_run& run, int from, const std::vector<std::string>& parts,
              unsigned mode) {
    int parent = -1;
    if (int error = open_parent(run, parts, true, parent)) return error;
    const char* name = parts.back().c_str();
    constexpr int CREATE = OPEN_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE | OPEN_NO_FOLLOW;
    int to = fs_open_at(parent, name, CREATE, 0600);
    // A copy that the manifest does not name is what a backup_forget cut short left: it goes.
    file_info info;
    if (to < 0 && errno == EEXIST && fs_stat_at(parent, name, info) == 0 &&
        info.kind == file_kind::regular && fs_unlink_at(parent, name, false) == 0)
        to = fs_open_at(parent, name, CREATE, 0600);
    int error = to < 0 ? errno : 0;
    char block[8192];
    int64_t at = 0;
    while (error == 0) {
        ssize_t n = fs_read_at(from, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        error = write_all(to, block, static_cast<size_t>(n));
        at += n;
    }
    if (error == 0 && fs_chmod(to, mode & 0777) != 0) error = errno;
    if (error == 0 && fs_sync(to) != 0) error = errno;
    if (to >= 0 && fs_close(to) != 0 && error == 0) error = errno;
    // A copy in a folder of its own is named there: that folder is synced for it. The run's
    // folder is synced with the manifest.
    if (error == 0 && parent != run.lock && fs_sync(parent) != 0) error = errno;
    if (error != 0 && to >= 0) fs_unlink_at(parent, name, false);
    if (parent != run.lock) fs_close(parent);
    return error;
}

// Removes the copy of path from the run's folder.
void remove_copy(const backup_run& run, const std::string& path) {
    std::vector<std::string> parts = parts_of(path);
    int parent = -1;
    if (parts.empty() || open_parent(run, parts, false, parent) != 0) return;
    file_info info;
    if (fs_stat_at(parent, parts.back().c_str(), info) == 0 && info.kind == file_kind::regular)
        fs_unlink_at(parent, parts.back().c_str(), false);
    if (parent != run.lock) fs_close(parent);
}

// Adds path to the run, copied from the open file from or (from < 0) as absent, making the
// folder first if need be; undoes what it did when it fails.
backup_result add_to_run(backup_run& run, const std::string& path, int from, unsigned mode) {
    std::vector<std::string> parts = parts_of(path);
    if (parts.empty()) return fault_of(backup_fault::not_inside, EINVAL, path);
    const std::string shown = path_in(run.game_dir, path);
    if (!run.folder.empty() && run.lock < 0) return fault_of(backup_fault::ended, EBADF, shown);
    int backups = -1;
    std::string own;
    if (run.folder.empty()) {
        if (backup_result opened = open_backups(run.game_dir, true, backups);
            opened.fault != backup_fault::none)
            return opened;
        if (int error = make_folder(run, backups, own)) {
            close_fd(backups);
            return fault_of(backup_fault::cannot_make, error, path_in(run.game_dir, BACKUP_DIR));
        }
    }
    int error = from >= 0 ? copy_into(run, from, parts, mode) : 0;
    if (error == 0) {
        run.files.push_back({path, from < 0});
        error = write_manifest(run);
        if (error != 0) run.files.pop_back();
    }
    if (error == 0 && backups >= 0) prune(backups, own);
    if (error != 0) {
        if (backups >= 0) {
            empty_folder(run.lock, TREE_DEPTH);
            close_fd(run.lock);
            fs_unlink_at(backups, own.c_str(), true);
            run.folder.clear();
        } else if (from >= 0) {
            remove_copy(run, path);
        }
    }
    close_fd(backups);
    return error == 0 ? backup_result{} : fault_of(backup_fault::failed, error, shown);
}

// Reads an open file to its end into bytes, refusing more than limit bytes (limit < 0: none).
int read_fd(int fd, int64_t limit, std::vector<unsigned char>& bytes) {
    bytes.clear();
    unsigned char block[8192];
    for (;;) {
        ssize_t n = fs_read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes.insert(bytes.end(), block, block + n);
        if (limit >= 0 && bytes.size() > static_cast<size_t>(limit)) return EFBIG;
    }
}

// Opens a run's folder for reading.
backup_result open_run(const std::string& game_dir, const std::string& run, int& fd) {
    fd = -1;
    if (!is_run_name(run.c_str())) return fault_of(backup_fault::not_run_name, 0, run);
    int backups = -1;
    if (backup_result opened = open_backups(game_dir, false, backups);
        opened.fault != backup_fault::none)
        return opened;
    in_way found = in_way::untold;
    int failure = open_folder(backups, run.c_str(), false, fd, found);
    close_fd(backups);
    if (failure == 0) return {};
    std::string shown = run_path(game_dir, run);
    if (found == in_way::untold) return fault_of(backup_fault::cannot_open, failure, shown);
    backup_result result = fault_of(backup_fault::not_a_run, failure, shown);
    if (found == in_way::link) result.type = file_kind::link;
    return result;
}

backup_result wrong_type(backup_fault fault, const std::string& path, file_kind kind) {
    backup_result result = fault_of(fault, 0, path);
    result.type = kind;
    return result;
}

// Opens a regular file of a run by its parts, each opened without following a link, looked at
// before it is opened so that no device or FIFO is opened at all. what, not_manifest or
// not_copy, is the refusal of anything else.
backup_result open_in_run(int run_fd, const std::string& shown,
                          const std::vector<std::string>& parts, backup_fault what, int& fd) {
    fd = -1;
    int at = run_fd;
    std::string reached = shown;
    backup_result result;
    for (size_t i = 0; i < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        bool last = i + 1 == parts.size();
        reached = path_in(reached, parts[i]);
        file_info info;
        int next = -1;
        if (fs_stat_at(at, name, info) != 0) {
            result = fault_of(backup_fault::cannot_read, errno, reached);
        } else if (last && info.kind != file_kind::regular) {
            result = wrong_type(what, reached, info.kind);
        } else if (!last && info.kind != file_kind::directory) {
            result = wrong_type(backup_fault::not_copy_folder, reached, info.kind);
        } else {
            next = last ? fs_open_at(at, name, OPEN_NO_FOLLOW | OPEN_NONBLOCK)
                        : fs_open_at(at, name, DIR_FLAGS);
            if (next < 0) result = fault_of(backup_fault::cannot_read, errno, reached);
        }
        if (at != run_fd) fs_close(at);
        if (next < 0) return result;
        at = next;
    }
    // What was opened is what was looked at: a name swapped meanwhile is not read.
    file_info info;
    if (fs_fstat(at, info) != 0)
        result = fault_of(backup_fault::cannot_read, errno, reached);
    else if (info.kind != file_kind::regular)
        result = fault_of(what, 0, reached);
    if (result.fault != backup_fault::none) {
        fs_close(at);
        return result;
    }
    fd = at;
    return {};
}

// The first line of a manifest: its version, or 0 when it is none that this module writes.
int version_of(const std::string& line) {
    return line == MANIFEST_V1 ? 1 : line == MANIFEST_V2 ? 2 : 0;
}

// The maker that a version 2 manifest's second line names, or "" when it names none.
std::string maker_of(const std::string& line) {
    for (backup_maker by : {backup_maker::editor, backup_maker::import, backup_maker::restore})
        if (line == std::string("by ") + maker_name(by)) return maker_name(by);
    return "";
}

// One line of the manifest's list. False when it names no game file: only the game's own files
// are ever put back, so a manifest cannot reach outside.
bool item_of(const std::string& line, backup_item& item) {
    bool absent = line.rfind("absent ", 0) == 0;
    bool copied = line.rfind("copied ", 0) == 0;
    item.path = line.size() > 7 ? line.substr(7) : "";
    item.absent = absent;
    const std::string& name = item.path;
    return (absent || copied) && !name.empty() && name[0] != '/' &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

backup_result bad(backup_fault fault, const std::string& path, const std::string& line) {
    backup_result result = fault_of(fault, 0, path);
    result.line = line;
    return result;
}

// Parses a manifest's text, read from path.
backup_result parse_manifest(const std::string& text, const std::string& path,
                             backup_manifest& manifest) {
    size_t at = 0;
    int line_number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        if (line_number == 1) {
            manifest.version = version_of(line);
            if (manifest.version == 0) return fault_of(backup_fault::not_manifest, 0, path);
        } else if (line_number == 2 && manifest.version == 2) {
            manifest.made_by = maker_of(line);
            if (manifest.made_by.empty()) return bad(backup_fault::bad_maker, path, line);
        } else if (!line.empty()) {
            backup_item item;
            if (!item_of(line, item)) return bad(backup_fault::bad_line, path, line);
            manifest.items.push_back(item);
        }
    }
    if (line_number == 0) return fault_of(backup_fault::empty_manifest, 0, path);
    if (manifest.version == 2 && manifest.made_by.empty())
        return fault_of(backup_fault::no_maker, 0, path);
    return {};
}

}  // namespace

void backup_start(backup_run& run, const std::string& game_dir, backup_maker by) {
    // game_dir may be the run's own: it is kept before the run is cleared.
    std::string dir = game_dir;
    close_fd(run.lock);
    run = backup_run{};
    run.game_dir = std::move(dir);
    run.by = by;
}

bool backup_taken(const backup_run& run, const std::string& path) {
    std::string name = relative(path);
    return std::any_of(run.files.begin(), run.files.end(),
                       [&](const backup_item& entry) { return entry.path == name; });
}

backup_result backup_file(backup_run& run, const std::string& path) {
    std::string name = relative(path);
    if (backup_taken(run, name)) return {};
    std::string file = path_in(run.game_dir, name);
    int from = fs_open(file.c_str(), OPEN_NONBLOCK);
    if (from < 0 && errno == ENOENT) return backup_absent(run, name);
    if (from < 0) return fault_of(backup_fault::failed, errno, file);
    file_info info;
    backup_result result;
    if (fs_fstat(from, info) != 0) {
        result = fault_of(backup_fault::failed, errno, file);
    } else if (info.kind != file_kind::regular) {
        result = fault_of(backup_fault::not_regular, EINVAL, file);
    } else {
        result = add_to_run(run, name, from, info.mode);
    }
    fs_close(from);
    return result;
}

backup_result backup_absent(backup_run& run, const std::string& path) {
    std::string name = relative(path);
    if (backup_taken(run, name)) return {};
    return add_to_run(run, name, -1, 0);
}

void backup_forget(backup_run& run, const std::string& path) {
    std::string name = relative(path);
    auto entry = std::find_if(run.files.begin(), run.files.end(),
                              [&](const backup_item& e) { return e.path == name; });
    if (entry == run.files.end() || run.lock < 0) return;
    if (run.files.size() == 1) {
        backup_discard(run);
        return;
    }
    backup_item taken = *entry;
    auto place = run.files.erase(entry);
    if (write_manifest(run) != 0) {
        run.files.insert(place, taken);
        return;
    }
    if (!taken.absent) remove_copy(run, taken.path);
}

void backup_end(backup_run& run) {
    close_fd(run.lock);
}

void backup_discard(backup_run& run) {
    if (!run.folder.empty()) {
        // A run that holds its folder empties it through its own descriptor; one that has
        // ended takes it down as pruning would, since another may hold it by now.
        if (run.lock >= 0) empty_folder(run.lock, TREE_DEPTH);
        int backups = -1;
        if (open_backups(run.game_dir, false, backups).fault == backup_fault::none) {
            std::string name = run.folder.substr(run.folder.rfind('/') + 1);
            if (run.lock >= 0) {
                fs_unlink_at(backups, name.c_str(), true);
            } else {
                remove_run(backups, name, true);
            }
            close_fd(backups);
        }
    }
    backup_start(run, run.game_dir, run.by);
}

std::string backup_folder(const backup_run& run) {
    if (run.folder.empty()) return "";
    return path_in(run.game_dir, run.folder);
}

bool is_backup_run_name(const std::string& name) {
    return name.find('\0') == std::string::npos && is_run_name(name.c_str());
}

backup_result backup_remove_run(const std::string& game_dir, const std::string& run) {
    if (!is_backup_run_name(run)) return fault_of(backup_fault::not_run_name, 0, run);
    int backups = -1;
    bool none = false;
    backup_result opened = open_backups(game_dir, false, backups, &none);
    if (none) return {};
    if (opened.fault != backup_fault::none) return opened;
    file_info info;
    if (fs_stat_at(backups, run.c_str(), info) != 0 && errno == ENOENT) {
        fs_close(backups);
        return {};
    }
    int failure = remove_run(backups, run, true);
    fs_close(backups);
    std::string shown = run_path(game_dir, run);
    switch (failure) {
        case 0: return {};
        case EBUSY: return fault_of(backup_fault::in_use, failure, shown);
        case EPERM: return fault_of(backup_fault::not_removable, failure, shown);
        case EIO: return fault_of(backup_fault::cut_short, failure, shown);
        default: return fault_of(backup_fault::cannot_remove, failure, shown);
    }
}

backup_result backup_list_runs(const std::string& game_dir, std::vector<std::string>& runs) {
    runs.clear();
    int backups = -1;
    bool none = false;
    backup_result opened = open_backups(game_dir, false, backups, &none);
    if (none) return {};
    if (opened.fault != backup_fault::none) return opened;
    std::string which;
    int failure = real_runs(backups, runs, which);
    fs_close(backups);
    if (failure == 0) return {};
    return fault_of(backup_fault::cannot_read, failure,
                    path_in(game_dir, BACKUP_DIR) + (which.empty() ? "" : "/") + which);
}

backup_result backup_read_manifest(const std::string& game_dir, const std::string& run,
                                   backup_manifest& manifest) {
    manifest = backup_manifest{};
    int run_fd = -1;
    if (backup_result opened = open_run(game_dir, run, run_fd); opened.fault != backup_fault::none)
        return opened;
    const std::string path = path_in(run_path(game_dir, run), BACKUP_MANIFEST);
    int fd = -1;
    backup_result opened = open_in_run(run_fd, run_path(game_dir, run), {BACKUP_MANIFEST},
                                       backup_fault::not_manifest, fd);
    fs_close(run_fd);
    if (opened.fault != backup_fault::none) return opened;
    std::vector<unsigned char> bytes;
    int failure = read_fd(fd, BACKUP_MANIFEST_LIMIT, bytes);
    fs_close(fd);
    if (failure == EFBIG) return fault_of(backup_fault::too_large, failure, path);
    if (failure != 0) return fault_of(backup_fault::cannot_read, failure, path);
    return parse_manifest(std::string(bytes.begin(), bytes.end()), path, manifest);
}

backup_result backup_read_copy(const std::string& game_dir, const std::string& run,
                               const std::string& path, std::vector<unsigned char>& bytes,
                               unsigned& mode) {
    bytes.clear();
    mode = 0;
    std::vector<std::string> parts = parts_of(relative(path));
    if (parts.empty()) return fault_of(backup_fault::not_inside, EINVAL, path);
    int run_fd = -1;
    if (backup_result opened = open_run(game_dir, run, run_fd); opened.fault != backup_fault::none)
        return opened;
    int fd = -1;
    backup_result opened =
        open_in_run(run_fd, run_path(game_dir, run), parts, backup_fault::not_copy, fd);
    fs_close(run_fd);
    if (opened.fault != backup_fault::none) return opened;
    file_info info;
    int failure = fs_fstat(fd, info) != 0 ? errno : read_fd(fd, -1, bytes);
    fs_close(fd);
    if (failure != 0) {
        bytes.clear();
        return fault_of(backup_fault::cannot_read, failure,
                        path_in(run_path(game_dir, run), relative(path)));
    }
    mode = info.mode & 0777;
    return {};
}

namespace {

// What a file type is, in words, for a refusal: "a link", "a FIFO".
const char* kind_of(file_kind type) {
    switch (type) {
        case file_kind::link: return "a link";
        case file_kind::fifo: return "a FIFO";
        case file_kind::socket: return "a socket";
        case file_kind::device: return "a device";
        case file_kind::directory: return "a folder";
        case file_kind::regular: return "a file";
        case file_kind::other: break;
    }
    return "not a file";
}

// "PATH is a link, not WHAT", or "PATH is not WHAT" when the type is not told.
std::string not_what(const backup_result& r, const char* what) {
    if (!r.type) return r.path + " is not " + what;
    return r.path + " is " + kind_of(*r.type) + ", not " + what;
}

// The words of the status line where they differ from the whole: no paths, only the reason.
std::string brief_words(const backup_result& r) {
    switch (r.fault) {
        case backup_fault::link:
            return "a link stands in .crease; crease keeps backups only in real folders";
        case backup_fault::not_folder:
            return "a file stands in .crease; crease keeps backups only in real folders";
        case backup_fault::cannot_open:
        case backup_fault::cannot_make: return std::strerror(r.error);
        default: return "";
    }
}

}  // namespace

std::string backup_words(const backup_result& r, backup_telling how) {
    if (how == backup_telling::brief) {
        if (std::string brief = brief_words(r); !brief.empty()) return brief;
    }
    const std::string reason = r.error != 0 ? std::strerror(r.error) : "";
    const char* real_folder = "; crease keeps its backups only in a real folder";
    switch (r.fault) {
        case backup_fault::none: return "";
        case backup_fault::not_inside: return r.path + " is not a path inside the game directory";
        case backup_fault::not_regular: return "not a regular file";
        case backup_fault::link: return r.path + " is a link" + real_folder;
        case backup_fault::not_folder: return r.path + " is not a folder" + real_folder;
        case backup_fault::ended: return "the backup run has ended";
        case backup_fault::cannot_open: return "cannot open " + r.path + ": " + reason;
        case backup_fault::cannot_make: return "cannot make a backup folder: " + reason;
        case backup_fault::failed: return reason;
        case backup_fault::not_run_name: return r.path + " is not the name of a backup run";
        case backup_fault::not_a_run:
            return r.path + (r.type == file_kind::link ? " is a link" : " is not a folder") +
                   ", not a backup run";
        case backup_fault::cannot_read: return "cannot read " + r.path + ": " + reason;
        case backup_fault::not_manifest: return not_what(r, "a backup manifest");
        case backup_fault::not_copy: return not_what(r, "a backup copy");
        case backup_fault::not_copy_folder: return not_what(r, "a folder of backup copies");
        case backup_fault::too_large:
            return r.path + " is larger than 1 MiB, more than any manifest crease writes";
        case backup_fault::empty_manifest: return r.path + " is empty";
        case backup_fault::bad_maker:
            return r.path + ": a second line that names no program that makes backups: " + r.line;
        case backup_fault::no_maker: return r.path + " does not say which program made it";
        case backup_fault::bad_line: return r.path + ": a line that names no game file: " + r.line;
        case backup_fault::in_use: return r.path + " is in use by a running crease; left alone";
        case backup_fault::not_removable:
            return r.path + " is not a backup run, or holds more than backup copies; left alone";
        case backup_fault::cut_short: return "cannot remove all of " + r.path;
        case backup_fault::cannot_remove: return "cannot remove " + r.path + ": " + reason;
    }
    return "";
}
