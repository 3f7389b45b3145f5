// The backup runs below GAME_DIR/.crease/backups/.
#include "commands/backups.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "commands/file_io.h"

namespace {

constexpr size_t RUNS_KEPT = 20;
constexpr const char* BACKUPS = ".crease/backups";
constexpr const char* MANIFEST = "MANIFEST";
constexpr const char* MANIFEST_FIRST_LINE = "crease-backup 1";

std::string inside(const std::string& game_dir, const std::string& path) {
    if (game_dir.empty()) return path;
    return game_dir.back() == '/' ? game_dir + path : game_dir + "/" + path;
}

bool is_run_name(const std::string& name) {
    if (name.size() != 15 && name.size() != 18) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        bool dash = i == 8 || i == 15;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    }
    return true;
}

bool make_dir(const std::string& path, std::string& error) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
}

void remove_tree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string child = path + "/" + name;
            struct stat info {};
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Makes a folder named by the time, never one that is there already.
bool make_run(const std::string& game_dir, std::string& name, std::string& error) {
    if (!make_dir(inside(game_dir, ".crease"), error)) return false;
    if (!make_dir(inside(game_dir, BACKUPS), error)) return false;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    for (int n = 0; n < 100; ++n) {
        char candidate[24];
        if (n == 0)
            std::snprintf(candidate, sizeof candidate, "%s", stamp);
        else
            std::snprintf(candidate, sizeof candidate, "%s-%02d", stamp, n);
        std::string folder = inside(game_dir, std::string(BACKUPS) + "/" + candidate);
        if (mkdir(folder.c_str(), 0777) == 0) {
            name = candidate;
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot make " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "cannot make a backup folder: a hundred runs in one second";
    return false;
}

bool copy_into(const std::string& game_dir, const std::string& folder, const std::string& path,
               bool& absent, std::string& error) {
    std::vector<unsigned char> bytes;
    std::string why;
    read_result result = read_whole_file(inside(game_dir, path), bytes, why);
    if (result == read_result::failed) {
        error = "cannot back up " + path + ": " + why;
        return false;
    }
    absent = result == read_result::absent;
    if (absent) return true;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        if (!make_dir(folder + "/" + path.substr(0, slash), error)) return false;
    if (!replace_file(folder + "/" + path, bytes, why)) {
        error = "cannot back up " + path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace

std::string run_folder(const std::string& game_dir, const std::string& run) {
    return inside(game_dir, std::string(BACKUPS) + "/" + run);
}

bool take_backup(const std::string& game_dir, const std::vector<std::string>& paths,
                 std::string& folder, std::string& error) {
    std::string name;
    if (!make_run(game_dir, name, error)) return false;
    folder = run_folder(game_dir, name);
    std::string manifest = std::string(MANIFEST_FIRST_LINE) + "\n";
    for (const std::string& path : paths) {
        bool absent = false;
        if (!copy_into(game_dir, folder, path, absent, error)) {
            remove_tree(folder);
            return false;
        }
        manifest += (absent ? "absent " : "copied ") + path + "\n";
    }
    std::string why;
    if (!replace_file(folder + "/" + MANIFEST,
                      std::vector<unsigned char>(manifest.begin(), manifest.end()), why)) {
        error = "cannot write the backup manifest: " + why;
        remove_tree(folder);
        return false;
    }
    std::vector<std::string> runs = list_runs(game_dir);
    for (size_t i = 0; i + RUNS_KEPT < runs.size(); ++i) remove_tree(run_folder(game_dir, runs[i]));
    return true;
}

std::vector<std::string> list_runs(const std::string& game_dir) {
    std::vector<std::string> runs;
    DIR* dir = opendir(inside(game_dir, BACKUPS).c_str());
    if (dir == nullptr) return runs;
    while (dirent* entry = readdir(dir))
        if (is_run_name(entry->d_name)) runs.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(runs.begin(), runs.end());
    return runs;
}

bool read_manifest(const std::string& game_dir, const std::string& run,
                   std::vector<backup_item>& items, std::string& error) {
    items.clear();
    std::vector<unsigned char> bytes;
    std::string path = run_folder(game_dir, run) + "/" + MANIFEST;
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
