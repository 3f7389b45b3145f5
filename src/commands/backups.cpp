// The backup runs below GAME_DIR/.crease/backups/: taken through the editor's own backups
// (data/backup.h), listed and read back here for crease restore.
#include "commands/backups.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commands/file_io.h"
#include "data/backup.h"

namespace {

constexpr const char* MANIFEST_FIRST_LINE = "crease-backup 1";

std::string inside(const std::string& game_dir, const std::string& path) {
    if (game_dir.empty()) return path;
    return game_dir.back() == '/' ? game_dir + path : game_dir + "/" + path;
}

}  // namespace

std::string run_folder(const std::string& game_dir, const std::string& run) {
    return inside(game_dir, std::string(BACKUP_DIR) + "/" + run);
}

bool take_backup(const std::string& game_dir, const std::vector<std::string>& paths,
                 std::string& folder, std::string& error) {
    backup_run run;
    backup_start(run, game_dir.empty() ? "." : game_dir);
    for (const std::string& path : paths) {
        std::string why;
        if (backup_file(run, path, why) != 0) {
            error = "cannot back up " + path + ": " + why;
            // Half a run would restore half the state: none at all is better.
            backup_discard(run);
            return false;
        }
    }
    folder = game_dir.empty() ? run.folder : backup_folder(run);
    return true;
}

bool list_runs(const std::string& game_dir, std::vector<std::string>& runs, std::string& error) {
    runs.clear();
    const std::string folder = inside(game_dir, BACKUP_DIR);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT) return true;
        error = "cannot read " + folder + ": " + std::strerror(errno);
        return false;
    }
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (is_backup_run_name(entry->d_name)) runs.emplace_back(entry->d_name);
    }
    int read_error = errno;
    closedir(dir);
    if (read_error != 0) {
        error = "cannot read " + folder + ": " + std::strerror(read_error);
        runs.clear();
        return false;
    }
    std::sort(runs.begin(), runs.end());
    return true;
}

bool read_manifest(const std::string& game_dir, const std::string& run,
                   std::vector<backup_item>& items, std::string& error) {
    items.clear();
    std::vector<unsigned char> bytes;
    std::string path = run_folder(game_dir, run) + "/" + BACKUP_MANIFEST;
    std::string why;
    read_result result = read_whole_file(path, bytes, why);
    if (result != read_result::done) {
        error = "cannot read " + path + ": " +
                (result == read_result::absent ? "No such file or directory" : why);
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            first = false;
            if (line != MANIFEST_FIRST_LINE) {
                error = path + " is not a backup manifest";
                return false;
            }
            continue;
        }
        if (line.empty()) continue;
        bool absent = line.rfind("absent ", 0) == 0;
        bool copied = line.rfind("copied ", 0) == 0;
        std::string item = line.size() > 7 ? line.substr(7) : "";
        // Only the game's own files are ever put back: a manifest cannot reach outside.
        if ((!absent && !copied) || item.empty() || item[0] == '/' ||
            item.find("..") != std::string::npos) {
            error = path + ": a line that names no game file: " + line;
            return false;
        }
        items.push_back({item, absent});
    }
    if (first) {
        error = path + " is empty";
        return false;
    }
    return true;
}
