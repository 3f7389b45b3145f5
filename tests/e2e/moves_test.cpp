// Finding, copying, pasting and swapping on the sample league in a real terminal: each key, a
// swap between stat.qvd and a custom file, a team pasted into a custom slot with no file, the
// undo of each, and a paste refused because its target changed.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t PLAYERS = 744;  // the main file's first player block
constexpr size_t PLAYER = 37;
constexpr size_t BLOCK = 592;

bytes slice(const bytes& file, size_t at, size_t size) {
    return bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
}

class E2EMoves : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(make_sample_game(dir.path()));
        main_before = read_bytes(dir.file("stat.qvd"));
        custom_before = read_bytes(dir.file("team/team1.tm"));
        session = start_editor(dir.path());
        if (!session) throw std::runtime_error("no first screen");
    }

    // Arrows wait for the highlight; a typed key for the status line that it leads to.
    void arrow(key k, int times = 1) { ASSERT_TRUE(move(*session, k, times)); }
    void type(const std::string& keys, const std::string& status) {
        session->send(keys);
        ASSERT_TRUE(session->wait_for_text(25, status));
        ASSERT_TRUE(session->wait_until_reading());
    }

    temp_dir dir;
    bytes main_before, custom_before;
    std::unique_ptr<terminal_session> session;
};

TEST_F(E2EMoves, FindSelectsTheNextNameAndNFindsTheOneAfter) {
    type("/", "Find a team or player: ");
    type("kestrel\r", "Found Kestrel Bay (slot 2)");
    EXPECT_EQ(focused_window(*session), team_list);
    type("/", "Find a team or player: ");
    type("MARROW\r", "Found Marrowdale Athletic (slot 13)");
    type("/", "Find a team or player: ");
    type("andr\xc3\xa9\r", " in Northbridge (slot 1)");  // André Dubois, round again
    EXPECT_EQ(focused_window(*session), player_list);
    type("n", " in Northbridge (slot 1)");
    type("/", "Find a team or player: ");
    type("zzz\r", "No team or player is named \"zzz\"");
}

TEST_F(E2EMoves, APlayerPastedOverAnotherIsOneChangeThatUndoAndRedoTakeWhole) {
    arrow(key::right);
    type("c", "Copied ");
    arrow(key::left);
    arrow(key::down);
    arrow(key::right);
    arrow(key::down, 2);
    type("v", "Pasted ");
    bytes after = read_bytes(dir.file("stat.qvd"));
    bytes expected = main_before;
    std::copy_n(main_before.begin() + PLAYERS, PLAYER,
                expected.begin() + PLAYERS + BLOCK + 2 * PLAYER);
    EXPECT_EQ(after, expected) << "Kestrel Bay's third player is Northbridge's first";
    type("u", "Undone: Pasted ");
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_before);
    type("\x12", "Redone: Pasted ");
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), expected);
}

TEST_F(E2EMoves, ASwapBetweenStatQvdAndACustomFileIsOneChangeAndOneLine) {
    // Northbridge's second player and Lower Brackenholt CC's fifth (slot 9, team/team1.tm): the
    // player list keeps its selection from team to team.
    arrow(key::right);
    arrow(key::down);
    type("c", "Copied ");
    arrow(key::left);
    arrow(key::down, 8);
    arrow(key::right);
    arrow(key::down, 3);
    // In full the words would not fit the line: the names alone do.
    type("s", "Swapped Andr\xc3\xa9 Dubois and ");
    const size_t main_at = PLAYERS + PLAYER, custom_at = 26 + 4 * PLAYER;
    bytes main_after = main_before, custom_after = custom_before;
    std::copy_n(custom_before.begin() + custom_at, PLAYER, main_after.begin() + main_at);
    std::copy_n(main_before.begin() + main_at, PLAYER, custom_after.begin() + custom_at);
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_after);
    EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), custom_after);
    // The list says it in one line.
    session->send("l");
    ASSERT_TRUE(session->wait_for_text("Swapped "));
    session->send("x");
    ASSERT_TRUE(session->wait_until_reading());
    type("u", "Undone: Swapped ");
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_before);
    EXPECT_EQ(read_bytes(dir.file("team/team1.tm")), custom_before);
}

TEST_F(E2EMoves, ATeamPastedIntoACustomSlotWithNoFileMakesItAndUndoRemovesIt) {
    type("c", "Copied Northbridge and its players");
    arrow(key::down, 10);  // slot 11: team/team3.tm, not there
    ASSERT_FALSE(fs::exists(dir.file("team/team3.tm")));
    type("v", "Pasted Northbridge over the unnamed team");
    bytes made = read_bytes(dir.file("team/team3.tm"));
    ASSERT_EQ(made.size(), 26u + 16u * PLAYER);
    EXPECT_EQ(field_text(made, 0, 20), "Northbridge");
    EXPECT_EQ(slice(made, 26, BLOCK), slice(main_before, PLAYERS, BLOCK));
    type("u", "Undone: Pasted Northbridge over the unnamed team");
    EXPECT_FALSE(fs::exists(dir.file("team/team3.tm")));
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), main_before);
}

TEST_F(E2EMoves, APasteIsRefusedWholeWhenAnotherProgramChangedTheTarget) {
    arrow(key::right);
    type("c", "Copied ");
    arrow(key::down, 4);
    // Another program changes the fifth player's speed while the editor shows it.
    bytes changed = main_before;
    changed[PLAYERS + 4 * PLAYER + 29] ^= 1;
    write_bytes(dir.file("stat.qvd"), changed);
    type("v", "Not pasted: stat.qvd was changed by another program");
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), changed);
    // Nothing is in the history to undo.
    type("u", "Nothing to undo");
}

}  // namespace
}  // namespace e2e
