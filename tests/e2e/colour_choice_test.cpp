// How the real program sends brown, per terminal type, COLORTERM and NO_COLOR: the window
// headers' background as the terminal decodes it, and the sequence that set it.
#include <map>
#include <string>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

struct choice_case {
    const char* label;
    std::map<std::string, std::string> env;
    int index;                    // the header's background as a palette index, or -1
    int fg_index;                 // and its yellow text's
    int rgb;                      // or as an RGB value, or -1
    bool reverse;                 // or neither: the default colours, in reverse video
    const char* sent;             // in the output: what set that background ("" when nothing does)
    const char* never = nullptr;  // and what must not be in it
    bool decoded = true;          // whether this emulator reads that sequence
};

void PrintTo(const choice_case& c, std::ostream* os) {
    *os << c.label;
}

class E2EColourChoice : public testing::TestWithParam<choice_case> {};

TEST_P(E2EColourChoice, TheHeadersBrownIsSentAsTheTerminalShowsBrown) {
    const choice_case& c = GetParam();
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    launch_options options;
    options.env = c.env;
    options.unset_env = {"COLORTERM", "NO_COLOR"};
    for (const auto& [name, value] : c.env) std::erase(options.unset_env, name);
    auto session = start_editor(dir.path(), options);
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    // "    Team List       ", yellow on brown.
    ASSERT_EQ(t.text(2, 5, 9), "Team List");
    cell header = t.cell_at(2, 5);
    if (c.decoded) {
        EXPECT_EQ(header.bg_index, c.index) << t.dump();
        EXPECT_EQ(header.reverse, c.reverse);
        // In reverse video the background is the terminal's default (which reads as black RGB).
        EXPECT_EQ(header.bg == default_colour, c.reverse);
        if (!c.reverse) {
            EXPECT_EQ(header.bg_rgb, c.rgb);
        }
        if (c.rgb >= 0) {
            EXPECT_EQ(header.fg_rgb, 0xFFFF55);  // yellow
        }
        EXPECT_EQ(header.fg_index, c.fg_index);
    }
    const std::string& out = t.output();
    if (*c.sent) {
        EXPECT_NE(out.find(c.sent), std::string::npos) << "never sent: " << c.sent;
    }
    if (c.never) {
        size_t at = out.find(c.never);
        EXPECT_EQ(at, std::string::npos) << "sent: " << output_around(out, at);
    }
}

// xterm-direct's own form (38:2::R:G:B) is one this emulator does not decode: its bytes are
// checked alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, E2EColourChoice,
    testing::Values(
        choice_case{"Xterm256", {{"TERM", "xterm-256color"}}, 130, 11, -1, false, "48;5;130m"},
        choice_case{"Tmux256", {{"TERM", "tmux-256color"}}, 130, 11, -1, false, "48;5;130m"},
        choice_case{"Rxvt256",
                    {{"TERM", "rxvt-unicode-256color"}, {"COLORTERM", "rxvt-xpm"}},
                    130,
                    11,
                    -1,
                    false,
                    "48;5;130m"},
        choice_case{"Xterm16", {{"TERM", "xterm-16color"}}, 3, 11, -1, false, "43m", ";130m"},
        choice_case{"Xterm8", {{"TERM", "xterm"}}, 3, 3, -1, false, "43m", ";130m"},
        choice_case{"Xterm256Truecolor",
                    {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
                    -1,
                    -1,
                    0xAA5500,
                    false,
                    "48;2;170;85;0m",
                    "48;5;"},
        choice_case{"Xterm8With24bit",
                    {{"TERM", "xterm"}, {"COLORTERM", "24bit"}},
                    -1,
                    -1,
                    0xAA5500,
                    false,
                    "48;2;170;85;0m",
                    "43m"},
        choice_case{"XtermDirectTruecolorKeepsItsOwnForm",
                    {{"TERM", "xterm-direct"}, {"COLORTERM", "truecolor"}},
                    -1,
                    -1,
                    -1,
                    false,
                    "48:2::170:85:0",
                    "48;2;",
                    false},
        choice_case{"NoColorOverTruecolor",
                    {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}},
                    -1,
                    -1,
                    -1,
                    true,
                    "",
                    "48;"}),
    [](const testing::TestParamInfo<choice_case>& param) {
        return std::string(param.param.label);
    });

}  // namespace
}  // namespace e2e
