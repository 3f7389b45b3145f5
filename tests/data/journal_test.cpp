// The transaction over several game files and its journal, on real files in a temporary game
// directory: in-place writes, refusals, other programs' changes, failures, signals, and the
// recovery of what a crash leaves.
#include "data/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "data/backup.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Distinct, never-zero bytes, so that a byte written at the wrong place shows.
bytes pattern(size_t size, unsigned seed) {
    // The values run from 1 to 251 and repeat after 251 bytes, since 7 and 251 share no factor:
    // seed 1 begins 2, 9, 16. Patterns of different small seeds differ at every offset, so going
    // from one to another changes every byte they have in common.
    bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(1 + (i * 7 + seed) % 251);
    return b;
}

// The bytes with count bytes from offset on set to value.
bytes with(bytes b, size_t offset, size_t count, unsigned char value) {
    // The caller keeps offset + count within the size; the copy is neither checked nor lengthened
    // here.
    for (size_t i = 0; i < count; ++i) b[offset + i] = value;
    return b;
}

// A file that is there before and after. What it holds in before is what the transaction expects
// on disk where it writes; anything else there ends in the fault changed.
file_change in_place(const std::string& name, const bytes& before, const bytes& after) {
    file_change change;
    change.name = name;
    change.existed = true;
    change.before = before;
    change.after = after;
    return change;
}

// Leaving existed and before as the struct starts them describes a file that is not there yet. The
// mode is a request, from which the umask still takes bits away.
file_change created(const std::string& name, const bytes& after, unsigned mode) {
    file_change change;
    change.name = name;
    change.after = after;
    change.mode = mode;
    return change;
}

// What makes this a removal is remains = false; after is left unset. The old bytes are needed both
// to notice another program's change and to make the file again when the transaction is put back.
file_change removed(const std::string& name, const bytes& before) {
    file_change change;
    change.name = name;
    change.existed = true;
    change.before = before;
    change.remains = false;
    return change;
}

// Comparing results as one line of text makes a failed expectation print every field at once. The
// detail text is not part of it, so a test that cares about it checks it separately.
std::string shown(const transaction_result& r) {
    // Indexed by the number of the fault, so the order here has to follow the order of the
    // enumerators; a fault added there needs its name at the same place here.
    static const char* const names[] = {"none", "changed", "not_regular", "broken_link",
                                        "link", "backup",  "system",      "interrupted"};
    return std::string(names[static_cast<int>(r.fault)]) + " error=" + std::to_string(r.error) +
           " file=" + r.file + " signal=" + std::to_string(r.signal) +
           " written=" + std::to_string(r.written) + " put_back=" + std::to_string(r.put_back);
}

// Builds the expected line through shown itself, so both sides have the same format. It takes no
// put_back: a result matches only if its put_back is still what a new transaction_result has.
std::string outcome(transaction_fault fault, int error, const std::string& file, bool written,
                    int signal = 0) {
    transaction_result r;
    r.fault = fault;
    r.error = error;
    r.file = file;
    r.written = written;
    r.signal = signal;
    return shown(r);
}

// Gives 0 when the path cannot be examined. The tests compare the number before and after a write:
// an equal one shows that the file was written in place and not replaced by a new one.
ino_t inode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The mask keeps the permission bits with set-uid, set-gid and sticky, and drops the file type, so
// that the result compares directly with a value such as 0640. A missing file gives 0.
unsigned mode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

// The umask can be read only by setting another one, so it is exchanged for 022 and set back at
// once.
unsigned current_umask() {
    mode_t mask = umask(022);
    umask(mask);
    return static_cast<unsigned>(mask);
}

// The run folders in the game's backups.
std::vector<std::string> runs_in(const std::string& game) {
    std::vector<std::string> names;
    fs::path backups = fs::path(game) / BACKUP_DIR;
    // With an error code the iterator of a missing or unreadable folder is simply the end, so a
    // game without backups gives an empty list and no exception.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(backups, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

// The step at which the hook below ends the process, as a crash there would; and the last step
// it saw.
int crash_step = -1;
// Steps count from 0, so a crash_step of -1 matches none and the transaction runs to its end;
// last_step then holds the number of its final step.
int last_step = -1;
// _exit runs no destructors and no exit handlers, so nothing is tidied up and the journal stays as
// a crash would leave it. Its status 0 is also how crash() tells this end from a transaction that
// ran through, which returns 1.
void crash_hook(int step) {
    last_step = step;
    if (step == crash_step) _exit(0);
}

// Lets a test act at a step through a lambda that captures its own variables. Those captures may
// be gone once the test's loop body ends, so the tests take the hook away right after the
// transaction.
std::function<void(int)> step_action;
void action_hook(int step) {
    if (step_action) step_action(step);
}

// The league file's offsets used below: team record 3, and players 2/5 and 6/0.
constexpr size_t TEAM_3 = 3 * 31;
// The team table takes 744 bytes, 24 records of 31, and then each team has 592 bytes, 16 players
// of 37. Player 2/5 starts at 744 + 1184 + 185 = 2113 and player 6/0 at 744 + 3552 = 4296. Eight
// teams end at 5480, the size of main_old.
constexpr size_t PLAYER_2_5 = 744 + 592 * 2 + 37 * 5;
constexpr size_t PLAYER_6_0 = 744 + 592 * 6;

// A game directory with a main file, a custom file that an import lengthens into the league
// layout, one that it removes and room for one that it creates.
class Journal : public testing::Test {
   protected:
    void SetUp() override {
        // The hook and the action are globals shared by all tests, so each test begins without
        // them, whatever a test that stopped early left behind.
        transaction_step_hook = nullptr;
        step_action = nullptr;
        fs::create_directory(dir.file("team"));
        write_old();
    }
    void TearDown() override { transaction_step_hook = nullptr; }

    // Brings the four names back to the state before the import, and is called again for each case
    // of a loop. It leaves .crease and any further files alone; a test that adds those has to see
    // to them itself.
    void write_old() {
        write_bytes(dir.file("stat.qvd"), main_old);
        write_bytes(dir.file("team/team1.tm"), custom_old);
        write_bytes(dir.file("team/team2.tm"), doomed);
        // Set explicitly because the umask may have made the file with less. expect_old asks for
        // 0666 again, so putting back a removed file must give back its mode as well as its bytes.
        chmod(dir.file("team/team2.tm").c_str(), 0666);
        fs::remove(dir.file("team/team3.tm"));
    }

    // The order decides the step numbers the tests use: steps 0 and 1 write the two pieces of the
    // main file, 2 the custom file, 3 creates team3, 4 removes team2, and 5 is the call after the
    // last.
    std::vector<file_change> changes() const {
        return {in_place("stat.qvd", main_old, main_new),
                in_place("team/team1.tm", custom_old, custom_new),
                created("team/team3.tm", made, 0640), removed("team/team2.tm", doomed)};
    }

    void expect_old() const {
        EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_old);
        EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), custom_old);
        EXPECT_EQ(read_bytes(dir.file("team/team2.tm")), doomed);
        EXPECT_EQ(mode_of(dir.file("team/team2.tm")), 0666u);
        EXPECT_FALSE(fs::exists(dir.file("team/team3.tm")));
    }

    void expect_no_journal() const {
        EXPECT_FALSE(fs::exists(dir.file(".crease/journal")));
        EXPECT_FALSE(fs::exists(dir.file(".crease/journal.new")));
    }

    // Without a run the transaction makes no backups. The word "import" is what the recovery
    // messages name later, so the expressions that match them depend on it.
    transaction_result write(const std::vector<file_change>& list, backup_run* run = nullptr) {
        return write_transaction(dir.path(), "import", list, run);
    }

    temp_dir dir;
    // Each pattern has its own seed, so bytes that end up in the wrong file show up in a
    // comparison.
    const bytes main_old = pattern(5480, 1);
    // Two records of the main file change: team 3's name and a byte of player 2/5.
    const bytes main_new = with(with(main_old, TEAM_3 + 2, 4, 'N'), PLAYER_2_5 + 30, 1, 9);
    const bytes custom_old = pattern(618, 2);
    // Longer than custom_old, 1336 bytes against 618, and different from it at every shared
    // offset, so this change both rewrites and lengthens the file.
    const bytes custom_new = pattern(1336, 3);
    const bytes doomed = pattern(211, 4);
    const bytes made = pattern(618, 5);
};

TEST_F(Journal, ChangesEveryFileInPlaceAndLeavesNoJournal) {
    // A second name for the same inode. Writing in place shows through it; writing a new file and
    // renaming it over stat.qvd would leave the old bytes under this name.
    ASSERT_EQ(link(dir.file("stat.qvd").c_str(), dir.file("hard-link").c_str()), 0);
    chmod(dir.file("stat.qvd").c_str(), 0640);
    ino_t main_inode = inode_of(dir.file("stat.qvd"));
    ino_t custom_inode = inode_of(dir.file("team/team1.tm"));
    backup_run run;
    backup_start(run, dir.path(), backup_maker::import);

    EXPECT_EQ(shown(write(changes(), &run)), outcome(transaction_fault::none, 0, "", false));

    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_new);
    EXPECT_EQ(read_bytes(dir.file("hard-link")), main_new);
    EXPECT_EQ(inode_of(dir.file("stat.qvd")), main_inode);
    EXPECT_EQ(mode_of(dir.file("stat.qvd")), 0640u);
    EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), custom_new);
    EXPECT_EQ(inode_of(dir.file("team/team1.tm")), custom_inode);
    EXPECT_EQ(read_bytes(dir.file("team/team3.tm")), made);
    // The file is created with the mode asked for less the umask: with a umask of 022, 0640 stays
    // 0640, and with 077 it becomes 0600.
    EXPECT_EQ(mode_of(dir.file("team/team3.tm")), 0640u & ~current_umask());
    EXPECT_FALSE(fs::exists(dir.file("team/team2.tm")));
    expect_no_journal();
    // Every file was backed up as it was, the new one as absent.
    ASSERT_FALSE(run.folder.empty());
    EXPECT_EQ(read_bytes(dir.file(run.folder + "/stat.qvd")), main_old);
    EXPECT_EQ(read_bytes(dir.file(run.folder + "/team/team2.tm")), doomed);
    EXPECT_EQ(run.files.size(), 4u);
    backup_end(run);
}

TEST_F(Journal, WithNothingToChangeTouchesNothing) {
    backup_run run;
    backup_start(run, dir.path(), backup_maker::import);
    // Neither there before nor wanted after, so there is nothing to do for it, just as for a file
    // whose old and new bytes are equal. Neither may cause a journal, a backup or even the .crease
    // folder.
    file_change absent_stays_absent = created("team/team9.tm", {}, 0666);
    absent_stays_absent.remains = false;
    EXPECT_EQ(shown(write({in_place("stat.qvd", main_old, main_old), absent_stays_absent}, &run)),
              outcome(transaction_fault::none, 0, "", false));
    EXPECT_FALSE(fs::exists(dir.file(".crease")));
    EXPECT_TRUE(run.folder.empty());
    expect_old();
}

// What the transaction writes, byte by byte: only the records that change, so that another
// program's change to any other record stays, and one to a record being written is refused.
TEST_F(Journal, AnotherProgramsChangeIsKeptOrRefusedByRecord) {
    struct Case {
        const char* label;
        const char* file;
        size_t offset;  // the other program's byte
        bool refused;
    };
    // Byte 700 is the only one that changes. Outside the records the bytes stand alone, so a
    // foreign change at 701 is kept while one at 700 is refused. In a table the whole record
    // counts: TEAM_3 + 20 is refused although only bytes 2 to 5 of that record change.
    const bytes lone_old = pattern(800, 7);  // the single-team layout: 618-999 is no record
    const bytes lone_new = with(lone_old, 700, 1, 0xAB);
    for (const Case& c : {
             Case{"another player of the main file", "stat.qvd", PLAYER_6_0 + 3, false},
             Case{"the team table's next record", "stat.qvd", TEAM_3 + 31, false},
             Case{"the same team record, a byte not changed", "stat.qvd", TEAM_3 + 20, true},
             Case{"the same player, its first byte", "stat.qvd", PLAYER_2_5, true},
             Case{"beyond the records, the next byte", "team/team4.tm", 701, false},
             Case{"beyond the records, the same byte", "team/team4.tm", 700, true},
             Case{"the custom file, which every record of changes", "team/team1.tm", 600, true},
         }) {
        SCOPED_TRACE(c.label);
        write_old();
        write_bytes(dir.file("team/team4.tm"), lone_old);
        // What each file holds once the other program has been there. After a refusal every file
        // must still match this, not just the one that was changed.
        std::map<std::string, bytes> others = {
            {"stat.qvd", main_old}, {"team/team1.tm", custom_old}, {"team/team4.tm", lone_old}};
        bytes& theirs = others[c.file];
        // An exclusive or with a nonzero value always gives a different byte, whatever was there.
        // The same step on the expected bytes further down puts the other program's change on top
        // of the import's.
        theirs[c.offset] ^= 0x55;
        write_bytes(dir.file(c.file), theirs);

        transaction_result r = write({in_place("stat.qvd", main_old, main_new),
                                      in_place("team/team1.tm", custom_old, custom_new),
                                      in_place("team/team4.tm", lone_old, lone_new)});
        if (c.refused) {
            EXPECT_EQ(shown(r), outcome(transaction_fault::changed, 0, dir.file(c.file), false));
            EXPECT_EQ(read_bytes(dir.file("stat.qvd")), others["stat.qvd"]);
            EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), others["team/team1.tm"]);
            EXPECT_EQ(read_bytes(dir.file("team/team4.tm")), others["team/team4.tm"]);
        } else {
            EXPECT_EQ(shown(r), outcome(transaction_fault::none, 0, "", false));
            // The cases that are not refused touch only stat.qvd and team4.tm, so two possible
            // contents are enough. A case that lets another file through needs its own here.
            bytes expected = std::string(c.file) == "stat.qvd" ? main_new : lone_new;
            expected[c.offset] ^= 0x55;
            EXPECT_EQ(read_bytes(dir.file(c.file)), expected);
        }
        expect_no_journal();
    }
}

// The other program changes a file while the transaction is writing: a record already being
// written is noticed just before its piece, and what was written goes back.
TEST_F(Journal, AChangeMadeWhileWritingIsRefusedAndTheWritesGoBack) {
    struct Case {
        const char* label;
        std::function<void()> meddle;
        const char* file;
    };
    for (const Case& c : {
             Case{"a byte of the custom file's piece",
                  [&] { write_bytes(dir.file("team/team1.tm"), with(custom_old, 5, 1, 0)); },
                  "team/team1.tm"},
             Case{"the custom file grown by a byte",
                  [&] {
                      bytes longer = custom_old;
                      longer.push_back(1);
                      write_bytes(dir.file("team/team1.tm"), longer);
                  },
                  "team/team1.tm"},
             Case{"the custom file replaced by another one",
                  [&] {
                      // The same bytes under a new inode: the contents alone would not show the
                      // exchange, yet it has to be refused like any other change.
                      write_bytes(dir.file("other"), custom_old);
                      fs::rename(dir.file("other"), dir.file("team/team1.tm"));
                  },
                  "team/team1.tm"},
             Case{"the file to create made by another",
                  [&] { write_bytes(dir.file("team/team3.tm"), {1}); }, "team/team3.tm"},
             Case{"the file to remove changed",
                  [&] { write_bytes(dir.file("team/team2.tm"), with(doomed, 0, 1, 0)); },
                  "team/team2.tm"},
         }) {
        SCOPED_TRACE(c.label);
        write_old();
        // After the main file's two pieces.
        step_action = [&](int step) {
            // Both pieces of the main file are on disk by now, so the refusal has something to put
            // back, which is why the expected outcome has written set.
            if (step == 2) c.meddle();
        };
        transaction_step_hook = action_hook;
        backup_run run;
        backup_start(run, dir.path(), backup_maker::import);
        std::vector<file_change> list = changes();
        // Moves the file that is changed to second place, so that its own write comes at step 2,
        // directly after the meddling. With the list as it stands, team2's turn would come at step
        // 4 and team3's at step 3.
        if (std::string(c.file) == "team/team2.tm") std::swap(list[1], list[3]);
        if (std::string(c.file) == "team/team3.tm") std::swap(list[1], list[2]);
        transaction_result r = write(list, &run);
        transaction_step_hook = nullptr;
        EXPECT_EQ(shown(r), outcome(transaction_fault::changed, 0, dir.file(c.file), true));
        EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_old);
        EXPECT_TRUE(run.folder.empty()) << "the backups are forgotten";
        EXPECT_TRUE(runs_in(dir.path()).empty());
        expect_no_journal();
        backup_end(run);
    }
}

TEST_F(Journal, RefusesWhatIsNoRegularFileBeforeWritingAnything) {
    struct Case {
        const char* label;
        const char* file;  // replaced by what make puts there
        std::function<void(const std::string&)> make;
        transaction_fault fault;
        const char* shown_file;  // the path told, inside the game directory
    };
    // These put something in place of a file that must not be written to as one. Opening a FIFO
    // can wait for its other end, so the refusal must come without such a wait.
    auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
    auto folder = [](const std::string& path) { fs::create_directory(path); };
    auto dangling = [](const std::string& path) { fs::create_symlink("nowhere", path); };
    for (const Case& c : {
             Case{"a FIFO for a file read", "team/team1.tm", fifo, transaction_fault::not_regular,
                  "team/team1.tm"},
             Case{"a folder for a file read", "team/team1.tm", folder,
                  transaction_fault::not_regular, "team/team1.tm"},
             Case{"a broken link for a file read", "team/team1.tm", dangling,
                  transaction_fault::broken_link, "team/team1.tm"},
             Case{"a FIFO for the file to create", "team/team3.tm", fifo,
                  transaction_fault::not_regular, "team/team3.tm"},
             Case{"a broken link for the file to create", "team/team3.tm", dangling,
                  transaction_fault::broken_link, "team/team3.tm"},
             Case{"a broken link for the file to remove", "team/team2.tm", dangling,
                  transaction_fault::broken_link, "team/team2.tm"},
             Case{".crease a link to a folder", ".crease",
                  [](const std::string& path) {
                      fs::create_directory(path + "-real");
                      fs::create_symlink(path + "-real", path);
                  },
                  transaction_fault::link, ".crease"},
             Case{"a journal already there", ".crease",
                  [](const std::string& path) {
                      fs::create_directory(path);
                      write_bytes(path + "/journal", {1, 2, 3});
                  },
                  transaction_fault::system, ".crease/journal"},
         }) {
        SCOPED_TRACE(c.label);
        // What the case before put in place of a file goes first: writing into a FIFO waits.
        for (const char* name : {".crease", ".crease-real", "team/team1.tm", "team/team2.tm"})
            fs::remove_all(dir.file(name));
        write_old();
        fs::remove_all(dir.file(c.file));
        c.make(dir.file(c.file));
        backup_run run;
        backup_start(run, dir.path(), backup_maker::import);
        transaction_result r = write(changes(), &run);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.file, dir.file(c.shown_file));
        EXPECT_FALSE(r.written);
        EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_old);
        EXPECT_TRUE(run.folder.empty());
        EXPECT_TRUE(runs_in(dir.path()).empty());
        // A journal that is already there may be the only way back from an earlier change, so the
        // transaction leaves it byte for byte, without regard to whether it can be read, and says
        // what to do first.
        if (c.fault == transaction_fault::system) {
            EXPECT_EQ(r.detail,
                      "an interrupted change must be put back first: run any crease command");
            EXPECT_EQ(read_bytes(dir.file(".crease/journal")), bytes({1, 2, 3}));
        } else {
            // In the case of the linked .crease these paths lead through the link, so this also
            // checks that no journal was made in the folder behind it.
            expect_no_journal();
        }
        backup_end(run);
    }
}

// A write that fails part-way: under a file-size limit of 30000 bytes, the main file's pieces
// go, and then a piece of a longer file that straddles the limit goes in part.
TEST_F(Journal, AFailedWritePutsBackEveryFile) {
    const bytes long_old = pattern(65536, 8);
    // The old pattern has no zero byte, so all 20 bytes really change. The piece covers 29990 to
    // 30009: the first ten fit below the limit of 30000, and the rest cannot be written, which
    // gives EFBIG.
    const bytes long_new = with(long_old, 29990, 20, 0);  // beyond the records: 20 lone bytes
    write_bytes(dir.file("team/team5.tm"), long_old);
    // The limit holds for a whole process, so it is set in a child. Expectations that fail in
    // there would not reach this test, so the child tells its outcome by its exit status.
    int status = in_child([&] {
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered. Putting back still works under it, because the bytes
        // that were written all lie below 30000.
        limit.rlim_cur = 30000;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        transaction_result r = write({in_place("stat.qvd", main_old, main_new),
                                      in_place("team/team5.tm", long_old, long_new)});
        if (shown(r) !=
            outcome(transaction_fault::system, EFBIG, dir.file("team/team5.tm"), true)) {
            std::fprintf(stderr, "%s\n", shown(r).c_str());
            return 4;
        }
        // The file-size limit's signal was ignored only while the transaction ran.
        struct sigaction now {};
        sigaction(SIGXFSZ, nullptr, &now);
        return now.sa_handler == SIG_DFL ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "3: setup, 4: another outcome, 5: the signal left ignored";
    expect_old();
    EXPECT_EQ(read_bytes(dir.file("team/team5.tm")), long_old);
    expect_no_journal();
}

TEST_F(Journal, ASignalPutsBackWhatWasWrittenAndIsTold) {
    struct Case {
        int signal;
        int at_step;
        bool written;
    };
    // The three points differ in what must go back: at step 1 one piece is written, at step 0
    // nothing yet, and at step 5 everything. Even after the last write a signal still undoes the
    // whole import.
    for (const Case& c : {Case{SIGINT, 1, true}, Case{SIGTERM, 0, false}, Case{SIGHUP, 5, true}}) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " at step " << c.at_step);
        write_old();
        // The program's own handler, which the transaction must give back.
        struct sigaction mine {};
        mine.sa_handler = [](int) {};
        sigemptyset(&mine.sa_mask);
        struct sigaction previous {};
        ASSERT_EQ(sigaction(c.signal, &mine, &previous), 0);
        step_action = [&](int step) {
            // raise returns only after the handler has run, so the signal arrives at exactly this
            // step and not at some later moment.
            if (step == c.at_step) raise(c.signal);
        };
        transaction_step_hook = action_hook;
        backup_run run;
        backup_start(run, dir.path(), backup_maker::import);
        transaction_result r = write(changes(), &run);
        transaction_step_hook = nullptr;
        struct sigaction after {};
        // One call gives the test process its earlier handler back and reads the one that was in
        // force, which must be the test's own again.
        sigaction(c.signal, &previous, &after);
        EXPECT_EQ(after.sa_handler, mine.sa_handler);
        EXPECT_EQ(shown(r), outcome(transaction_fault::interrupted, 0, "", c.written, c.signal));
        expect_old();
        expect_no_journal();
        EXPECT_TRUE(run.folder.empty());
        EXPECT_TRUE(runs_in(dir.path()).empty());
        backup_end(run);
    }
}

// ---- Recovery ----

// Crashes the transaction, with backups, in a child at the given step; false when the child
// did not end there.
bool crash(const std::string& game, const std::vector<file_change>& list, int step) {
    // The hook and crash_step are set in the child only, so the test's own process keeps its hook
    // unset and can run the recovery undisturbed.
    return in_child([&] {
               crash_step = step;
               transaction_step_hook = crash_hook;
               backup_run run;
               backup_start(run, game, backup_maker::import);
               write_transaction(game, "import", list, &run);
               // Reached only when the step never came, for example because the transaction was
               // refused before it.
               return 1;
           }) == 0;
}

// The group captures the number of files, which the test compares with the step. The seconds may
// go beyond 59 to allow for a leap second, and the s is optional for a single file.
const std::regex put_back_message(
    "put back an interrupted import of 20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:"
    "[0-6][0-9] UTC: ([0-9]+) files?");

TEST_F(Journal, RecoveryPutsBackWhateverACrashLeft) {
    // How many steps the transaction takes: a write of each piece, a create, a removal, and the
    // step after the last.
    temp_dir copy;
    // The counting run completes and changes its files, so it works on a copy and leaves the game
    // directory for the crashes.
    fs::copy(dir.path(), copy.path(), fs::copy_options::recursive);
    int steps = in_child([&] {
        transaction_step_hook = crash_hook;
        crash_step = -1;
        write_transaction(copy.path(), "import", changes(), nullptr);
        // The count comes back as the exit status, which holds 0 to 255; that is ample for five
        // steps.
        return last_step;
    });
    ASSERT_EQ(steps, 5);
    // Taken once before the loop, so neither rewriting the old files nor any of the recoveries may
    // replace the main file.
    ino_t main_inode = inode_of(dir.file("stat.qvd"));
    for (int step = 0; step <= steps; ++step) {
        SCOPED_TRACE(testing::Message() << "crashed at step " << step);
        write_old();
        ASSERT_TRUE(crash(dir.path(), changes(), step));
        // Holds for step 0 too: the journal is in place before the first write to a game file, so
        // there is no moment at which a change could not be undone.
        ASSERT_TRUE(fs::exists(dir.file(".crease/journal")));
        ASSERT_EQ(runs_in(dir.path()).size(), 1u);
        if (step == steps) {
            // All written: the main file is new, and half of its first piece is made old
            // again, as a put back that was itself cut short would leave it.
            bytes half = main_new;
            // Copies bytes 93 to 95, of which only 95 differs between old and new; 96 to 98 keep
            // their N. The record is then neither wholly old nor wholly new, and the recovery must
            // still accept it, since each byte is one of the two.
            std::copy(main_old.begin() + TEAM_3, main_old.begin() + TEAM_3 + 3,
                      half.begin() + TEAM_3);
            write_bytes(dir.file("stat.qvd"), half);
        }

        std::string message;
        EXPECT_EQ(recover_journal(dir.path(), message), recovery_state::put_back);
        std::smatch told;
        if (step == 0) {
            EXPECT_TRUE(std::regex_match(message, std::regex("found an interrupted import of .* "
                                                             "UTC that had changed no file yet")))
                << message;
        } else {
            ASSERT_TRUE(std::regex_match(message, told, put_back_message)) << message;
            // Steps 0-1 write the main file, 2 the custom one, 3 makes team3, 4 removes team2:
            // a crash at a step comes before its write.
            EXPECT_EQ(std::stoi(told[1]), step <= 2 ? 1 : step - 1);
        }
        expect_old();
        EXPECT_EQ(inode_of(dir.file("stat.qvd")), main_inode);
        expect_no_journal();
        EXPECT_TRUE(runs_in(dir.path()).empty()) << "the run the import made is gone";
        // Once is enough: a second look finds nothing.
        EXPECT_EQ(recover_journal(dir.path(), message), recovery_state::none);
        EXPECT_EQ(message, "");
    }
}

TEST_F(Journal, RecoveryKeepsAJournalItCannotTrust) {
    struct Case {
        const char* label;
        std::function<void()> spoil;
        const char* told;
    };
    auto spoil_journal = [&](const std::function<void(bytes&)>& how) {
        bytes journal = read_bytes(dir.file(".crease/journal"));
        how(journal);
        write_bytes(dir.file(".crease/journal"), journal);
    };
    const std::string journal = dir.file(".crease/journal");
    // This and the next text become part of a regular expression, hence the escaped parentheses
    // and the .* for the time.
    const std::string by_hand =
        ", so nothing was put back: check the files \\(crease check\\), put back a backup with "
        "crease restore if need be, then remove " +
        journal;
    const std::string holds = journal + " holds an import of .* UTC that was interrupted, but ";
    for (const Case& c : {
             Case{"a byte of the journal flipped",
                  [&] { spoil_journal([](bytes& b) { b[b.size() / 2] ^= 1; }); }, "is damaged"},
             Case{"the journal cut short",
                  [&] { spoil_journal([](bytes& b) { b.resize(b.size() - 9); }); }, "is damaged"},
             Case{"a journal larger than any written",
                  [&] { fs::resize_file(journal, JOURNAL_MAX_BYTES + 1); }, "is damaged"},
             Case{
                 "a byte of a piece neither old nor new",
                 [&] { write_bytes(dir.file("stat.qvd"), with(main_new, PLAYER_2_5 + 30, 1, 77)); },
                 "team"},
             Case{"the custom file longer than both",
                  [&] { write_bytes(dir.file("team/team1.tm"), pattern(2000, 3)); }, "custom"},
             Case{"the file made holding other bytes",
                  [&] { write_bytes(dir.file("team/team3.tm"), {0}); }, "made"},
         }) {
        SCOPED_TRACE(c.label);
        write_old();
        // Each case leaves its journal behind on purpose. It would stop the next transaction
        // before its first step, and the old run folder would spoil the count of one below.
        fs::remove_all(dir.file(".crease"));
        ASSERT_TRUE(crash(dir.path(), changes(), 5));
        c.spoil();
        // Read after the spoiling, so the comparison shows that the recovery itself wrote nothing,
        // not even to the files it could have put back.
        auto files_before =
            std::map<std::string, bytes>{{"stat.qvd", read_bytes(dir.file("stat.qvd"))},
                                         {"team/team1.tm", read_bytes(dir.file("team/team1.tm"))}};
        // The oversized journal is compared by its length: reading 16 MiB through a stream is
        // slow.
        auto journal_size = fs::file_size(journal);
        bytes journal_before = journal_size < 65536 ? read_bytes(journal) : bytes{};

        std::string message;
        EXPECT_EQ(recover_journal(dir.path(), message), recovery_state::kept);
        std::string told = c.told;
        // The short words only choose the file named in the message: "team" stands for stat.qvd,
        // "custom" for team1.tm, and anything else for team3.tm.
        std::string expected =
            told == "is damaged" ? journal + " is damaged" + by_hand
            : told == "team"     ? holds + dir.file("stat.qvd") + " was changed since" + by_hand
            : told == "custom" ? holds + dir.file("team/team1.tm") + " was changed since" + by_hand
                               : holds + dir.file("team/team3.tm") + " was changed since" + by_hand;
        EXPECT_TRUE(std::regex_match(message, std::regex(expected))) << message;
        EXPECT_EQ(fs::file_size(journal), journal_size);
        if (journal_size < 65536) {
            EXPECT_EQ(read_bytes(journal), journal_before);
        }
        EXPECT_EQ(read_bytes(dir.file("stat.qvd")), files_before["stat.qvd"]);
        EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), files_before["team/team1.tm"]);
        // The backups stay along with the journal, because the message sends the user to crease
        // restore, which needs them.
        EXPECT_EQ(runs_in(dir.path()).size(), 1u);
    }
}

TEST_F(Journal, RecoveryInTheCurrentDirectoryShowsPathsFromThere) {
    ASSERT_TRUE(crash(dir.path(), changes(), 5));
    write_bytes(dir.file("team/team1.tm"), pattern(2000, 3));
    in_dir here(dir.path());
    std::string message;
    // An empty game directory means the current one; the paths in the message must then begin with
    // .crease or team, without a slash or a dot folder in front.
    EXPECT_EQ(recover_journal("", message), recovery_state::kept);
    EXPECT_TRUE(std::regex_match(
        message, std::regex("\\.crease/journal holds an import of .* UTC that was interrupted, "
                            "but team/team1\\.tm was changed since, .* then remove "
                            "\\.crease/journal")))
        << message;
    // With the import's own bytes back in the file nothing foreign is left, so the journal that
    // was kept before now serves to put everything back.
    write_bytes("team/team1.tm", custom_new);
    EXPECT_EQ(recover_journal("", message), recovery_state::put_back);
    expect_old();
}

TEST_F(Journal, RecoveryRemovesAStrayNewJournalSilently) {
    fs::create_directory(dir.file(".crease"));
    write_bytes(dir.file(".crease/journal.new"), {1, 2, 3});
    // Starts with text in it, so that the empty message below proves that the recovery clears it
    // even when it has nothing to tell.
    std::string message = "left over";
    EXPECT_EQ(recover_journal(dir.path(), message), recovery_state::none);
    EXPECT_EQ(message, "");
    expect_no_journal();
    expect_old();
}

TEST_F(Journal, RecoveryLeavesAJournalThatAnotherCreaseHoldsTheLockOn) {
    ASSERT_TRUE(crash(dir.path(), changes(), 3));
    // flock belongs to the open file description, so a lock taken through this descriptor keeps
    // out a separate open of the folder even within the same process. That lets the test play the
    // other crease without a second process.
    int held = open(dir.file(".crease").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::string message;
    // A held lock means the import may still be running, so the recovery neither waits nor touches
    // anything. The main file, changed before the crash at step 3, keeps its new bytes.
    EXPECT_EQ(recover_journal(dir.path(), message), recovery_state::none);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(fs::exists(dir.file(".crease/journal")));
    EXPECT_NE(read_bytes(dir.file("stat.qvd")), main_old);
    // Closing the only descriptor releases the lock, and the same journal can now be put back.
    close(held);
    EXPECT_EQ(recover_journal(dir.path(), message), recovery_state::put_back);
    expect_old();
}

}  // namespace
