// The character set taken from the locale's name: a UTF-8 name costs the editor none of the C
// library's locale files, and its screen shows code page 437 as Unicode all the same.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// The files mapped into a running program's memory, one line each.
std::vector<std::string> mapped_files(int pid) {
    std::vector<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        size_t path = line.find('/');
        if (path != std::string::npos) files.push_back(line.substr(path));
    }
    return files;
}

// The editor in a game directory with its process id written to pid_file, in the locale named.
std::unique_ptr<terminal_session> start_in_locale(const std::string& dir,
                                                  const std::string& pid_file,
                                                  const std::string& locale) {
    launch_options options;
    options.program = "/bin/sh";
    options.args = {"-c", "echo $$ > \"$1\" && exec \"$0\"", CREASE_BINARY, pid_file};
    options.env["LANG"] = options.env["LC_ALL"] = locale;
    return start_editor(dir, options);
}

// A main file of team 0 alone, named in double lines and blocks, with one player of accented
// letters; every other record is zero bytes.
void write_league(const std::string& dir) {
    bytes file(5480, 0);
    const std::string team = "\xC9\xCD\xBB\xB3\xDB\xB1", player =
                                                             "Andr\x82 \x9C"
                                                             "5";
    std::copy(team.begin(), team.end(), file.begin());
    std::copy(player.begin(), player.end(), file.begin() + 744);
    write_bytes(dir + "/stat.qvd", file);
}

// The team's and the player's names, as Unicode: double lines, not the terminal's line drawing
// (single lines), nor "?".
void expect_unicode_screen(const terminal_session& t) {
    EXPECT_EQ(t.text(3, 1, 6), "\u2554\u2550\u2557\u2502\u2588\u2592") << t.dump();
    EXPECT_EQ(t.text(3, 22, 8), "Andr\u00e9 \u00a35");
}

TEST(E2ECharset, AUtf8LocaleMapsNoLocaleFileAndShowsTheGlyphsAsUnicode) {
    temp_dir dir, run;
    write_league(dir.path());
    auto t = start_in_locale(dir.path(), run.file("pid"), "C.UTF-8");
    ASSERT_TRUE(t);
    int pid = 0;
    std::ifstream(run.file("pid")) >> pid;
    ASSERT_GT(pid, 0);

    std::vector<std::string> files = mapped_files(pid);
    ASSERT_FALSE(files.empty()) << "no maps of process " << pid;
    for (const std::string& file : files) {
        EXPECT_EQ(file.find("/usr/lib/locale/"), std::string::npos) << file;
        EXPECT_EQ(file.find("gconv"), std::string::npos) << file;
    }
    expect_unicode_screen(*t);
}

// A UTF-8 name is taken at its word, even where the system has no such locale (the C library
// would fall back to ASCII there).
TEST(E2ECharset, AUtf8NameThatIsNotInstalledStillGetsUnicode) {
    temp_dir dir, run;
    write_league(dir.path());
    auto t = start_in_locale(dir.path(), run.file("pid"), "xx_YY.UTF-8@none");
    ASSERT_TRUE(t);
    expect_unicode_screen(*t);
}

}  // namespace
}  // namespace e2e
