// Text entry's keys in a real terminal: Ctrl-U and Ctrl-W on the offered name, and the bell for
// a character that code page 437 lacks or that is past the limit; what Enter keeps is written.
#include <string>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

TEST(E2ETextEntryKeys, CtrlUCtrlWAndTheBell) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    auto session = start_editor(dir.path());
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    ASSERT_TRUE(move(t, key::right, 2));
    t.send("\r");
    const std::string prompt = "  Enter a new player name: ";
    ASSERT_TRUE(t.wait_for_text(25, prompt));
    ASSERT_TRUE(t.wait_until_reading());
    auto typed = [&] {
        std::string row = t.row_text(25);
        std::string text = row.substr(std::min(row.find(prompt) + prompt.size(), row.size()));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };

    t.send("\x15");  // Ctrl-U
    ASSERT_TRUE(t.wait_for([&](const terminal_session&) { return typed().empty(); }, "no text"));
    t.send("Zoe Ann Lee");
    ASSERT_TRUE(t.wait_for_text(25, prompt + "Zoe Ann Lee"));
    t.send("\x17");  // Ctrl-W
    ASSERT_TRUE(t.wait_for([&](const terminal_session&) { return typed() == "Zoe Ann"; },
                           "the last word erased"))
        << t.dump();
    ASSERT_TRUE(t.wait_until_reading());

    // The euro sign has no code in code page 437: the bell, and the text stays.
    const int bells = t.bells();
    t.send("\xE2\x82\xAC");
    ASSERT_TRUE(t.wait_for([&](const terminal_session& s) { return s.bells() == bells + 1; },
                           "the bell for the euro sign"));
    ASSERT_TRUE(t.wait_until_reading());
    EXPECT_EQ(typed(), "Zoe Ann");

    // 19 characters fit, with no bell; the 20th and 21st ring once each.
    t.send("abcdefghijk");  // after "Zoe Ann ": Ctrl-W keeps the blank before the word
    ASSERT_TRUE(t.wait_for_text(25, prompt + "Zoe Ann abcdefghijk"));
    ASSERT_TRUE(t.wait_until_reading());
    EXPECT_EQ(t.bells(), bells + 1);
    for (int past = 1; past <= 2; ++past) {
        t.send(past == 1 ? "l" : "m");
        ASSERT_TRUE(
            t.wait_for([&](const terminal_session& s) { return s.bells() == bells + 1 + past; },
                       "a bell for a character past the limit"))
            << t.dump();
        ASSERT_TRUE(t.wait_until_reading());
    }
    EXPECT_EQ(typed(), "Zoe Ann abcdefghijk");
    EXPECT_NE(t.output().find('\a'), std::string::npos);

    t.send("\r");
    ASSERT_TRUE(t.wait_until_reading());
    const bytes main_file = game_files(dir.path())["stat.qvd"];
    EXPECT_EQ(field_text(main_file, 744, 25), "Zoe Ann abcdefghijk");
}

}  // namespace
}  // namespace e2e
