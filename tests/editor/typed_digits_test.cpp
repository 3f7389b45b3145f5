// Typed digits on a number field: one number from digits within a second of each other, by the
// keys' times, saved as one change; a number out of range rings the bell and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// Cuts only the spaces at the end, so a row keeps its leading space and the expected strings below
// start with one. For a row of spaces alone, find_last_not_of gives npos, npos + 1 wraps to 0, and
// the whole text is erased.
std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The keys from the first team to its first player's speed, and to the team's emblem.
const key_script to_speed = keys("<right><right><down><down><down><down><down><down>");
// The two downs go from the team name in row 21 to the emblem in row 23, just as the six above go
// from the player's name in row 3 to the speed in row 9.
const key_script to_emblem = keys("<left><down><down>");

// The gap is the time that passes before this digit, counted from the key before it. With the
// default of 0 the digit comes at once, so it joins a number still being typed.
scripted_key digit(char d, long long gap_ms = 0) {
    return after_ms(gap_ms, key_char(static_cast<unsigned char>(d)));
}

class TypedDigits : public testing::Test {
   protected:
    // Speed, acceleration and emblem start at three different values, 5, 4 and 3, so a digit that
    // lands in the wrong field shows up in the compared text.
    void SetUp() override {
        PLAYER_STRUCT zoe = make_player("Zoe Angstrom");
        zoe.speed = 5;
        zoe.acceleration = 4;
        original = league_file({make_team("Northbridge", "NB", 3)}, {{zoe}});
        write_bytes(dir.file("stat.qvd"), original);
    }

    // The speed and acceleration rows, and the emblem's, as the windows show them.
    static std::string shown() {
        // Reads the screen as it stands, so the tests call it from inside the check they hand to
        // the editor run. The three rows are joined into one string, which lets a case also prove
        // that the fields it did not type into stayed as they were.
        return trimmed(screen_text(9, 48, 80)) + " /" + trimmed(screen_text(10, 48, 80)) + " /" +
               trimmed(screen_text(23, 22, 58));
    }

    temp_dir dir;
    // The file's bytes as first written: put back between cases, compared with after an undo, and
    // the base for the expected bytes of a saved number.
    bytes original;
};

// Each case is a separate editor run on the same starting file. Typing 1 and then 0 tells the two
// outcomes apart: joined they give 10, while a 0 that begins a new number leaves 0.
TEST_F(TypedDigits, SetTheFieldAndDigitsWithinASecondMakeOneNumber) {
    struct Case {
        const char* what;
        key_script keys;
        std::string shown;  // speed, acceleration, emblem
        int bells;
    };
    // For the keys that must change nothing: the starting values, exactly as the windows show
    // them.
    const std::string as_was = " Speed:         5 / Acceleration:  4 / Team emblem: 3";
    for (const Case& c : std::vector<Case>{
             {"one digit", to_speed + key_script{digit('7')},
              " Speed:         7 / Acceleration:  4 / Team emblem: 3", 0},
             {"1 then 0 at once is 10", to_speed + key_script{digit('1'), digit('0')},
              " Speed:        10 / Acceleration:  4 / Team emblem: 3", 0},
             {"a second after is still one number",
              to_speed + key_script{digit('1'), digit('0', 1000)},
              " Speed:        10 / Acceleration:  4 / Team emblem: 3", 0},
             {"more than a second after begins another",
              to_speed + key_script{digit('1'), digit('0', 1001)},
              " Speed:         0 / Acceleration:  4 / Team emblem: 3", 0},
             {"a leading zero", to_speed + key_script{digit('0'), digit('8')},
              " Speed:         8 / Acceleration:  4 / Team emblem: 3", 0},
             {"11 is out of range: the bell, and the 1 stays",
              to_speed + key_script{digit('1'), digit('1')},
              " Speed:         1 / Acceleration:  4 / Team emblem: 3", 1},
             {"after the bell, a digit begins again",
              to_speed + key_script{digit('1'), digit('1'), digit('9')},
              " Speed:         9 / Acceleration:  4 / Team emblem: 3", 1},
             {"another field between the digits begins again",
              to_speed + key_script{digit('1'), key_down(), digit('0')},
              " Speed:         1 / Acceleration:  0 / Team emblem: 3", 0},
             {"any other key between them too",
              to_speed + key_script{digit('1'), key_char('x'), digit('0')},
              " Speed:         0 / Acceleration:  4 / Team emblem: 3", 0},
             {"the emblem takes 15", to_emblem + key_script{digit('1'), digit('5')},
              " Speed:         5 / Acceleration:  4 / Team emblem: 15", 0},
             {"but not 16", to_emblem + key_script{digit('1'), digit('6')},
              " Speed:         5 / Acceleration:  4 / Team emblem: 1", 1},
             {"three digits are out of range",
              to_emblem + key_script{digit('1'), digit('0'), digit('0')},
              " Speed:         5 / Acceleration:  4 / Team emblem: 10", 1},
             {"no number field: the player type", keys("<right><right><down>7"), as_was, 0},
             {"nor the lists", keys("7<right>7"), as_was, 0},
         }) {
        // Declared outside the check so that the count read there can still be compared once the
        // run is over.
        int bells = 0;
        run_editor_and_check(dir.path(), c.keys, [&] {
            EXPECT_EQ(shown(), c.shown) << c.what;
            bells = script_bells();
        });
        EXPECT_EQ(bells, c.bells) << c.what;
        // The cases save into the file, so without this the next one would start from the last
        // one's values: the emblem would still be 10 when the player type case expects 3.
        write_bytes(dir.file("stat.qvd"), original);
    }
}

// The status line names the last undo only. For the two numbers, the first undo takes 0 back to 1
// and the second takes 1 back to 5, so the line ends as (1 -> 5).
TEST_F(TypedDigits, OneNumberIsOneChangeToUndo) {
    struct Case {
        const char* what;
        key_script keys;
        std::string status;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{
             {"10 undone at once", to_speed + key_script{digit('1'), digit('0'), key_char('u')},
              "Undone: Speed of Zoe Angstrom (10 -> 5)",
              " Speed:         5 / Acceleration:  4 / Team emblem: 3"},
             // Were they one, the second undo would find nothing to undo.
             {"two numbers are two changes",
              to_speed + key_script{digit('1'), digit('0', 2000), key_char('u'), key_char('u')},
              "Undone: Speed of Zoe Angstrom (1 -> 5)",
              " Speed:         5 / Acceleration:  4 / Team emblem: 3"},
             // 5, then 0 and 5 again: what the number ends on is where it began.
             {"a number that ends where it began leaves nothing to undo",
              to_speed + key_script{digit('0'), digit('5'), key_char('u')}, "Nothing to undo",
              " Speed:         5 / Acceleration:  4 / Team emblem: 3"},
         }) {
        run_editor_and_check(dir.path(), c.keys, [&] {
            EXPECT_EQ(trimmed(screen_text(25, 3, 76)), c.status) << c.what;
            EXPECT_EQ(shown(), c.shown) << c.what;
        });
        // The undo has to reach the file as well as the screen, leaving every byte as it was.
        EXPECT_EQ(read_bytes(dir.file("stat.qvd")), original) << c.what;
        // A failed EXPECT does not end the loop, so the file is restored here to keep one failing
        // case from spoiling the next.
        write_bytes(dir.file("stat.qvd"), original);
    }
    // And the number is in the file, written as Enter's steps are.
    run_editor(dir.path(), to_speed + key_script{digit('1'), digit('0')});
    bytes ten = original;
    // The speed is a single byte at index 773 holding the value 10, not the two typed characters.
    // Comparing the whole file also shows that no other byte changed.
    ten[744 + 29] = 10;
    EXPECT_EQ(read_bytes(dir.file("stat.qvd")), ten);
}

}  // namespace
