// No byte of a file reaches the terminal as control: with every byte value 0x00-0xFF in the
// names, in a UTF-8, the C and an ISO-8859-1 locale, the program's raw output holds only text
// and the sequences that curses itself sends, and every row keeps its columns.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/crease.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

enum class charset { utf8, ascii, latin1 };

struct locale_case {
    const char* name;  // the test's name
    const char* locale;
    charset set;
};

void PrintTo(const locale_case& c, std::ostream* out) {
    *out << c.locale;
}

// The 255 bytes that a text can hold (0x00 ends it, and so is in every name that is not full),
// in texts of the given size, each full.
std::vector<std::string> texts_of_every_byte(size_t size) {
    std::vector<std::string> texts;
    std::string text;
    for (int value = 1; value < 256; ++value) {
        text += static_cast<char>(value);
        if (text.size() == size) {
            texts.push_back(text);
            text.clear();
        }
    }
    if (!text.empty()) texts.push_back(text);
    return texts;
}

void put(bytes& file, size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), file.begin() + static_cast<long>(at));
}

// A game directory whose names hold every byte value: the eight inbuilt teams' names and the
// first custom teams' names, team 0's abbreviation, and the names of all of team 0's players.
void write_hostile_game(const std::string& dir) {
    bytes league(5480, 0);
    auto team_names = texts_of_every_byte(25);
    for (size_t k = 0; k < 8; ++k) put(league, 31 * k, team_names[k]);
    put(league, 25, "\x1b\x9b\x07");
    auto player_names = texts_of_every_byte(16);
    for (size_t p = 0; p < player_names.size(); ++p) put(league, 744 + 37 * p, player_names[p]);
    write_bytes(dir + "/stat.qvd", league);
    mkdir((dir + "/team").c_str(), 0777);
    // What the eight inbuilt names left over, and all the bytes again in 20-byte names.
    std::vector<std::string> custom_names(team_names.begin() + 8, team_names.end());
    for (const auto& name : texts_of_every_byte(20)) custom_names.push_back(name);
    for (size_t i = 0; i < custom_names.size() && i < 16; ++i) {
        bytes custom(26, 0);
        put(custom, 0, custom_names[i]);
        write_bytes(dir + "/team/team" + std::to_string(i + 1) + ".tm", custom);
    }
}

// Builds an ISO-8859-1 locale into dir, for LOCPATH; false where this system cannot.
bool make_latin1_locale(const std::string& dir) {
    std::string command =
        "localedef -i en_US -f ISO-8859-1 '" + dir + "/en_US.ISO-8859-1' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // localedef warns with exit status 1 and still writes the locale.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 &&
           std::filesystem::exists(dir + "/en_US.ISO-8859-1/LC_CTYPE");
}

std::string hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string around(const std::string& out, size_t at) {
    std::string shown;
    for (size_t i = at < 16 ? 0 : at - 16; i < out.size() && i < at + 16; ++i) {
        auto b = static_cast<unsigned char>(out[i]);
        shown += b >= 0x20 && b < 0x7F ? std::string(1, out[i]) : "\\x" + hex(b).substr(2);
    }
    return shown;
}

// The first fault in the program's raw output, in words, or empty. Allowed: printable text of
// the locale's character set; carriage return, line feed, backspace and tab, which curses uses
// to move the cursor; and whole escape sequences of the kinds curses sends (CSI, a character
// set choice, and two-byte commands). Not allowed: any other C0 byte, DEL, a C1 control (as a
// byte in an 8-bit set, or as U+0080-U+009F in UTF-8), a string command (OSC, DCS, ...) or a
// broken sequence, and bytes that the locale's character set does not have.
std::string output_fault(const std::string& out, charset set) {
    auto byte = [&](size_t i) {
        return i < out.size() ? static_cast<unsigned char>(out[i]) : 256u;
    };
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned b = byte(i);
        if (b == 0x1B) {
            unsigned next = byte(i + 1);
            if (next == '[') {
                size_t j = i + 2;
                while (byte(j) >= 0x30 && byte(j) <= 0x3F) ++j;
                while (byte(j) >= 0x20 && byte(j) <= 0x2F) ++j;
                if (!(byte(j) >= 0x40 && byte(j) <= 0x7E)) return "a broken CSI: " + around(out, i);
                i = j;
            } else if (next == '(' || next == ')') {
                if (!(byte(i + 2) >= 0x30 && byte(i + 2) <= 0x7E)) {
                    return "a broken character set choice: " + around(out, i);
                }
                i += 2;
            } else if (next != 256u && std::strchr("78=>DEHMc", static_cast<int>(next))) {
                i += 1;
            } else {
                return "an escape sequence that curses does not send: " + around(out, i);
            }
            continue;
        }
        if (b < 0x20) {
            if (b == '\r' || b == '\n' || b == '\b' || b == '\t') continue;
            return "the control byte " + hex(static_cast<unsigned char>(b)) + ": " + around(out, i);
        }
        if (b == 0x7F) return "DEL: " + around(out, i);
        if (b < 0x80) continue;
        switch (set) {
            case charset::ascii:
                return "the 8-bit byte " + hex(static_cast<unsigned char>(b)) +
                       " in the C locale: " + around(out, i);
            case charset::latin1:
                if (b < 0xA0)
                    return "the C1 control " + hex(static_cast<unsigned char>(b)) + ": " +
                           around(out, i);
                continue;
            case charset::utf8: {
                size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
                if (length == 0) return "a byte that begins no UTF-8 character: " + around(out, i);
                unsigned code = b & (0x7F >> length);
                for (size_t k = 1; k < length; ++k) {
                    if ((byte(i + k) & 0xC0) != 0x80) return "broken UTF-8: " + around(out, i);
                    code = (code << 6) | (byte(i + k) & 0x3F);
                }
                if (code < 0xA0) return "a C1 control in UTF-8: " + around(out, i);
                i += length - 1;
                continue;
            }
        }
    }
    return "";
}

// Where the screen's columns moved: the windows' fixed texts must stand at their own columns
// on every row, which they do only if every name before them on the row took one cell per
// byte.
std::string columns_moved(const terminal_session& t) {
    struct label {
        int row;
        int column;
        const char* text;
    };
    static const label labels[] = {
        {2, 1, "    Team List    "},  {2, 22, "  Player List "},
        {2, 48, "  Player Details "}, {3, 48, " Name: "},
        {4, 48, " Player Type: "},    {5, 48, " Handedness: "},
        {6, 48, " Fielding Pos: "},   {7, 48, " ["},
        {8, 48, " Bowling Type: "},   {9, 48, " Speed:"},
        {10, 48, " Acceleration:"},   {11, 48, " Stamina:"},
        {12, 48, " Precision:"},      {13, 48, " Strength:"},
        {14, 48, " Batting:"},        {15, 48, " Bowling:"},
        {16, 48, " Fielding:"},       {20, 22, "  Team Details "},
        {21, 22, " Team name: "},     {22, 22, " Team abbreviation: "},
        {23, 22, " Team emblem: "},
    };
    for (const label& l : labels) {
        std::string text = l.text;
        if (t.text(l.row, l.column, static_cast<int>(text.size())) != text) {
            return "row " + std::to_string(l.row) + " does not show \"" + text + "\" at column " +
                   std::to_string(l.column) + "\n" + t.dump();
        }
    }
    // The last column of the player details ends every row from 2 to 16 in a blank: a row that
    // ran long would have pushed text into it.
    for (int row = 3; row <= 16; ++row) {
        if (t.text(row, 80, 1) != " ")
            return "row " + std::to_string(row) + " ran long\n" + t.dump();
    }
    return "";
}

class TerminalSafety : public ::testing::TestWithParam<locale_case> {};

std::string locale_name(const ::testing::TestParamInfo<locale_case>& info) {
    return info.param.name;
}

TEST_P(TerminalSafety, NamesOfEveryByteValueNeverReachTheTerminalAsControl) {
    temp_dir dir;
    temp_dir locales;
    write_hostile_game(dir.path());
    launch_options options;
    options.env["LANG"] = GetParam().locale;
    options.env["LC_ALL"] = GetParam().locale;
    if (GetParam().set == charset::latin1) {
        if (!make_latin1_locale(locales.path())) {
            GTEST_SKIP() << "localedef cannot build ISO-8859-1 here";
        }
        options.env["LOCPATH"] = locales.path();
        options.utf8 = false;  // the terminal of a user in that locale
    }
    const auto files = game_files(dir.path());

    auto session = start_editor(dir.path(), options);
    ASSERT_TRUE(session);
    terminal_session& t = *session;
    EXPECT_EQ(columns_moved(t), "") << "on the first screen";
    // Each inbuilt team in turn with its players, a custom team, then the details windows
    // and their prompts, which show a name on the status line too.
    for (int team = 1; team < 8; ++team) {
        ASSERT_TRUE(move(t, key::down));
        EXPECT_EQ(columns_moved(t), "") << "with team " << team;
    }
    ASSERT_TRUE(move(t, key::down, 10));  // slot 17, a custom team
    EXPECT_EQ(columns_moved(t), "") << "with slot 17";
    ASSERT_TRUE(move(t, key::down, 7));  // slot 0 again, wrapping round
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(move(t, key::right));
        EXPECT_EQ(columns_moved(t), "") << "with the focus moved on";
    }
    t.send_key(key::escape);
    ASSERT_TRUE(t.wait_exit()) << t.dump();

    EXPECT_EQ(t.bells(), 0);
    EXPECT_EQ(output_fault(t.output(), GetParam().set), "");
    EXPECT_TRUE(game_files(dir.path()) == files) << "looking changed a file";
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalSafety,
                         ::testing::Values(locale_case{"Utf8", "C.UTF-8", charset::utf8},
                                           locale_case{"C", "C", charset::ascii},
                                           locale_case{"Latin1", "en_US.ISO-8859-1",
                                                       charset::latin1}),
                         locale_name);

}  // namespace
}  // namespace e2e
