// The platform's file calls (data/platform.h) and the game-file opening over them, against real
// files, with the same expectations on POSIX and on Windows (where these run under Wine).
#include "data/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "data/io.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with what it holds.
struct scratch {
    fs::path root;
    // The random number is drawn once per program and the count rises with each scratch, so two in
    // one test never share a folder. Anything left under the same name is cleared first.
    scratch() {
        // Test programs run side by side, each counting from 0.
        static const unsigned program = std::random_device{}();
        static int count = 0;
        root = fs::temp_directory_path() /
               ("crease-platform-" + std::to_string(program) + "-" + std::to_string(++count));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    // Takes an error code because a destructor must not throw: a file still held open on Windows
    // would otherwise end the whole program.
    ~scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Without a name this is the folder itself. Names are read as UTF-8 on each system, where a
    // plain narrow string on Windows would go through the local code page.
    std::string path(const std::string& name = "") const {
        return name.empty() ? utf8(root) : utf8(root / fs::u8path(name));
    }
    static std::string utf8(const fs::path& p) {
        std::u8string text = p.u8string();
        return {text.begin(), text.end()};
    }
    // Replaces what the file held. The stream closes on return, so the bytes are in the file
    // before the test goes on, and binary mode keeps line ends as given.
    void put(const std::string& name, const std::string& text) const {
        std::ofstream out(root / fs::u8path(name), std::ios::binary);
        out << text;
    }
    // A missing file reads as an empty string, so existence has to be checked by other means.
    std::string get(const std::string& name) const {
        std::ifstream in(root / fs::u8path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// The errno of a call that answered -1, or 0 when it did not fail.
template <typename Result>
int error_of(Result result) {
    // errno means something only after a failure, and a success may leave an old value in it,
    // hence the plain 0.
    return result < 0 ? errno : 0;
}

// Owns one open descriptor and closes it at the end of the scope. A test that closes it early sets
// fd to -1, or the destructor would close the number again, perhaps after another file had been
// given it.
struct descriptor {
    int fd = -1;
    explicit descriptor(int opened) : fd(opened) {}
    ~descriptor() {
        if (fd >= 0) fs_close(fd);
    }
    // A copy would close the same descriptor twice.
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
};

// Tries each set of flags on a file, a folder and a missing name, and compares the errno.
TEST(Platform, OpensOnlyWhatEachWayAllows) {
    scratch dir;
    dir.put("there", "abc");
    fs::create_directory(dir.root / "folder");
    struct opening {
        const char* name;
        unsigned flags;
        int error;  // 0 when it opens
    };
    // The rows run in order in one folder. None of the openings of "missing" asks for creation, so
    // it is still missing when a later row tries it as a folder.
    const opening cases[] = {
        {"there", OPEN_READ_WRITE | OPEN_NONBLOCK, 0},
        {"missing", OPEN_READ_WRITE, ENOENT},
        {"there", OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE, EEXIST},
        {"new", OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE, 0},
        {"folder", OPEN_DIRECTORY, 0},
        {"there", OPEN_DIRECTORY, ENOTDIR},
        {"missing", OPEN_DIRECTORY, ENOENT},
        {"folder", OPEN_READ_WRITE, EISDIR},
    };
    for (const opening& c : cases) {
        SCOPED_TRACE(c.name + std::string(" with flags ") + std::to_string(c.flags));
        descriptor file(fs_open(dir.path(c.name).c_str(), c.flags, 0644));
        // errno is read straight after the opening, before another call can change it.
        EXPECT_EQ(file.fd < 0 ? errno : 0, c.error);
    }
    EXPECT_TRUE(fs::exists(dir.root / "new"));
}

TEST(Platform, ReadsAndWritesAtOffsetsAndTruncates) {
    scratch dir;
    dir.put("file", "0123456789");
    descriptor file(fs_open(dir.path("file").c_str(), OPEN_READ_WRITE));
    ASSERT_GE(file.fd, 0);
    char got[4] = {};
    // Four bytes from offset 6 of the ten are the last four.
    EXPECT_EQ(fs_read_at(file.fd, got, 4, 6), 4);
    EXPECT_EQ(std::string(got, 4), "6789");
    EXPECT_EQ(fs_read_at(file.fd, got, 4, 10), 0);  // at the end: nothing, and no error
    // Two bytes at offset 3 replace "34", giving 012ab56789.
    EXPECT_EQ(fs_write_at(file.fd, "ab", 2, 3), 2);
    // Past the end the file grows, with zeros between.
    EXPECT_EQ(fs_write_at(file.fd, "Z", 1, 12), 1);
    file_info info;
    ASSERT_EQ(fs_fstat(file.fd, info), 0);
    // One byte at offset 12 of a ten-byte file leaves zeros at 10 and 11 and makes the size 13.
    EXPECT_EQ(info.size, 13);
    // The length is spelled out because the text holds zero bytes, where a plain string would
    // stop.
    EXPECT_EQ(dir.get("file"), std::string("012ab56789\0\0Z", 13));
    EXPECT_EQ(fs_truncate(file.fd, 4), 0);
    EXPECT_EQ(fs_sync(file.fd), 0);
    EXPECT_EQ(dir.get("file"), "012a");
    // Truncating can lengthen too: from four bytes to six, the two new ones are zero.
    EXPECT_EQ(fs_truncate(file.fd, 6), 0);
    EXPECT_EQ(dir.get("file"), std::string("012a\0\0", 6));
}

TEST(Platform, ToldFilesApartByIdentityAndKind) {
    scratch dir;
    dir.put("one", "1");
    dir.put("two", "22");
    fs::create_directory(dir.root / "folder");
    file_info one;
    file_info again;
    file_info two;
    file_info folder;
    ASSERT_EQ(fs_stat(dir.path("one").c_str(), one), 0);
    ASSERT_EQ(fs_lstat(dir.path("one").c_str(), again), 0);
    ASSERT_EQ(fs_stat(dir.path("two").c_str(), two), 0);
    ASSERT_EQ(fs_stat(dir.path("folder").c_str(), folder), 0);
    EXPECT_EQ(one.kind, file_kind::regular);
    EXPECT_EQ(folder.kind, file_kind::directory);
    EXPECT_EQ(two.size, 2);
    // Device and node together name a file: a node number alone may recur on another device.
    EXPECT_TRUE(one.device == again.device && one.node == again.node);
    EXPECT_FALSE(one.device == two.device && one.node == two.node);
    descriptor open_one(fs_open(dir.path("one").c_str(), OPEN_READ));
    file_info by_fd;
    // The identity has to be the same whether the file is asked for by path or by descriptor.
    ASSERT_EQ(fs_fstat(open_one.fd, by_fd), 0);
    EXPECT_TRUE(by_fd.device == one.device && by_fd.node == one.node);
    // Windows replaces no file that is open.
    fs_close(open_one.fd);
    // Marks it as closed, so that the destructor leaves it alone.
    open_one.fd = -1;
    // A rename over a file puts the moved file, the same one, in its place.
    EXPECT_EQ(fs_rename(dir.path("two").c_str(), dir.path("one").c_str()), 0);
    file_info replaced;
    ASSERT_EQ(fs_stat(dir.path("one").c_str(), replaced), 0);
    // The name "one" now leads to the file that was "two", with its identity and its bytes, and
    // the name "two" is gone.
    EXPECT_TRUE(replaced.device == two.device && replaced.node == two.node);
    EXPECT_EQ(dir.get("one"), "22");
    EXPECT_EQ(error_of(fs_stat(dir.path("two").c_str(), replaced)), ENOENT);
}

// Names here are taken relative to an open folder's descriptor instead of a full path: make,
// write, move, read and remove, until the folder is empty again.
TEST(Platform, WorksInsideAnOpenFolder) {
    scratch dir;
    descriptor top(fs_open(dir.path().c_str(), OPEN_DIRECTORY));
    ASSERT_GE(top.fd, 0);
    EXPECT_EQ(fs_mkdir_at(top.fd, "sub", 0700), 0);
    EXPECT_EQ(error_of(fs_mkdir_at(top.fd, "sub", 0700)), EEXIST);
    descriptor sub(fs_open_at(top.fd, "sub", OPEN_DIRECTORY | OPEN_NO_FOLLOW));
    ASSERT_GE(sub.fd, 0);
    {
        // The inner scope closes the file before the rename below moves it.
        descriptor made(fs_open_at(sub.fd, "new", OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE, 0600));
        ASSERT_GE(made.fd, 0);
        EXPECT_EQ(fs_write(made.fd, "hello", 5), 5);
        EXPECT_EQ(fs_sync(made.fd), 0);
    }
    EXPECT_EQ(fs_sync(sub.fd), 0);  // a folder syncs too
    // The two descriptors may be different folders, so this moves the file up from sub as well as
    // renaming it.
    EXPECT_EQ(fs_rename_at(sub.fd, "new", top.fd, "moved"), 0);
    EXPECT_EQ(dir.get("moved"), "hello");
    file_info info;
    EXPECT_EQ(fs_stat_at(top.fd, "moved", info), 0);
    EXPECT_EQ(info.kind, file_kind::regular);
    EXPECT_EQ(error_of(fs_stat_at(sub.fd, "new", info)), ENOENT);
    {
        descriptor read_back(fs_open_at(top.fd, "moved", OPEN_READ | OPEN_NO_FOLLOW));
        char got[8] = {};
        // The buffer has room for eight, so the five bytes come as a short read. fs_read moves the
        // file position along, and the second call finds the end.
        EXPECT_EQ(fs_read(read_back.fd, got, sizeof got), 5);
        EXPECT_EQ(fs_read(read_back.fd, got, sizeof got), 0);
    }
    // The folder's own descriptor is closed before its removal is tried.
    fs_close(sub.fd);
    sub.fd = -1;
    dir.put("sub/kept", "k");
    // The last argument asks for a folder to be removed. One that still holds a file is refused
    // and left as it was.
    EXPECT_EQ(error_of(fs_unlink_at(top.fd, "sub", true)), ENOTEMPTY);
    EXPECT_EQ(fs_unlink(dir.path("sub/kept").c_str()), 0);
    EXPECT_EQ(fs_unlink_at(top.fd, "sub", true), 0);
    EXPECT_EQ(fs_unlink_at(top.fd, "moved", false), 0);
    EXPECT_TRUE(fs::is_empty(dir.root));
}

TEST(Platform, ListsAFolderByNameInUtf8) {
    scratch dir;
    descriptor empty(fs_open(dir.path().c_str(), OPEN_DIRECTORY));
    // The list starts with a stale name and failure with -1, to show that a successful call clears
    // the one and sets the other to 0.
    std::vector<std::string> names{"stale"};
    int failure = -1;
    EXPECT_TRUE(fs_names(empty.fd, names, failure));
    EXPECT_EQ(failure, 0);
    EXPECT_TRUE(names.empty());
    // A name with letters beyond ASCII is made through the platform and read back the same.
    const std::string accented = "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m.tm";
    descriptor made(fs_open(dir.path(accented).c_str(), OPEN_READ_WRITE | OPEN_CREATE, 0644));
    ASSERT_GE(made.fd, 0);
    dir.put("team1.tm", "t");
    fs::create_directory(dir.root / "team");
    // The same descriptor is listed a second time, so the listing has to start again from the
    // beginning and find what was added since.
    EXPECT_TRUE(fs_names(empty.fd, names, failure));
    // A folder's order is not fixed, so the names are sorted. By bytes, 'Z' comes before 't', and
    // "team" before "team1.tm".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{accented, "team", "team1.tm"}));
    EXPECT_TRUE(fs::exists(dir.root / fs::u8path(accented)));
}

// Each pair of locks is tried through two separate openings of one folder, which count as two
// holders even inside one program.
TEST(Platform, LocksAFolderSharedOrExclusive) {
    scratch dir;
    struct pair {
        lock_kind first;
        lock_kind second;
        bool second_takes;
    };
    // Only shared beside shared is allowed: an exclusive lock on either side keeps the other out.
    const pair cases[] = {
        {lock_kind::shared, lock_kind::shared, true},
        {lock_kind::shared, lock_kind::exclusive, false},
        {lock_kind::exclusive, lock_kind::shared, false},
        {lock_kind::exclusive, lock_kind::exclusive, false},
    };
    for (const pair& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.first)) + " then " + std::to_string(int(c.second)));
        descriptor one(fs_open(dir.path().c_str(), OPEN_DIRECTORY));
        descriptor two(fs_open(dir.path().c_str(), OPEN_DIRECTORY));
        // With false as the last argument a lock that is taken fails at once with EWOULDBLOCK, so
        // the test cannot hang on itself.
        ASSERT_EQ(fs_lock(one.fd, c.first, false), 0);
        int taken = fs_lock(two.fd, c.second, false);
        EXPECT_EQ(taken == 0, c.second_takes);
        if (!c.second_takes) {
            EXPECT_EQ(errno, EWOULDBLOCK);
            // A lock goes with its descriptor.
            fs_close(one.fd);
            one.fd = -1;
            // Closing the first descriptor was enough to free the folder: the same request now
            // succeeds.
            EXPECT_EQ(fs_lock(two.fd, c.second, false), 0);
        }
    }
    // The holder of the exclusive lock may still list, change and remove the folder.
    fs::create_directory(dir.root / "run");
    descriptor run(fs_open(dir.path("run").c_str(), OPEN_DIRECTORY));
    ASSERT_EQ(fs_lock(run.fd, lock_kind::exclusive, false), 0);
    std::vector<std::string> names;
    int failure = 0;
    EXPECT_TRUE(fs_names(run.fd, names, failure));
    descriptor top(fs_open(dir.path().c_str(), OPEN_DIRECTORY));
    // The folder is removed while run is still open and still holds the lock.
    EXPECT_EQ(fs_unlink_at(top.fd, "run", true), 0);
}

// Checks the owner's write bit, 0200, alone: 0444 lacks it and 0644 has it. The other bits are not
// compared.
TEST(Platform, KeepsWhetherTheOwnerMayWrite) {
    scratch dir;
    dir.put("file", "x");
    descriptor file(fs_open(dir.path("file").c_str(), OPEN_READ_WRITE));
    file_info info;
    ASSERT_EQ(fs_chmod(file.fd, 0444), 0);
    ASSERT_EQ(fs_fstat(file.fd, info), 0);
    EXPECT_EQ(info.mode & 0200, 0u);
    ASSERT_EQ(fs_chmod(file.fd, 0644), 0);
    ASSERT_EQ(fs_fstat(file.fd, info), 0);
    EXPECT_NE(info.mode & 0200, 0u);
    // Made read-only once more, so that the removal below meets a read-only file.
    fs_chmod(file.fd, 0444);
    fs_close(file.fd);
    file.fd = -1;
    // A read-only file is removed as POSIX removes it: the folder's permission is what counts.
    EXPECT_EQ(fs_unlink(dir.path("file").c_str()), 0);
}

// Each call makes a new file whose name is the base with six characters added, hands back the name
// and leaves the file open.
TEST(Platform, MakesTemporaryFilesBesideAPath) {
    scratch dir;
    std::string one;
    std::string two;
    std::string base = dir.path("league.csv.crease-");
    descriptor first(fs_make_temp(base, one));
    descriptor second(fs_make_temp(base, two));
    ASSERT_GE(first.fd, 0);
    ASSERT_GE(second.fd, 0);
    // The same base twice has to give two names, or one temporary file would overwrite the other.
    EXPECT_NE(one, two);
    for (const std::string& made : {one, two}) {
        EXPECT_EQ(made.size(), base.size() + 6);
        EXPECT_EQ(made.compare(0, base.size(), base), 0);
        file_info info;
        EXPECT_EQ(fs_stat(made.c_str(), info), 0);
    }
    std::string real;
    ASSERT_TRUE(fs_real_path(one.c_str(), real));
    file_info by_real;
    file_info by_made;
    ASSERT_EQ(fs_stat(real.c_str(), by_real), 0);
    ASSERT_EQ(fs_stat(one.c_str(), by_made), 0);
    // Compares the file and not the text, because the real path may be spelled differently, for
    // example where the temporary folder is reached through a link.
    EXPECT_EQ(by_real.node, by_made.node);
    // A path through a folder that does not exist has no real path.
    EXPECT_FALSE(fs_real_path(dir.path("missing/x").c_str(), real));
}

// Joins a directory and a name with the separator that the directory already uses, and splits them
// again.
TEST(Platform, JoinsPathsWithTheSeparatorTyped) {
    // Asked of the platform code at run time, so one table holds the answers for both systems.
    const bool backslash = is_path_separator('\\');
    struct joining {
        const char* dir;
        const char* joined;          // on POSIX
        const char* joined_windows;  // where '\' separates too
    };
    // On POSIX a backslash is an ordinary character, so "C:\games\" still gets a '/' there, while
    // on Windows it already ends in a separator. The mixed path is joined with '/'.
    const joining cases[] = {
        {"", "stat.qvd", "stat.qvd"},
        {"game", "game/stat.qvd", "game/stat.qvd"},
        {"game/", "game/stat.qvd", "game/stat.qvd"},
        {"C:\\games\\cricket", "C:\\games\\cricket/stat.qvd", "C:\\games\\cricket\\stat.qvd"},
        {"C:\\games\\", "C:\\games\\/stat.qvd", "C:\\games\\stat.qvd"},
        {"D:/mixed\\dir", "D:/mixed\\dir/stat.qvd", "D:/mixed\\dir/stat.qvd"},
    };
    // A name's own parts take the directory's separator.
    EXPECT_EQ(path_in("C:\\games", ".crease/backups/RUN"),
              backslash ? "C:\\games\\.crease\\backups\\RUN" : "C:\\games/.crease/backups/RUN");
    EXPECT_EQ(path_in("/games", "team/team1.tm"), "/games/team/team1.tm");
    for (const joining& c : cases) {
        std::string joined = path_in(c.dir, "stat.qvd");
        EXPECT_EQ(joined, backslash ? c.joined_windows : c.joined) << c.dir;
        // dir_part has to undo path_in. "/stat.qvd" is 9 characters, so "game/stat.qvd", 13 long,
        // leaves the first 4, "game". "game/" gives the same, without its last separator, and an
        // empty directory comes back as ".".
        EXPECT_EQ(dir_part(path_in(c.dir, "stat.qvd")),
                  *c.dir == '\0' ? "." : std::string(c.dir).substr(0, joined.size() - 9))
            << c.dir;
    }
}

// Takes the game-file calls through a file, a folder and a missing name, checking which fault each
// reports.
TEST(Platform, OpensOnlyRegularGameFiles) {
    scratch dir;
    dir.put("stat.qvd", "12345");
    fs::create_directory(dir.root / "team");
    open_file file;
    io_result opened = open_existing(dir.path("stat.qvd").c_str(), file);
    ASSERT_EQ(opened.fault, io_fault::none);
    EXPECT_EQ(file.length, 5);
    EXPECT_FALSE(file.swapped);
    // write_at answers 0 for success where read_at answers the count of bytes. Two bytes at offset
    // 1 turn 12345 into 1ab45.
    EXPECT_EQ(write_at(file.fd, reinterpret_cast<const unsigned char*>("ab"), 2, 1), 0);
    unsigned char back[5] = {};
    EXPECT_EQ(read_at(file.fd, back, 5, 0), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), "1ab45");
    fs_close(file.fd);
    // A folder has a fault of its own, apart from the system errors.
    EXPECT_EQ(open_existing(dir.path("team").c_str(), file).fault, io_fault::not_regular);
    io_result missing = open_existing(dir.path("missing").c_str(), file);
    // A system fault carries the errno beside it, so a caller can tell a missing file from other
    // failures.
    EXPECT_EQ(missing.fault, io_fault::system);
    EXPECT_EQ(missing.error, ENOENT);
    bool absent = false;
    // That nothing is there is an answer and not a fault: the result is none, and absent says
    // which.
    EXPECT_EQ(check_absent(dir.path("missing").c_str(), absent).fault, io_fault::none);
    EXPECT_TRUE(absent);
    ASSERT_EQ(create_new(dir.path("team/team1.tm").c_str(), file).fault, io_fault::none);
    EXPECT_TRUE(file.created);
    fs_close(file.fd);
    // The file made just above is in the way: create_new never opens an existing file.
    EXPECT_EQ(create_new(dir.path("team/team1.tm").c_str(), file).error, EEXIST);
    EXPECT_EQ(check_absent(dir.path("team/team1.tm").c_str(), absent).fault, io_fault::none);
    EXPECT_FALSE(absent);
    EXPECT_EQ(sync_dir(dir.path("team")), 0);
}

// Links: where the system lets a test make one (not Wine, not Windows without the privilege).
TEST(Platform, NeverPassesThroughALinkWhereToldNot) {
    scratch dir;
    dir.put("target", "t");
    std::error_code failed;
    fs::create_symlink(dir.root / "target", dir.root / "link", failed);
    fs::create_symlink(dir.root / "nothing", dir.root / "broken", failed);
    // Without links there is nothing to try, so the test is skipped and not failed.
    if (failed) GTEST_SKIP() << "no links here: " << failed.message();
    descriptor top(fs_open(dir.path().c_str(), OPEN_DIRECTORY));
    file_info info;
    // Asked through the folder, the answer describes the link itself, while fs_stat below follows
    // it to the regular file.
    ASSERT_EQ(fs_stat_at(top.fd, "link", info), 0);
    EXPECT_EQ(info.kind, file_kind::link);
    ASSERT_EQ(fs_stat(dir.path("link").c_str(), info), 0);
    EXPECT_EQ(info.kind, file_kind::regular);
    descriptor refused(fs_open_at(top.fd, "link", OPEN_READ | OPEN_NO_FOLLOW));
    // The link is refused with ELOOP even though its target could be opened.
    EXPECT_EQ(refused.fd < 0 ? errno : 0, ELOOP);
    open_file file;
    // A link that leads nowhere is told apart from a missing file, which would be a system fault
    // with ENOENT.
    EXPECT_EQ(open_existing(dir.path("broken").c_str(), file).fault, io_fault::broken_link);
    // Starts as true to show that the call sets it: the link still occupies the name, so the name
    // is not absent.
    bool absent = true;
    EXPECT_EQ(check_absent(dir.path("broken").c_str(), absent).fault, io_fault::broken_link);
    EXPECT_FALSE(absent);
}

// Written by note when a signal comes, outside the test's own flow. Being volatile, it is read
// afresh on each turn of the waiting loop.
volatile int noted = 0;
void note(int number) {
    noted = number;
}

// The quit signal of a transaction is noted, not obeyed, while caught.
TEST(Platform, NotesAQuitSignalWhileCaught) {
    // Cleared before catching starts, so that a number from an earlier run cannot pass for this
    // one.
    noted = 0;
    quit_signals_catch(note);
#ifdef _WIN32
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        // Released on this way out too, or later tests would run with the signals still caught.
        quit_signals_release();
        GTEST_SKIP() << "no console to send Ctrl-C to";
    }
    // Windows delivers the event on another thread, so the test looks every 10 ms, up to 200
    // times, about two seconds in all.
    for (int i = 0; i < 200 && noted == 0; ++i) Sleep(10);
#else
    // raise returns only after the handler has run, so no waiting is needed here.
    std::raise(SIGINT);
#endif
    // Released before the check, so that a failing check leaves nothing caught.
    quit_signals_release();
    EXPECT_EQ(noted, QUIT_INTERRUPT);
}

}  // namespace
