// The game's texts in its own character set, code page 437, on a modern terminal: accented
// names shown and typed, a name's bytes never reaching the terminal as control, and the line
// drawing set standing in where the terminal has no Unicode.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

void put_text(bytes& file, size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), file.begin() + static_cast<long>(at));
}

// A main file of team 0 alone, with the given team name and player names; every other record
// is zero bytes.
bytes league_with(const std::string& team_name, const std::vector<std::string>& players) {
    bytes file(5480, 0);
    put_text(file, 0, team_name);
    put_text(file, 25, "EV");
    for (size_t p = 0; p < players.size(); ++p) put_text(file, 744 + 37 * p, players[p]);
    return file;
}

TEST(E2ECodePage, AnAccentedNameShowsItsLetterInOneCell) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    ASSERT_EQ(field_text(read_bytes(dir.file("stat.qvd")), 744 + 37, 25), "Andr\x82 Dubois");
    auto t = start_editor(dir.path());
    ASSERT_TRUE(t);

    EXPECT_EQ(t->text(4, 22, 25), padded("Andr\u00e9 Dubois", 25));
    EXPECT_EQ(t->cell_at(4, 26).text, "\u00e9");
    EXPECT_EQ(t->cell_at(4, 27).text, " ");
    ASSERT_TRUE(move(*t, key::right));
    ASSERT_TRUE(move(*t, key::down));
    EXPECT_TRUE(t->wait_for_text(3, " Name: Andr\u00e9 Dubois "));
    EXPECT_EQ(t->text(3, 48, 33), padded(" Name: Andr\u00e9 Dubois", 33));
}

TEST(E2ECodePage, ControlBytesInNamesShowAsPicturesAndNeverReachTheTerminal) {
    temp_dir dir;
    // A team name that would set the terminal's title and ring its bell, a player name that
    // would clear the screen and home the cursor, and one of the other pictures and letters.
    write_bytes(dir.file("stat.qvd"),
                league_with("X\x1b]2;owned\x07Y",
                            {"Ab\x1b[2J\x1b[HCd\x07", "\x82\x9C\xDB\x01\x7F\x0D\x0A\x1B\x07"}));
    auto t = start_editor(dir.path());
    ASSERT_TRUE(t);

    const std::string pictures =
        padded("\u00e9\u00a3\u2588\u263a\u2302\u266a\u25d9\u2190\u2022", 25);
    EXPECT_EQ(t->text(3, 1, 20), padded("X\u2190]2;owned\u2022Y", 20));
    EXPECT_EQ(t->text(3, 22, 25), padded("Ab\u2190[2J\u2190[HCd\u2022", 25));
    EXPECT_EQ(t->text(4, 22, 25), pictures);
    EXPECT_EQ(t->text(3, 48, 33), padded(" Name: Ab\u2190[2J\u2190[HCd\u2022", 33));
    EXPECT_EQ(t->text(21, 22, 37), padded(" Team name: X\u2190]2;owned\u2022Y", 37));
    // The rest of the screen stands: the name did not clear it or move the cursor home.
    EXPECT_NE(t->row_text(1).find("Crease: Cricket Team Editor"), std::string::npos) << t->dump();
    EXPECT_NE(t->row_text(9).find(" Speed:         0"), std::string::npos) << t->dump();

    // And the same after a redraw of every window, with the focus moved through them.
    for (key k : {key::right, key::down, key::right, key::right, key::left}) {
        ASSERT_TRUE(move(*t, k));
    }
    EXPECT_EQ(t->text(4, 22, 25), pictures);

    EXPECT_EQ(t->bells(), 0);
    EXPECT_EQ(t->output().find('\x07'), std::string::npos)
        << "a BEL in the output: ..." << output_around(t->output(), t->output().find('\x07'));
    size_t stray = stray_escape(t->output());
    EXPECT_EQ(stray, std::string::npos)
        << "a stray ESC in the output: ..." << output_around(t->output(), stray);
}

TEST(E2ECodePage, WithoutUnicodeBoxCharactersUseLineDrawingAndOthersAQuestionMark) {
    temp_dir dir;
    write_bytes(dir.file("stat.qvd"), league_with("\xC9\xCD\xBB\xB3\xDB\xB1", {"Andr\x82 \x9C"
                                                                               "5"}));
    launch_options options;
    options.env["LANG"] = "C";
    options.env["LC_ALL"] = "C";
    auto t = start_editor(dir.path(), options);
    ASSERT_TRUE(t);
    // Double lines come out as the single lines that the terminal's line-drawing set has; this
    // terminal's set has no solid block, and curses stands "#" in for it.
    EXPECT_EQ(t->text(3, 1, 6), "\u250c\u2500\u2510\u2502#\u2592") << t->dump();
    EXPECT_EQ(t->text(3, 22, 8), "Andr? ?5");
}

TEST(E2ECodePage, TypedLettersAreStoredAsTheirCodePageBytes) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    const std::string old_name = field_text(read_bytes(dir.file("stat.qvd")), 744, 25);
    ASSERT_LE(old_name.size(), 17u);
    auto t = start_editor(dir.path());
    ASSERT_TRUE(t);
    ASSERT_TRUE(move(*t, key::right, 2));
    t->send_key(key::enter);
    ASSERT_TRUE(t->wait_for_text(25, "Enter a new player name: " + old_name));

    // e acute and u umlaut are in code page 437; the euro sign is not, and is dropped.
    t->send("\u00e9\u20ac\u00fc");
    ASSERT_TRUE(t->wait_for_text(25, "Enter a new player name: " + old_name + "\u00e9\u00fc"));
    t->send_key(key::enter);
    EXPECT_TRUE(t->wait_for_text(3, padded(old_name + "\u00e9\u00fc", 25)));
    bytes league = read_bytes(dir.file("stat.qvd"));
    EXPECT_EQ(field_text(league, 744, 25), old_name + "\x82\x81");
}

}  // namespace
}  // namespace e2e
