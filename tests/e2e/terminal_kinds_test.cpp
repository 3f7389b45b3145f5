// The editor on the kinds of terminal people have: direct colour, an ISO-8859-1 locale, no
// alternate screen; messages that echo what the user gave; and the column beside the team list,
// which nothing else paints.
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// Builds an ISO-8859-1 locale into dir, for LOCPATH.
testing::AssertionResult make_latin1_locale(const std::string& dir) {
    std::string command =
        "localedef -i en_GB -f ISO-8859-1 '" + dir + "/en_GB.ISO-8859-1' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // localedef warns with exit status 1 and still writes the locale.
    if (WIFEXITED(status) && WEXITSTATUS(status) <= 1 &&
        std::filesystem::exists(dir + "/en_GB.ISO-8859-1/LC_CTYPE")) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "localedef could not build en_GB.ISO-8859-1 (the "
                                          "Debian package locales has its sources)";
}

TEST(E2EDirectColour, TheSixteenColoursHaveTheirStandardRgbValues) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    launch_options options;
    // Its colour sequences are the ones that this emulator reads; xterm-direct's are below.
    options.env["TERM"] = "vte-direct";
    auto session = start_editor(dir.path(), options);
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    struct colour_case {
        int row, column;
        int fg, bg;  // 0xRRGGBB
        const char* what;
    };
    // Blue's green is 1, so that no description takes its value for a palette index.
    for (const colour_case& c : {
             colour_case{1, 10, 0xFFFF55, 0x0001AA, "the title bar, yellow on blue"},
             colour_case{2, 5, 0xFFFF55, 0xAA5500, "a header, yellow on brown"},
             colour_case{11, 1, 0xFFFFFF, -1, "a custom team, white on black"},
             colour_case{13, 1, 0xFF5555, -1, "an empty slot, light red on black"},
             colour_case{25, 5, 0x55FFFF, 0x0001AA, "the status line, light cyan on blue"},
         }) {
        cell shown = t.cell_at(c.row, c.column);
        EXPECT_EQ(shown.fg_rgb, c.fg) << c.what << "\n" << t.dump();
        // Black is colour 0, which this terminal's description sends as its own black.
        if (c.bg >= 0) {
            EXPECT_EQ(shown.bg_rgb, c.bg) << c.what;
        } else {
            EXPECT_EQ(shown.bg, 0) << c.what;
        }
    }
}

TEST(E2EDirectColour, XtermsDirectDescriptionsGetTheSameValuesInTheirOwnForm) {
    // These take the smallest values for palette indexes: below 8, 16 and 256. Blue, 170, sent
    // as it stands, would be index 170 on the last, a pink.
    for (const char* type : {"xterm-direct", "xterm-direct16", "xterm-direct256"}) {
        temp_dir dir;
        ASSERT_TRUE(make_sample_game(dir.path()));
        launch_options options;
        options.env["TERM"] = type;
        auto session = start_editor(dir.path(), options);
        ASSERT_TRUE(session);
        // Yellow text on a blue title bar, as these descriptions write RGB colours.
        const std::string& out = session->output();
        EXPECT_NE(out.find("38:2::255:255:85"), std::string::npos) << type;
        EXPECT_NE(out.find("48:2::0:1:170"), std::string::npos) << type;
        for (const char* indexed : {"38;5;", "48;5;"}) {
            EXPECT_EQ(out.find(indexed), std::string::npos) << type << ": a palette index";
        }
    }
}

TEST(E2ELatin1, AnIso88591LocaleShowsAndTypesTheLettersItHas) {
    temp_dir dir;
    temp_dir locales;
    ASSERT_TRUE(make_sample_game(dir.path()));
    ASSERT_TRUE(make_latin1_locale(locales.path()));
    launch_options options;
    options.env["LANG"] = options.env["LC_ALL"] = "en_GB.ISO-8859-1";
    options.env["LOCPATH"] = locales.path();
    options.utf8 = false;
    auto session = start_editor(dir.path(), options);
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    EXPECT_EQ(t.text(4, 22, 25), padded("Andr\u00e9 Dubois", 25)) << t.dump();

    // The first player's name, with an e acute and a pound sign typed in ISO-8859-1.
    const std::string old_name = field_text(read_bytes(dir.file("stat.qvd")), 744, 25);
    ASSERT_TRUE(move(t, key::right, 2));
    t.send_key(key::enter);
    ASSERT_TRUE(t.wait_for_text(25, "Enter a new player name: " + old_name));
    t.send("\xE9\xA3");
    ASSERT_TRUE(t.wait_for_text(25, "Enter a new player name: " + old_name + "\u00e9\u00a3"));
    t.send_key(key::enter);
    ASSERT_TRUE(t.wait_for_text(3, padded(old_name + "\u00e9\u00a3", 25)));
    EXPECT_EQ(field_text(read_bytes(dir.file("stat.qvd")), 744, 25), old_name + "\x82\x9C");
}

TEST(E2ENoAlternateScreen, TheEditorsScreenIsClearedBeforeTheClosingLines) {
    temp_dir dir;
    ASSERT_TRUE(make_sample_game(dir.path()));
    launch_options options;
    options.env["TERM"] = "vt100";
    auto session = start_editor(dir.path(), options);
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    t.send_key(key::escape);
    ASSERT_TRUE(t.wait_exit()) << t.dump();
    EXPECT_EQ(t.row_text(1), padded("Crease: Cricket Team Editor.", 80)) << t.dump();
    EXPECT_EQ(t.row_text(2), padded("Written by the Crease authors, December 2026.", 80));
    // Then what the run saved, and nothing of the editor's screen.
    EXPECT_EQ(t.row_text(3), padded("Nothing was changed.", 80));
    for (int row = 4; row <= 25; ++row) {
        EXPECT_EQ(t.row_text(row), std::string(80, ' ')) << "row " << row << "\n" << t.dump();
    }
}

// Messages that echo what the user gave show its control bytes as escapes, and so send the
// terminal nothing that it would act on.
TEST(E2ESafeMessages, ControlBytesInWhatTheUserGaveAreShownEscaped) {
    struct message_case {
        const char* label;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        stream in;
        std::string said;
    };
    const message_case cases[] = {
        {"game directory",
         {"no\x1b]2;owned\x07where"},
         {},
         stream::null,
         "cannot use the game directory no\\033]2;owned\\007where"},
        {"option", {"--\x1b[2Jx"}, {}, stream::null, "unrecognized option '--\\033[2Jx'"},
        {"terminal type",
         {"--new"},
         {{"TERM", "vt\x1b[31m100\x9b"}},
         stream::pty,
         "the terminal type \"vt\\033[31m100\\233\" is unknown"},
    };
    for (const message_case& c : cases) {
        temp_dir dir;
        run_options options;
        options.args = c.args;
        options.env = c.env;
        options.directory = dir.path();
        options.in = c.in;
        options.out = c.in;
        run_result r = run_editor(options);
        EXPECT_EQ(describe_status(r.status), "exit status 2") << c.label;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.label << ": " << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.label << ": a raw ESC";
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << c.label << ": a raw BEL";
    }
}

// Column 21, between the lists, and columns 21-25 of row 19 show only what a long name of the
// screen now shown puts there.
class E2EColumn21 : public testing::Test {
   protected:
    void SetUp() override {
        bytes league(5480, 0);
        put(league, 0, "Twentyfive Characters Xyz");
        put(league, 31, "Short");
        put(league, 31 * 2, "Harrowgate Vale");
        write_bytes(dir.file("stat.qvd"), league);
        session = start_editor(dir.path());
        ASSERT_TRUE(session);
        ASSERT_EQ(t().text(3, 1, 21), "Twentyfive Characters") << "the long name runs on";
    }

    static void put(bytes& file, size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), file.begin() + static_cast<long>(at));
    }

    terminal_session& t() { return *session; }

    // Column 21 of every row of the team list is blank, light grey on black.
    testing::AssertionResult column_21_blank() {
        return t().wait_for(
            [](const terminal_session& s) {
                for (int row = 3; row <= 23; ++row) {
                    cell c = s.cell_at(row, 21);
                    if (c.text != " " || c.fg != 7 || c.bg != 0) return false;
                }
                return true;
            },
            "column 21 blank in light grey on black");
    }

    temp_dir dir;
    std::unique_ptr<terminal_session> session;
};

TEST_F(E2EColumn21, AfterScrolling) {
    ASSERT_TRUE(move(t(), key::down, 21));
    EXPECT_EQ(t().text(3, 1, 21), padded("Short", 21)) << t().dump();
    EXPECT_TRUE(column_21_blank());
    // Back at the top, the long name runs on over the blank again.
    ASSERT_TRUE(move(t(), key::up, 21));
    EXPECT_EQ(t().text(3, 1, 21), "Twentyfive Characters") << t().dump();
}

TEST_F(E2EColumn21, AfterARename) {
    ASSERT_TRUE(move(t(), key::left));  // the team details, on the team's name
    t().send_key(key::enter);
    ASSERT_TRUE(t().wait_for_text(25, "Enter a new team name: Twentyfive Characters Xyz"));
    t().send(std::string(20, '\x7f') + "\r");
    ASSERT_TRUE(t().wait_for_text(3, padded("Twent", 21)));
    EXPECT_TRUE(column_21_blank());
}

TEST_F(E2EColumn21, AfterAnotherProgramsChange) {
    bytes league = read_bytes(dir.file("stat.qvd"));
    std::fill(league.begin(), league.begin() + 25, 0);
    put(league, 0, "Renamed Elsewhere");
    write_bytes(dir.file("stat.qvd"), league);
    ASSERT_TRUE(move(t(), key::down));  // the next pass reads the file again
    EXPECT_EQ(t().text(3, 1, 21), padded("Renamed Elsewhere", 21)) << t().dump();
    EXPECT_TRUE(column_21_blank());
}

}  // namespace
}  // namespace e2e
