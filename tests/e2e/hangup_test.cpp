// A terminal that closes under the editor: with a hangup signal, or without one, as when the
// editor was started with no controlling terminal (setsid). Either way the editor ends at once
// and says on standard error what it had not saved.
#include <string>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

class E2EHangup : public testing::TestWithParam<bool> {};

TEST_P(E2EHangup, EndsAtOnceAndTellsTheTextBeingTyped) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    const std::string old_name = field_text(read_bytes(dir.file("stat.qvd")), 744, 25);
    const auto files = game_files(dir.path());
    bare_editor editor(dir.path(), GetParam());
    ASSERT_TRUE(editor.wait_for_output(first_prompt));
    editor.send("\x1b[C");
    ASSERT_TRUE(editor.wait_for_output("player to edit"));
    editor.send("\x1b[C");
    ASSERT_TRUE(editor.wait_for_output("which aspect of"));
    editor.send("\r");
    ASSERT_TRUE(editor.wait_for_output("Enter a new player name"));
    editor.send("Zed");
    // Each letter is echoed in its own colours.
    for (const char* letter : {"Z", "e", "d"}) ASSERT_TRUE(editor.wait_for_output(letter));

    milliseconds took{};
    auto status = editor.hang_up_and_wait(took);
    ASSERT_TRUE(status) << "still running after its terminal closed";
    // It ends at once; the bound leaves room for a loaded machine, not for a loop.
    EXPECT_LT(took.count(), 500);
    EXPECT_EQ(describe_status(*status), "killed by signal 1 (Hangup)");
    std::string err = editor.error_output();
    EXPECT_NE(err.find("crease: the terminal has closed\n"), std::string::npos) << err;
    EXPECT_NE(err.find("crease: not saved: the text being typed, \"" + old_name + "Zed\"\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(game_files(dir.path()), files);
}

TEST_P(E2EHangup, WithNothingUnsavedSaysOnlyThatTheTerminalClosed) {
    // At the first prompt, and in the middle of a search, whose text changes nothing.
    for (const char* typing : {"", "/dub"}) {
        SCOPED_TRACE(typing);
        temp_dir dir;
        ASSERT_TRUE(make_sample_game(dir.path()));
        bare_editor editor(dir.path(), GetParam());
        ASSERT_TRUE(editor.wait_for_output(first_prompt));
        if (*typing != '\0') {
            editor.send(typing);
            ASSERT_TRUE(editor.wait_for_output("dub"));
        }
        milliseconds took{};
        auto status = editor.hang_up_and_wait(took);
        ASSERT_TRUE(status) << "still running after its terminal closed";
        EXPECT_LT(took.count(), 500);
        EXPECT_EQ(describe_status(*status), "killed by signal 1 (Hangup)");
        EXPECT_EQ(editor.error_output(), "crease: the terminal has closed\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, E2EHangup, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Controlling"
                                                            : "NoControllingTerminal");
                         });

}  // namespace
}  // namespace e2e
