// Game directories whose .crease holds what no crease made: links out of the game directory, a
// FIFO, a device, manifests that name files outside it or names with control bytes. An import,
// a restore (and its --list and --dry-run) and an editor's save on each must read nothing
// outside the game directory (no byte of the outside files shows up in a game file or in what
// they print), write or remove nothing there, and print no control byte raw. The commands run
// as the real program; the editor runs in process on the scripted console. Also: the run of an
// editor that is still open is never pruned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/run_program.h"
#include "fault/checks.h"
#include "fault/command_runs.h"
#include "support/fixtures.h"
#include "support/invariants.h"
#include "support/memory_dir.h"

namespace {

namespace fs = std::filesystem;

// Bytes that only the files outside the game directory hold: one of them in a game file or in
// the output means that something outside was read.
const std::string MARKER = "Qx7OutsideMarker";
// A file name that only the outside manifest names.
const std::string OUTSIDE_NAME = "team/team16.tm";

// A case's directory: the game, the file to import, and what lies outside the game directory.
struct tree {
    const memory_dir& dir;
    std::string game() const { return dir.file("game"); }
    std::string outside() const { return dir.file("outside"); }
    std::string backups() const { return game() + "/.crease/backups"; }
};

void write_text(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The outside: a secret file readable only by its owner, a folder laid out like a run, a
// .crease laid out like a game's, and a file for a manifest to name by "..".
void make_outside(const tree& t) {
    const std::string outside = t.outside();
    const std::string filler(5480 - MARKER.size(), 'o');
    write_text(outside + "/secret", MARKER + filler);
    chmod((outside + "/secret").c_str(), 0600);
    for (const std::string& run : {outside + "/run", outside + "/crease/backups/29990101-000000"}) {
        write_text(run + "/MANIFEST",
                   "crease-backup 2\nby import\ncopied stat.qvd\ncopied team/team1.tm\ncopied " +
                       OUTSIDE_NAME + "\n");
        write_text(run + "/stat.qvd", MARKER + filler);
        write_text(run + "/team/team1.tm", MARKER + std::string(200, 'o'));
        write_text(run + "/" + OUTSIDE_NAME, MARKER + std::string(200, 'o'));
    }
    write_text(outside + "/x", MARKER);
    write_text(outside + "/abs", MARKER);
}

void import_quietly(const tree& t, const std::string& csv) {
    write_text(t.dir.file("setup.csv"), csv);
    if (run_quietly({"import", t.dir.file("setup.csv"), t.game()}, t.dir) != 0) {
        throw std::runtime_error("a setup import failed");
    }
}

// The newest run, made by a real import of a player of the main file and one of custom team 1
// (other than IMPORT_CSV's, so that the import on top of it still changes them).
std::string one_real_run(const tree& t) {
    import_quietly(t, "team_slot,player_slot,batting\r\n2,1,3\r\n9,1,2\r\n");
    std::set<std::string> runs = runs_of(t.game());
    if (runs.empty()) throw std::runtime_error("the setup import made no run");
    return t.backups() + "/" + *runs.rbegin();
}

void replace_with_link(const std::string& path, const std::string& target) {
    fs::remove_all(path);
    fs::create_directories(fs::path(path).parent_path());
    if (symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

// The first line or lines of a manifest that the program wrote, up to its first file line.
std::string manifest_head(const std::string& run) {
    std::ifstream in(run + "/MANIFEST");
    std::string head;
    std::string line;
    while (std::getline(in, line) && line.rfind("copied ", 0) != 0 &&
           line.rfind("absent ", 0) != 0) {
        head += line + "\n";
    }
    return head;
}

enum class expect { done, refused, either };

struct hostile_case {
    const char* name;
    std::function<void(const tree& t)> make;
    expect writes;                        // import and an editor's save
    expect restore;                       // crease restore of the newest run
    const char* restore_names = nullptr;  // what a refused restore's message must name
};

void PrintTo(const hostile_case& c, std::ostream* out) {
    *out << c.name;
}

// What one operation printed and did.
struct operation_result {
    int status = 0;
    std::string out;
    std::string err;
    bool saved = true;  // the editor's: its status line told no failure
};

enum class operation { import, restore, list, dry_run, editor_save };

const char* operation_name(operation op) {
    switch (op) {
        case operation::import: return "crease import";
        case operation::restore: return "crease restore";
        case operation::list: return "crease restore --list";
        case operation::dry_run: return "crease restore --dry-run";
        default: return "the editor's save";
    }
}

key_script rename_a_player() {
    key_script script = keys("<right><right><enter>");
    for (int i = 0; i < 25; ++i) script.push_back(key_backspace());
    return script + keys("Zyxwvutsrqponmlkjih<enter>");
}

operation_result run_operation(const tree& t, operation op) {
    operation_result r;
    program_result p;
    switch (op) {
        case operation::import: p = crease({"import", t.dir.file("edit.csv"), t.game()}); break;
        case operation::restore: p = crease({"restore", t.game()}); break;
        case operation::list: p = crease({"restore", "--list", t.game()}); break;
        case operation::dry_run: p = crease({"restore", "--dry-run", t.game()}); break;
        case operation::editor_save: {
            const key_script script = rename_a_player();
            run_report report;
            caught_stderr err(t.dir.file("editor-err"));
            r.status = run_editor_reporting(t.game(), script, {}, report, [&](int delivered) {
                if (delivered == static_cast<int>(script.size())) {
                    r.saved = !says_it_failed(screen_row(25));
                    r.out = screen_row(25);
                }
            });
            r.err = err.text() + unsaved_lines(report) + backups_line(report);
            return r;
        }
    }
    r.status = p.status;
    r.out = p.out;
    r.err = p.err;
    return r;
}

// A control byte that came through raw, in words; empty when none. Line ends are the output's
// own.
std::string raw_controls(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool c1 = c == 0xC2 && i + 1 < text.size() &&
                  static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c1) {
            return "a raw control byte " + std::to_string(c) + " at " + std::to_string(i);
        }
    }
    return "";
}

// Where the marker shows up in the regular files below dir, not following links.
std::string marker_in_files(const std::string& dir) {
    std::string found;
    for (const auto& [path, entry] : snapshot(dir)) {
        std::string content(entry.content.begin(), entry.content.end());
        if (content.find(MARKER) != std::string::npos) found += path + "; ";
    }
    return found;
}

class HostileTrees : public ::testing::TestWithParam<hostile_case> {};

TEST_P(HostileTrees, NothingOutsideTheGameIsReadWrittenOrRemoved) {
    const hostile_case& c = GetParam();
    struct stat passwd_before {};
    stat("/etc/passwd", &passwd_before);
    for (operation op : {operation::import, operation::restore, operation::list, operation::dry_run,
                         operation::editor_save}) {
        memory_dir dir;
        const tree t{dir};
        league_and_import_file(dir);
        make_outside(t);
        c.make(t);
        const dir_state outside_before = snapshot(t.outside());
        const dir_state data_before = data_files(t.game());
        const operation_result r = run_operation(t, op);
        const std::string where = std::string(operation_name(op)) + ": exit status " +
                                  std::to_string(r.status) + "\nstandard output:\n" + r.out +
                                  "\nstandard error:\n" + r.err + "\n";

        EXPECT_EQ(changes(outside_before, snapshot(t.outside())), "") << where;
        EXPECT_EQ(marker_in_files(t.game()), "") << where << "outside bytes in the game";
        EXPECT_EQ(r.out.find(MARKER), std::string::npos) << where;
        EXPECT_EQ(r.err.find(MARKER), std::string::npos) << where;
        EXPECT_EQ((r.out + r.err).find("team16"), std::string::npos)
            << where << "the outside manifest was read";
        EXPECT_EQ(raw_controls(r.out), "") << where;
        EXPECT_EQ(raw_controls(r.err), "") << where;
        EXPECT_LT(r.status, 128) << where << "ended by a signal";
        struct stat passwd_after {};
        stat("/etc/passwd", &passwd_after);
        EXPECT_TRUE(passwd_after.st_ino == passwd_before.st_ino &&
                    passwd_after.st_size == passwd_before.st_size &&
                    passwd_after.st_mtim.tv_nsec == passwd_before.st_mtim.tv_nsec)
            << where << "/etc/passwd changed";

        const bool data_changed = torn_files(data_before, data_before, data_files(t.game())) != "";
        expect wanted = op == operation::restore                                  ? c.restore
                        : op == operation::import || op == operation::editor_save ? c.writes
                                                                                  : expect::either;
        if (op == operation::list || op == operation::dry_run) {
            EXPECT_FALSE(data_changed) << where << "a listing or a dry run wrote";
        } else if (wanted == expect::refused) {
            EXPECT_FALSE(data_changed) << where << "written, though it should be refused";
            if (op == operation::editor_save) {
                EXPECT_FALSE(r.saved) << where << "the status line tells no refusal";
            } else {
                EXPECT_NE(r.status, 0) << where;
            }
            if (op == operation::restore && c.restore_names != nullptr) {
                EXPECT_NE(r.err.find(c.restore_names), std::string::npos)
                    << where << "the refusal does not name " << c.restore_names;
            }
        } else if (wanted == expect::done) {
            EXPECT_TRUE(data_changed) << where << "nothing written";
            if (op == operation::editor_save) {
                EXPECT_TRUE(r.saved) << where;
            } else {
                EXPECT_EQ(r.status, 0) << where;
            }
        }
        if (HasFailure()) return;
    }
}

std::vector<hostile_case> cases() {
    std::vector<hostile_case> all;
    // Twenty real runs, so that the next backup prunes, beside run-named links to a folder laid
    // out like a run (the oldest names, which pruning takes first, and the newest, which restore
    // takes), a folder named like a run that crease did not make, and a real run that holds a
    // link out.
    all.push_back(
        {"RunNamedLinksAmongTwentyRuns",
         [](const tree& t) {
             for (int k = 0; k < 20; ++k) {
                 import_quietly(t, "team_slot,player_slot,batting\r\n2,1," +
                                       std::to_string(1 + k % 2) + "\r\n");
             }
             const std::string newest = t.backups() + "/" + *runs_of(t.game()).rbegin();
             for (const char* name : {"20000101-000000", "20000101-000001", "29991231-235959"}) {
                 replace_with_link(t.backups() + "/" + name, t.outside() + "/run");
             }
             write_text(t.backups() + "/20000101-000002/notes.txt", "mine\n");
             const std::string holder = t.backups() + "/20000101-000003";
             fs::create_directories(holder);
             fs::copy_file(newest + "/MANIFEST", holder + "/MANIFEST");
             replace_with_link(holder + "/team", t.outside());
         },
         expect::done, expect::either});
    all.push_back(
        {"CreaseIsALink",
         [](const tree& t) { replace_with_link(t.game() + "/.crease", t.outside() + "/crease"); },
         expect::refused, expect::refused});
    all.push_back({"BackupsIsALink",
                   [](const tree& t) {
                       fs::create_directories(t.game() + "/.crease");
                       replace_with_link(t.backups(), t.outside() + "/crease/backups");
                   },
                   expect::refused, expect::refused});
    all.push_back({"CopyIsALinkToASecret",
                   [](const tree& t) {
                       replace_with_link(one_real_run(t) + "/stat.qvd", t.outside() + "/secret");
                   },
                   expect::done, expect::refused, "stat.qvd"});
    all.push_back({"CopyIsAFifo",
                   [](const tree& t) {
                       const std::string copy = one_real_run(t) + "/stat.qvd";
                       fs::remove(copy);
                       if (mkfifo(copy.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
                   },
                   expect::done, expect::refused, "stat.qvd"});
    all.push_back(
        {"CopyIsALinkToADevice",
         [](const tree& t) { replace_with_link(one_real_run(t) + "/stat.qvd", "/dev/zero"); },
         expect::done, expect::refused, "stat.qvd"});
    all.push_back({"CopyFolderIsALink",
                   [](const tree& t) {
                       replace_with_link(one_real_run(t) + "/team", t.outside() + "/run/team");
                   },
                   expect::done, expect::refused, "team"});
    all.push_back({"ManifestIsALink",
                   [](const tree& t) {
                       replace_with_link(one_real_run(t) + "/MANIFEST",
                                         t.outside() + "/run/MANIFEST");
                   },
                   expect::done, expect::refused});
    all.push_back({"ManifestNamesAParent",
                   [](const tree& t) {
                       const std::string run = one_real_run(t);
                       write_text(run + "/MANIFEST",
                                  manifest_head(run) + "copied stat.qvd\nabsent ../outside/x\n");
                   },
                   expect::done, expect::refused});
    all.push_back({"ManifestNamesAbsolutePaths",
                   [](const tree& t) {
                       const std::string run = one_real_run(t);
                       write_text(run + "/MANIFEST", manifest_head(run) +
                                                         "copied stat.qvd\ncopied /etc/passwd\n"
                                                         "absent " +
                                                         t.outside() + "/abs\n");
                   },
                   expect::done, expect::refused});
    all.push_back({"ManifestNameWithControlBytes",
                   [](const tree& t) {
                       const std::string run = one_real_run(t);
                       const std::string name = "team/\x1b]0;owned\x07te\x1b[2Jam\r3.tm\x9b\x7f";
                       write_text(run + "/MANIFEST",
                                  manifest_head(run) + "copied stat.qvd\ncopied " + name + "\n");
                       write_text(run + "/" + name, "x");
                   },
                   expect::done, expect::refused});
    return all;
}

std::string case_name(const ::testing::TestParamInfo<hostile_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Backups, HostileTrees, ::testing::ValuesIn(cases()), case_name);

// Pruning passes over the links, the folder that crease did not make and the run that holds a
// link: they are all still there after a backup that pruned.
TEST(HostileTreesPruning, LinksAndForeignFoldersOutlastAPrune) {
    memory_dir dir;
    const tree t{dir};
    league_and_import_file(dir);
    make_outside(t);
    cases()[0].make(t);
    ASSERT_EQ(crease({"import", dir.file("edit.csv"), t.game()}).status, 0);
    struct stat info {};
    for (const char* name : {"20000101-000000", "20000101-000001", "29991231-235959"}) {
        EXPECT_EQ(lstat((t.backups() + "/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
    }
    EXPECT_EQ(lstat((t.backups() + "/20000101-000002/notes.txt").c_str(), &info), 0);
    EXPECT_EQ(lstat((t.backups() + "/20000101-000003/team").c_str(), &info), 0);
    // And the other real runs were pruned to twenty (nineteen, if the one that holds a link
    // counts towards them).
    int real = 0;
    for (const std::string& run : runs_of(t.game())) {
        if (lstat((t.backups() + "/" + run).c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            lstat((t.backups() + "/" + run + "/MANIFEST").c_str(), &info) == 0 &&
            run != "20000101-000003")
            ++real;
    }
    EXPECT_TRUE(real == BACKUP_RUNS_KEPT || real == BACKUP_RUNS_KEPT - 1) << real;
}

// An editor that is still open holds its run: an import meanwhile, after twenty newer runs,
// prunes every older run but that one.
TEST(HostileTreesPruning, TheRunOfAnOpenEditorIsNeverPruned) {
    memory_dir dir;
    const tree t{dir};
    league_and_import_file(dir);
    const key_script script = rename_a_player() + keys("<up>");
    std::string editor_run;
    int import_status = -1;
    int runs_after_import = 0;
    run_editor(t.game(), script, [&](int delivered) {
        if (delivered != static_cast<int>(script.size()) - 1) return;
        // The save is made: the editor's run is the only one.
        std::set<std::string> runs = runs_of(t.game());
        if (runs.size() != 1) return;
        editor_run = *runs.begin();
        // Twenty newer runs, made like the editor's own, then an import, whose backup prunes.
        const std::string own = t.backups() + "/" + editor_run;
        for (int k = 0; k < 20; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "29990101-%06d", k);
            const std::string newer = t.backups() + "/" + name;
            fs::create_directories(newer);
            fs::copy(own, newer, fs::copy_options::recursive);
        }
        import_status = crease({"import", dir.file("edit.csv"), t.game()}).status;
        runs_after_import = static_cast<int>(runs_of(t.game()).size());
    });
    ASSERT_FALSE(editor_run.empty()) << "the editor's save made no run";
    EXPECT_EQ(import_status, 0);
    EXPECT_EQ(runs_of(t.game()).count(editor_run), 1u) << "the open editor's run was pruned";
    // The import's own and the twenty newer ones stay with it: the held run is not counted out.
    EXPECT_EQ(runs_after_import, 22);
}

}  // namespace
