// Backups of the game's files before a run's first write to each: copies and a manifest in a
// folder of the run's own, and pruning to the newest runs.
#include "data/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool taken(const backup_run& run, const std::string& path) {
    return std::any_of(run.files.begin(), run.files.end(),
                       [&](const backup_entry& entry) { return entry.path == path; });
}

std::string inside(const backup_run& run, const std::string& path) {
    return run.game_dir + "/" + path;
}

std::string relative(const std::string& path) {
    std::string rest = path;
    while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
    return rest;
}

int fail(int error, std::string& words) {
    words = std::strerror(error);
    return error;
}

int make_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
    return errno;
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

// Removes a folder and everything in it. Best effort: what cannot go stays.
void remove_tree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string child = path + "/" + name;
            struct stat info {};
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                remove_tree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Keeps the newest runs, and always the run's own folder: with a clock set back, its name may
// sort before the others'. Called only once the run's first backup is complete, so that a
// backup that fails costs no older run.
void prune(const backup_run& run) {
    std::string backups = inside(run, BACKUP_DIR);
    std::string own = run.folder.substr(run.folder.rfind('/') + 1);
    std::vector<std::string> runs;
    DIR* dir = opendir(backups.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir))
        if (is_run_name(entry->d_name)) runs.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(runs.begin(), runs.end());
    for (size_t i = 0; i + BACKUP_RUNS_KEPT < runs.size(); ++i)
        if (runs[i] != own) remove_tree(backups + "/" + runs[i]);
}

// Makes the run's folder, named by the time. Another run of the same second takes the next
// number after the highest there, so that the names keep the order of the runs even after
// pruning; a folder that exists is never used.
int make_folder(backup_run& run) {
    std::string crease = inside(run, ".crease");
    std::string backups = inside(run, BACKUP_DIR);
    if (int error = make_dir(crease)) return error;
    if (int error = make_dir(backups)) return error;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    int next = 0;
    if (DIR* dir = opendir(backups.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (!is_run_name(entry->d_name) || std::strncmp(entry->d_name, stamp, 15) != 0)
                continue;
            int number = entry->d_name[15] == '-' ? std::atoi(entry->d_name + 16) : 0;
            next = std::max(next, number + 1);
        }
        closedir(dir);
    }
    for (; next <= 9999; ++next) {
        char name[40];
        if (next == 0) {
            std::snprintf(name, sizeof name, "%s", stamp);
        } else {
            std::snprintf(name, sizeof name, "%s-%04d", stamp, next);
        }
        std::string folder = std::string(BACKUP_DIR) + "/" + name;
        if (mkdir(inside(run, folder).c_str(), 0777) == 0) {
            run.folder = folder;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Syncs a folder, so that a name just made or renamed in it lasts.
int sync_dir(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = fsync(fd) == 0 ? 0 : errno;
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Writes the manifest beside the old one, then renames it over.
int write_manifest(const backup_run& run) {
    std::string text = "crease-backup 1\n";
    for (const auto& entry : run.files)
        text += (entry.absent ? "absent " : "copied ") + entry.path + "\n";
    std::string manifest = inside(run, run.folder + "/" + BACKUP_MANIFEST);
    std::string beside = manifest + ".new";
    int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = write_all(fd, text.data(), text.size());
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(beside.c_str(), manifest.c_str()) != 0) error = errno;
    if (error == 0) error = sync_dir(inside(run, run.folder));
    if (error != 0) unlink(beside.c_str());
    return error;
}

// Copies the open file into the folder at path, making the folders on the way.
int copy_into(const backup_run& run, int from, const std::string& path) {
    std::string target = inside(run, run.folder + "/" + path);
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (int error = make_dir(inside(run, run.folder + "/" + path.substr(0, slash))))
            return error;
    }
    int to = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (to < 0) return errno;
    int error = 0;
    char block[8192];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(from, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        if ((error = write_all(to, block, static_cast<size_t>(n))) != 0) break;
        at += n;
    }
    if (error == 0 && fsync(to) != 0) error = errno;
    if (close(to) != 0 && error == 0) error = errno;
    if (error != 0) unlink(target.c_str());
    return error;
}

// Adds path to the run, copied from the open file from or (from < 0) as absent, making the
// folder first if need be; undoes what it did when it fails.
int add_to_run(backup_run& run, const std::string& path, int from, std::string& words) {
    bool made_folder = false;
    if (run.folder.empty()) {
        if (int error = make_folder(run)) return fail(error, words);
        made_folder = true;
    }
    int error = from >= 0 ? copy_into(run, from, path) : 0;
    if (error == 0) {
        run.files.push_back({path, from < 0});
        error = write_manifest(run);
        if (error != 0) run.files.pop_back();
    }
    if (error == 0 && made_folder) prune(run);
    if (error != 0) {
        if (made_folder) {
            remove_tree(inside(run, run.folder));
            run.folder.clear();
        } else {
            unlink(inside(run, run.folder + "/" + path).c_str());
            write_manifest(run);
        }
        if (words.empty()) words = std::strerror(error);
    }
    return error;
}

}  // namespace

void backup_start(backup_run& run, const std::string& game_dir) {
    run = backup_run{};
    run.game_dir = game_dir;
}

int backup_file(backup_run& run, const std::string& path, std::string& error) {
    std::string name = relative(path);
    error.clear();
    if (taken(run, name)) return 0;
    int from = open(inside(run, name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (from < 0 && errno == ENOENT) return backup_absent(run, name, error);
    if (from < 0) return fail(errno, error);
    struct stat info {};
    if (fstat(from, &info) != 0) {
        int failure = errno;
        close(from);
        return fail(failure, error);
    }
    if (!S_ISREG(info.st_mode)) {
        close(from);
        error = "not a regular file";
        return EINVAL;
    }
    int result = add_to_run(run, name, from, error);
    close(from);
    return result;
}

int backup_absent(backup_run& run, const std::string& path, std::string& error) {
    std::string name = relative(path);
    error.clear();
    if (taken(run, name)) return 0;
    return add_to_run(run, name, -1, error);
}

std::string backup_folder(const backup_run& run) {
    if (run.folder.empty()) return "";
    return inside(run, run.folder);
}

void backup_discard(backup_run& run) {
    if (!run.folder.empty()) remove_tree(inside(run, run.folder));
    backup_start(run, run.game_dir);
}

bool is_backup_run_name(const std::string& name) {
    return is_run_name(name.c_str());
}
