// The commands' names for the backup runs, each forwarded to the data layer's backups.
#include "commands/backups.h"

#include "data/backup.h"

// Puts the commands' calls for backup runs into the form that the data layer takes. The longer
// take_backup starts a run, copies the paths one after another, and then either ends the run or
// discards it at the first failure; read_manifest cuts a manifest down to its items. run_folder
// only joins text and does not double a slash that already ends game_dir.
std::string run_folder(const std::string& game_dir, const std::string& run) {
    std::string folder = std::string(BACKUP_DIR) + "/" + run;
    if (game_dir.empty()) return folder;
    return game_dir.back() == '/' ? game_dir + folder : game_dir + "/" + folder;
}

bool take_backup(const std::string& game_dir, const std::vector<std::string>& paths,
                 std::string& folder, std::string& error, backup_maker by) {
    backup_run run;
    backup_start(run, game_dir, by);
    for (const std::string& path : paths) {
        std::string why;
        // The first path that fails stops the loop, and the paths after it are not tried.
        if (backup_file(run, path, why) != 0) {
            error = "cannot back up " + path + ": " + why;
            // Half a run would restore half the state: none at all is better.
            backup_discard(run);
            return false;
        }
    }
    // Set only on success; after a failure the caller's folder string is as it was.
    folder = backup_folder(run);
    backup_end(run);
    return true;
}

bool take_backup(const std::string& game_dir, const std::vector<std::string>& paths,
                 std::string& folder, std::string& error) {
    return take_backup(game_dir, paths, folder, error, backup_maker::editor);
}

bool list_runs(const std::string& game_dir, std::vector<std::string>& runs, std::string& error) {
    return backup_list_runs(game_dir, runs, error);
}

bool read_manifest(const std::string& game_dir, const std::string& run,
                   std::vector<backup_item>& items, std::string& error) {
    backup_manifest manifest;
    bool read = backup_read_manifest(game_dir, run, manifest, error);
    // A failed read empties items, so neither a partly read manifest nor the caller's earlier
    // contents can pass for the result.
    items = read ? manifest.items : std::vector<backup_item>{};
    return read;
}
