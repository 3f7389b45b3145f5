// crease check on damaged files, and crease restore after an import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs crease check and crease restore on sample games in temporary directories and compares their
// output, exit status and file bytes with what is expected. A check_case damages the sample's
// files in memory; the parameterized test writes them out, runs check plain and verbose, and
// confirms that the files stay as they were. The restore tests depend on the order of their steps:
// a restore backs up what it replaces, and the next one uses that run. Offsets in the expected
// lines count bytes from 0.
struct check_case {
    std::string what;
    // Gets the files keyed by their path within the game directory, such as team/team2.tm, and
    // changes them in place before they are written back.
    std::function<void(std::map<std::string, bytes>&)> damage;
    std::string findings;    // standard output, all of it
    std::string notes = "";  // the note lines that --verbose adds
};

// GoogleTest prints a failing case through this operator, so the title appears instead of a dump
// of the object's bytes.
std::ostream& operator<<(std::ostream& os, const check_case& c) {
    return os << c.what;
}

class CheckFindings : public ::testing::TestWithParam<check_case> {};

TEST_P(CheckFindings, AreOneLineEachAndChangeNothing) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto files = game_files(game);
    GetParam().damage(files);
    for (const auto& [name, content] : files) put_file(game + "/" + name, content);
    auto before = game_files(game);
    // Run inside the game directory with no GAME_DIR, so that the findings name the files as
    // stat.qvd and not by a temporary path.
    program_result r = crease({"check"}, running_in(game));
    EXPECT_EQ(r.out, GetParam().findings);
    // Findings alone decide the status: a case with notes and no findings must still exit 0.
    EXPECT_EQ(r.status, GetParam().findings.empty() ? 0 : 1) << r.err;
    // --verbose adds the files' layouts and the notes, and keeps the exit status.
    program_result verbose = crease({"check", "--verbose"}, running_in(game));
    std::string findings;
    std::string notes;
    std::istringstream lines(verbose.out);
    for (std::string line; std::getline(lines, line);) {
        // Notes are picked out first, then lines ending in " layout" are dropped, and the rest
        // count as findings. The end of the line is what matters, because a finding can mention a
        // layout in its middle, as the one for a 1000-byte stat.qvd does.
        if (line.find(": note: ") != std::string::npos)
            notes += line + "\n";
        else if (!line.ends_with(" layout"))
            findings += line + "\n";
    }
    EXPECT_EQ(findings, GetParam().findings);
    EXPECT_EQ(notes, GetParam().notes);
    EXPECT_EQ(verbose.status, r.status) << verbose.err;
    EXPECT_EQ(game_files(game), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckFindings,
    ::testing::Values(
        check_case{"the sample league is clean", [](auto&) {}, ""},
        check_case{"codes out of range",
                   [](auto& f) {
                       f["stat.qvd"][744 + 25] = 13;         // slot 1 player 1 fielding
                       f["stat.qvd"][744 + 37 + 34] = 11;    // player 2 batting
                       f["stat.qvd"][744 + 74 + 27] = 0x12;  // player 3 bowling, a stray bit
                       // Team records take 31 bytes each from the start of the file, and slot 3 is
                       // index 2: 2 * 31 + 29 = 91. The finding comes first because findings are
                       // ordered by offset within a file.
                       f["stat.qvd"][31 * 2 + 29] = 16;      // slot 3 emblem
                       // The custom files follow the eight slots of stat.qvd, so team5.tm is slot
                       // 13. It has the league layout, with 37-byte player records from 744: 744 +
                       // 15 * 37 + 36 = 1335.
                       f["team/team5.tm"][744 + 15 * 37 + 36] = 200;
                   },
                   "stat.qvd:91: slot 3: emblem 16 is out of range (0-15)\n"
                   "stat.qvd:769: slot 1 player 1: fielding position 13 is out of range (0-12)\n"
                   "stat.qvd:815: slot 1 player 2: batting 11 is out of range (0-10)\n"
                   "stat.qvd:845: slot 1 player 3: bowling type 0x12 has bits that no bowling "
                   "type sets (shown as Fast)\n"
                   "team/team5.tm:1335: slot 13 player 16: fielding 200 is out of range (0-10)\n"},
        // A name made shorter leaves them, and the game reads none: notes, no findings.
        check_case{"bytes after a text's zero byte",
                   [](auto& f) {
                       // Byte 21 stays zero between the two. The note gives the offset of the
                       // first stray byte, 20, and counts the non-zero bytes, 2, not the 3 they
                       // span.
                       f["stat.qvd"][20] = 'x';  // Northbridge's name, byte 20
                       f["stat.qvd"][22] = 'y';
                       f["team/team2.tm"][21] = 0;       // Gullhaven's abbreviation "G", then a
                       f["team/team2.tm"][22] = 'Q';     // stray byte
                       f["team/team2.tm"][26 + 24] = 1;  // the last byte of a player's name
                   },
                   "",
                   "stat.qvd:20: note: slot 1: 2 bytes after the team name's zero byte are not "
                   "zero, as a name made shorter leaves them; the game reads none of them\n"
                   "team/team2.tm:22: note: slot 10: 1 byte after the abbreviation's zero byte "
                   "is not zero, as a name made shorter leaves them; the game reads none of "
                   "them\n"
                   "team/team2.tm:50: note: slot 10 player 1: 1 byte after the name's zero byte "
                   "is not zero, as a name made shorter leaves them; the game reads none of "
                   "them\n"},
        // Notes come among the findings, in the order of their offsets.
        check_case{"a note beside a finding",
                   [](auto& f) {
                       f["stat.qvd"][744 + 20] = 'z';  // after Aiden Ashby's zero byte
                       f["stat.qvd"][744 + 34] = 11;   // his batting
                   },
                   "stat.qvd:778: slot 1 player 1: batting 11 is out of range (0-10)\n",
                   "stat.qvd:764: note: slot 1 player 1: 1 byte after the name's zero byte is "
                   "not zero, as a name made shorter leaves them; the game reads none of "
                   "them\n"},
        check_case{"texts that fill their fields are no finding",
                   [](auto& f) {
                       // All 25 bytes are letters, with no zero byte to end them. A full field is
                       // a valid text and gives no note either.
                       for (int i = 0; i < 25; ++i) f["stat.qvd"][i] = 'A';        // a league name
                       for (int i = 0; i < 3; ++i) f["stat.qvd"][25 + i] = 'B';    // abbreviation
                       for (int i = 0; i < 25; ++i) f["stat.qvd"][744 + i] = 'C';  // a player
                       f["team/team2.tm"][20] = 'X';
                       f["team/team2.tm"][21] = 'Y';
                       f["team/team2.tm"][22] = 'Z';
                   },
                   ""},
        check_case{"files whose length is no whole number of records, and a short main file",
                   [](auto& f) {
                       // 211 bytes are the 26-byte header and five records. With 194 left, the
                       // fifth record starts at 26 + 4 * 37 = 174 and keeps 20 of its 37 bytes.
                       f["team/team2.tm"].resize(211 - 17);
                       // 1003 bytes, just too long for the single-team layout. The file ends on a
                       // record boundary, so having fewer than 16 players is no finding.
                       f["team/team5.tm"].resize(744 + 7 * 37);  // league layout, 7 players
                       f["team/team9.tm"].resize(618);           // 16 empty players, whole
                       f["team/team10.tm"].resize(619);
                       f["team/team1.tm"].resize(20);
                       // 1000 bytes still count as the single-team layout, whose records end at
                       // 618, leaving 382. The expected lines put team2.tm before team10.tm: the
                       // files go by number, not alphabetically.
                       f["stat.qvd"].assign(1000, 0);
                   },
                   "stat.qvd:0: 1000 bytes, so it is read in the single-team layout: only team "
                   "slot 1 can be used\n"
                   "stat.qvd:618: slot 1: 382 bytes after the last player record are never "
                   "read\n"
                   "team/team1.tm:0: slot 9: the file ends inside the team header, after 20 of "
                   "its 26 bytes\n"
                   "team/team2.tm:174: slot 10 player 5: the file ends inside this record, "
                   "after 20 of its 37 bytes\n"
                   "team/team10.tm:618: slot 18: 1 byte after the last player record is never "
                   "read\n"}));

TEST(Check, Exits2WhenTheFilesCannotBeRead) {
    temp_dir dir;
    program_result none = crease({"check", dir.path()});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("holds no game files"), std::string::npos) << none.err;
    fs::create_directories(dir.file("stat.qvd"));
    program_result unreadable = crease({"check", dir.path()});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.err,
              "crease check: cannot read " + dir.file("stat.qvd") + ": is a directory\n");
}

// Import, restore, and the restore undone: each step's bytes exactly, the created file gone and
// back again.
TEST(Restore, PutsBackAnImportAndCanItselfBeUndone) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto original = game_files(game);
    program_result exported = crease({"export", game});
    csv_table table = csv_table::parse(exported.out);
    table.cell(1, 1, "batting") = "10";
    // Slot 16 is team8.tm, which the sample lacks, so naming that team makes the import create the
    // file.
    for (int p = 1; p <= 16; ++p) table.cell(16, p, "team_name") = "Newtown";
    program_result imported = crease({"import", "-", game}, with_input(table.write()));
    ASSERT_EQ(imported.status, 0) << imported.err;
    auto after_import = game_files(game);
    ASSERT_TRUE(after_import.count("team/team8.tm"));

    program_result listed = crease({"restore", "--list", game});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("  by an import: stat.qvd, team/team8.tm (absent)\n"),
              std::string::npos)
        << listed.out;
    // The run's name is the first word of the listing. It is kept now because the restores below
    // add newer runs.
    std::string run = listed.out.substr(0, listed.out.find(' '));

    program_result restored = crease({"restore", game});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(game_files(game), original);

    // The restore backed up what it replaced: the newest run now, which puts the import back.
    program_result again = crease({"restore", "-l", game});
    // No "(absent)" this time: the restore removed a team8.tm that existed, so this run holds a
    // copy of it.
    EXPECT_NE(again.out.find("  before a restore: stat.qvd, team/team8.tm\n"), std::string::npos)
        << again.out;
    EXPECT_EQ(crease({"restore", game}).status, 0);
    EXPECT_EQ(game_files(game), after_import);

    // And a run named on the command line.
    program_result named = crease({"restore", run, game});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(game_files(game), original);
    program_result unknown = crease({"restore", "20000101-000000", game});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err,
              "crease restore: there is no backup run 20000101-000000; crease restore --list "
              "lists them\n");
    EXPECT_EQ(game_files(game), original);
}

// An absent line makes restore remove the path it names, so a path that leaves the game directory
// must be refused before a file changes.
TEST(Restore, RefusesAManifestThatReachesOutsideTheGame) {
    temp_dir dir;
    std::string game = dir.file("game");
    make_sample(game);
    auto before = game_files(game);
    fs::create_directories(game + "/.crease/backups/20261222-070000");
    // The temporary stream closes at the end of the statement, so the manifest is written out
    // before restore reads it.
    std::ofstream(game + "/.crease/backups/20261222-070000/MANIFEST")
        << "crease-backup 1\nabsent ../outside\n";
    program_result r = crease({"restore", game});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a line that names no game file: absent ../outside"), std::string::npos)
        << r.err;
    EXPECT_EQ(game_files(game), before);
}

}  // namespace
