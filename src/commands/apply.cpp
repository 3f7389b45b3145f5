// Writing an import's or a restore's files through the data layer's one transaction.
#include "commands/apply.h"

#include <cstring>
#include <vector>

#include "commands/command_line.h"
#include "data/backup.h"
#include "data/journal.h"
#include "data/platform.h"

namespace {

// Compares a game as it was read with the game as it is to become, passes the files that differ to
// one transaction, and turns the result into an exit status and a message. write_game maps its
// word to a write_kind and calls write_changes, which lists the changes with changes_between,
// opens a backup run, runs the transaction and ends the run. On a failure, failure_words tells the
// cause and outcome_words tells the state the files were left in.
const char* kind_name(write_kind kind) {
    return kind == write_kind::import ? "import" : "restore";
}

backup_maker maker_of(write_kind kind) {
    return kind == write_kind::import ? backup_maker::import : backup_maker::restore;
}

// The files whose bytes, or whose being there, differ.
std::vector<file_change> changes_between(const game& before, const game& after) {
    std::vector<file_change> changes;
    for (int file = 0; file < GAME_FILES; ++file) {
        const game_file& old_file = before.files[file];
        const game_file& new_file = after.files[file];
        // A file whose mode alone differs counts as unchanged, since only presence and bytes are
        // compared.
        if (old_file.present == new_file.present && old_file.bytes == new_file.bytes) continue;
        file_change change;
        change.name = game_file_name(file);
        change.existed = old_file.present;
        // For an absent file the bytes stay unset; existed and remains are what tell an absent
        // file from an empty one.
        if (old_file.present) change.before = old_file.bytes;
        change.remains = new_file.present;
        if (new_file.present) change.after = new_file.bytes;
        change.mode = new_file.mode;
        changes.push_back(std::move(change));
    }
    return changes;
}

const char* signal_name(int signal) {
    switch (signal) {
        case QUIT_INTERRUPT: return "SIGINT";
        case QUIT_TERMINATE: return "SIGTERM";
        case QUIT_HANGUP: return "SIGHUP";
        default: return "a signal";
    }
}

// What stopped the transaction, in words: "cannot write stat.qvd: ...".
std::string failure_words(const transaction_result& result) {
    switch (result.fault) {
        case transaction_fault::changed:
            return "cannot write " + result.file +
                   ": it was changed by another program since it was read";
        case transaction_fault::not_regular:
            return "cannot write " + result.file + ": not a regular file";
        case transaction_fault::broken_link:
            return "cannot write " + result.file + ": the file is a broken link";
        case transaction_fault::link: return result.detail;
        case transaction_fault::backup:
            return "cannot back up " + result.file + ": " + backup_words(result.backup);
        case transaction_fault::interrupted:
            return std::string("interrupted by ") + signal_name(result.signal);
        default: {
            // With an error number the system's words follow the detail, if there is one: detail
            // "D" and ENOENT give "D: No such file or directory". Without an error number the
            // detail stands alone.
            std::string words = result.error != 0 ? std::strerror(result.error) : result.detail;
            if (!result.detail.empty() && result.error != 0) words = result.detail + ": " + words;
            // A fault that names no file still gives a whole sentence, about the game's files in
            // general.
            return "cannot write " + (result.file.empty() ? "the game's files" : result.file) +
                   ": " + words;
        }
    }
}

// What became of the game's files after a failure.
std::string outcome_words(const transaction_result& result, const std::string& game_dir,
                          write_kind kind) {
    // This is tested first because put_back only says something once bytes have been written.
    if (!result.written) return kind == write_kind::import ? "nothing written" : "nothing put back";
    if (result.put_back)
        return std::string("what was written is put back: nothing of this ") + kind_name(kind) +
               " is left in the game's files";
    // An empty game_dir is the current directory, so no slash may be put before the path: "" gives
    // ".crease/journal", while "g" gives "g/.crease/journal".
    std::string journal = (game_dir.empty() ? std::string() : game_dir + "/") + ".crease/journal";
    return "cannot put back what was written; " + journal +
           " keeps the old bytes, and the next crease command puts them back";
}

}  // namespace

int write_changes(const char* program, const game& before, const game& after, write_kind kind,
                  bool backup, std::string& backups) {
    // Cleared before the early return below, so a caller that reuses its string never shows the
    // folder of an earlier run.
    backups.clear();
    std::vector<file_change> changes = changes_between(before, after);
    // With no differing file it ends here, before a backup run or a transaction is started.
    if (changes.empty()) return 0;
    backup_run run;
    backup_start(run, before.dir, maker_of(kind));
    // When backup is false the run is still started and ended, but the transaction gets a null
    // pointer in place of it.
    transaction_result result =
        write_transaction(before.dir, kind_name(kind), changes, backup ? &run : nullptr);
    backups = backup_folder(run);
    backup_end(run);
    if (result.fault == transaction_fault::none) return 0;
    complain(program, failure_words(result) + "; " + outcome_words(result, before.dir, kind));
    // A signal has its own status, so a caller can tell it from an ordinary failure: signal 2
    // gives 130, signal 15 gives 143.
    if (result.fault == transaction_fault::interrupted) return 128 + result.signal;
    return 1;
}

int write_game(const char* program, const game& before, const game& after, const char* kind,
               bool backup, const std::string& summary) {
    std::string backups;
    // Only the exact word "restore" selects a restore; any other word is treated as an import.
    write_kind which = std::strcmp(kind, "restore") == 0 ? write_kind::restore : write_kind::import;
    int status = write_changes(program, before, after, which, backup, backups);
    // A failure has already been told by write_changes, so here only its status is passed on.
    if (status == 0)
        complain(program,
                 summary + " written" + (backups.empty() ? "" : "; backups in " + backups));
    return status;
}
